// Number texts: exact decimal values of JSON number texts, and the shortest texts of binary floats.
//
// JsonValue keeps numbers as their source text, so every numeric question (equality, ordering,
// integrality, multipleOf) is answered on the exact decimal value of that text, never on a double:
// "0.1" is exactly one tenth, a 400-digit integer keeps all its digits. ExactDecimal is that value in
// a canonical form (no leading or trailing zeros in the digits), so two texts are equal numbers
// exactly when their ExactDecimals are equal member-wise.
//
// The writers' float texts: the shortest decimal text that reads back as the same 64-bit (or 32-bit)
// float, integral values keeping ".0", in plain decimal notation inside a magnitude window and in
// exponent notation ("1e-7", "1.5e16") outside it. std::to_chars supplies the digits.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore {

// Whether `text` is one JSON number (RFC 8259): -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_json_number_text(std::string_view text) noexcept;

// value = (negative ? -1 : 1) × digits × 10^exponent.
// Canonical: `digits` is ASCII decimal without leading or trailing zeros; zero has empty digits,
// exponent 0 and negative false ("-0" is zero). Exponents beyond ±4e18 saturate (such texts compare
// by their saturated value; no real document comes near).
struct ExactDecimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;

  bool is_zero() const noexcept { return digits.empty(); }
  bool is_integer() const noexcept { return exponent >= 0; }
  // Position of the most significant digit: value's magnitude lies in [10^(a-1), 10^a) for a = this.
  // REQUIRES: !is_zero().
  std::int64_t adjusted_exponent() const noexcept;

  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

// The exact value of a JSON number text; nullopt when `text` is not a JSON number.
std::optional<ExactDecimal> parse_exact_decimal(std::string_view text);

// Numeric order of two exact values.
std::strong_ordering compare_decimals(const ExactDecimal& a, const ExactDecimal& b) noexcept;

// Numeric order of two JSON number texts. REQUIRES: both are JSON number texts (else InternalStop).
// Fast path for plain short integers; no allocation for texts up to a few dozen digits.
std::strong_ordering compare_number_texts(std::string_view a, std::string_view b);

// Whether the JSON number text has an integral value ("2", "2.0", "2e3", "25e-1" is not).
// REQUIRES: a JSON number text.
bool number_text_is_integral(std::string_view text);

// The nearest double to a JSON number text (overflow gives ±inf, underflow ±0). REQUIRES: a number text.
double number_text_to_double(std::string_view text);

// Shortest text reading back as the same double: decimal notation for magnitudes in [1e-5, 1e16)
// and for zero ("100.0", "12.5", "33.33333333333333", "-0.0"), exponent notation outside ("1e-6",
// "1.5e16", "1e300"). NaN and infinities give "NaN", "inf", "-inf" (callers write null for them).
std::string shortest_double_text(double value);
void append_shortest_double_text(std::string& out, double value);

// The same for a 32-bit float, decimal notation for magnitudes in [1e-6, 1e13) ("0.1", "250.0",
// "233.33333").
std::string shortest_float_text(float value);
void append_shortest_float_text(std::string& out, float value);

}  // namespace lumivore

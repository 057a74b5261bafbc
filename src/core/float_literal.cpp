#include "core/float_literal.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/ascii.h"

namespace lumivore {
namespace {}  // namespace

std::optional<double> read_float_literal(std::string_view text) noexcept {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Grammar check, noting where the first significant digit stands for the out-of-range case.
  std::size_t i = 0;
  const std::size_t n = body.size();
  std::int64_t leading_position = 0;  // decimal exponent of the first significant digit, minus the "e" part
  bool significant = false;
  std::size_t digits = 0;
  std::int64_t int_digits = 0;
  while (i < n && is_ascii_digit(body[i])) {
    if (body[i] != '0') significant = true;
    if (significant) ++int_digits;
    ++i;
    ++digits;
  }
  if (significant) leading_position = int_digits - 1;
  if (i < n && body[i] == '.') {
    ++i;
    std::int64_t place = -1;
    while (i < n && is_ascii_digit(body[i])) {
      if (!significant && body[i] != '0') {
        significant = true;
        leading_position = place;
      }
      --place;
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (body[i] == '+' || body[i] == '-')) {
      exponent_negative = body[i] == '-';
      ++i;
    }
    if (i >= n || !is_ascii_digit(body[i])) return std::nullopt;
    while (i < n && is_ascii_digit(body[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');  // saturates far past any double
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  // std::from_chars takes a "-" but no "+": start after a "+".
  std::string_view number = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of doubles: infinite when the value is large, zero when it is tiny.
    value = significant && leading_position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  } else if (error != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;  // not expected: the grammar above is the stricter one
  }
  return value;
}

}  // namespace lumivore

// OpenAPI's own formats: "int32", "int64", "double" (numbers), "uuid" and "uuid4" (strings).
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ascii.h"
#include "core/number_text.h"
#include "jsonschema/formats/format_checks.h"

namespace lumivore::jsonschema {
namespace {

using i128 = __int128;

// Plain digits (after one optional sign) read exactly; nullopt when the text is something else or
// too long for 128 bits.
std::optional<i128> read_plain_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 38) return std::nullopt;
  i128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool is_plain_digits(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool integer_in_range(std::string_view text, i128 low, i128 high, bool int32) {
  if (std::optional<i128> exact = read_plain_integer(text)) return *exact >= low && *exact <= high;
  if (is_plain_digits(text)) return false;  // beyond 128 bits: beyond any range here
  // A fraction or an exponent: read as a binary float.
  double value = number_text_to_double(text);
  if (!std::isfinite(value) || std::trunc(value) != value) return false;
  if (std::fabs(value) > 9007199254740992.0) return false;
  if (int32) return value >= -2147483648.0 && value <= 2147483647.0;
  return true;
}

// Whether `text` is an optional minus and 1 to `most` digits: such a number is within any range whose
// bounds have more digits, whatever its digits are. Most numbers that traffic carries are, so they
// skip the exact reading.
bool is_short_integer(std::string_view text, std::size_t most) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool check_format_int32(std::string_view text) {
  if (is_short_integer(text, std::numeric_limits<std::int32_t>::digits10)) return true;
  return integer_in_range(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                          true);
}

bool check_format_int64(std::string_view text) {
  if (is_short_integer(text, std::numeric_limits<std::int64_t>::digits10)) return true;
  return integer_in_range(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                          false);
}

bool check_format_double(std::string_view text) { return std::isfinite(number_text_to_double(text)); }

bool check_format_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_ascii_hex_digit(text[i])) return false;
  }
  return true;
}

bool check_format_uuid4(std::string_view text) {
  if (!check_format_uuid(text) || text[14] != '4') return false;
  char variant = text[19];
  return variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' || variant == 'B';
}

}  // namespace lumivore::jsonschema

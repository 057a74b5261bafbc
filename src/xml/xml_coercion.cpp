/*
 * Turns an XML text into a JSON value, guided by the JsonTypeSet bits the schema admits at its
 * place. read_xml_integer supplies the signed 64-bit integer reading. With no types known, the
 * text is tried as a boolean, then an integer, then a finite float, and is a string otherwise.
 */
#include "xml/xml_coercion.h"

#include <cmath>
#include <limits>

#include "core/ascii.h"
#include "core/float_literal.h"
#include "core/json_type_set.h"
#include "xml/xml_hints.h"

namespace lumivore::xml {

std::optional<std::int64_t> read_xml_integer(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitude up to 2^63 (the negative end of the range), checked digit by digit.
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t(1) << 63;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Rejects the digit when value * 10 + d would exceed 2^63, tested without overflowing. For
    // example, value 922337203685477580 with d = 8 passes (exactly 2^63), while d = 9 fails.
    if (value > (kMaxMagnitude - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (negative)
    return value == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  // A magnitude of 2^63 is reachable only as a negative value, which was returned above as min()
  // so that it is never negated as an int64.
  if (value == kMaxMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

JsonValue coerce_value_for_xml(std::string_view text, std::uint8_t types) {
  if (types == 0) {
    if (equals_ignoring_ascii_case(text, "true")) return JsonValue::boolean(true);
    if (equals_ignoring_ascii_case(text, "false")) return JsonValue::boolean(false);
    if (std::optional<std::int64_t> n = read_xml_integer(text)) return JsonValue::integer(*n);
    if (std::optional<double> d = read_float_literal(text); d && std::isfinite(*d)) return JsonValue::from_double(*d);
    return JsonValue::string(text);
  }
  if ((types & JsonTypeSet::kNull) != 0 && equals_ignoring_ascii_case(text, "null")) return JsonValue::null();
  if ((types & JsonTypeSet::kBoolean) != 0) {
    if (text == "1" || equals_ignoring_ascii_case(text, "true")) return JsonValue::boolean(true);
    if (text == "0" || equals_ignoring_ascii_case(text, "false")) return JsonValue::boolean(false);
  }
  const bool admits_string = (types & JsonTypeSet::kString) != 0;
  // When strings are admitted, a numeric-looking text stays a string, so "007" is kept as written.
  if ((types & JsonTypeSet::kInteger) != 0 && !admits_string) {
    if (std::optional<std::int64_t> n = read_xml_integer(text)) return JsonValue::integer(*n);
  }
  if ((types & JsonTypeSet::kNumber) != 0 && !admits_string) {
    if (std::optional<double> d = read_float_literal(text); d && std::isfinite(*d)) return JsonValue::from_double(*d);
  }
  return JsonValue::string(text);
}

}  // namespace lumivore::xml

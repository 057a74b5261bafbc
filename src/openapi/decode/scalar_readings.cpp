/*
 * Reads one parameter text as a JSON scalar: read_scalar tries the null word, then a boolean word,
 * then an integer, then a floating-point number, and returns the first one that both parses and is
 * admitted by the hints' types. numbers_readable turns off the two numeric stages when the hints
 * mark the value as a numeric-looking string that may be kept as a string. Each stage is a free
 * function with no shared state.
 */
#include "openapi/decode/scalar_readings.h"

#include "core/ascii.h"
#include "core/float_literal.h"

namespace lumivore::openapi {

namespace {

// Looks only at the first two bytes of the text as given, before any sign is removed.
bool begins_with_double_zero(std::string_view text) noexcept {
  return text.size() >= 2 && text[0] == '0' && text[1] == '0';
}

}  // namespace

const JsonValue& empty_schema() {
  // A function-local static, so C++ initializes it once even when threads race on the first call.
  static const JsonValue kEmpty = JsonValue::object();
  return kEmpty;
}

bool is_null_word(std::string_view text) noexcept { return equals_ignoring_ascii_case(text, "null"); }

std::optional<bool> read_boolean_word(std::string_view text) noexcept {
  // Switching on the length means each text is compared only with the words of that length, for
  // example "on" and "no" for two bytes.
  switch (text.size()) {
    case 1:
      if (text[0] == '1') return true;
      if (text[0] == '0') return false;
      return std::nullopt;
    case 2:
      if (equals_ignoring_ascii_case(text, "on")) return true;
      if (equals_ignoring_ascii_case(text, "no")) return false;
      return std::nullopt;
    case 3:
      if (equals_ignoring_ascii_case(text, "yes")) return true;
      if (equals_ignoring_ascii_case(text, "off")) return false;
      return std::nullopt;
    case 4:
      if (equals_ignoring_ascii_case(text, "true")) return true;
      return std::nullopt;
    case 5:
      if (equals_ignoring_ascii_case(text, "false")) return false;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<JsonValue> read_integer_text(std::string_view text) {
  if (text.empty() || begins_with_double_zero(text)) return std::nullopt;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  // Negative magnitudes reach 2^63; positive values the whole unsigned range.
  const std::uint64_t limit = negative ? (std::uint64_t(1) << 63) : UINT64_MAX;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Rejects the digit when value * 10 + digit would exceed limit, without overflowing. For the
    // unsigned limit, 1844674407370955161 with digit 5 gives (limit - 5) / 10 =
    // 1844674407370955161, which is not exceeded, so the result is UINT64_MAX; with digit 6 the
    // bound drops to ...160 and the text is refused.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (!negative) return JsonValue::unsigned_integer(value);
  // "-0" becomes a signed zero rather than an unsigned one.
  if (value == 0) return JsonValue::integer(0);
  // Negating 2^63 as int64 would overflow, so the minimum is returned directly.
  if (value == (std::uint64_t(1) << 63)) return JsonValue::integer(INT64_MIN);
  return JsonValue::integer(-static_cast<std::int64_t>(value));
}

std::optional<JsonValue> read_number_text(std::string_view text) {
  if (begins_with_double_zero(text)) return std::nullopt;
  std::optional<double> value = read_float_literal(text);
  if (!value) return std::nullopt;
  return JsonValue::from_double(*value);  // null for the infinities and NaN
}

bool numbers_readable(const DecodingHints& hints) noexcept {
  return !(hints.numeric_string && hints.types.contains(JsonTypeSet::kString));
}

std::optional<JsonValue> read_scalar(std::string_view text, const DecodingHints& hints) {
  const JsonTypeSet types = hints.types;
  // The order sets the priority: with boolean and integer both admitted, "1" reads as true and
  // never as the integer 1.
  if (types.contains(JsonTypeSet::kNull) && is_null_word(text)) return JsonValue::null();
  if (types.contains(JsonTypeSet::kBoolean)) {
    if (std::optional<bool> b = read_boolean_word(text)) return JsonValue::boolean(*b);
  }
  const bool numbers = numbers_readable(hints);
  if (numbers && types.contains(JsonTypeSet::kInteger)) {
    if (std::optional<JsonValue> n = read_integer_text(text)) return n;
  }
  if (numbers && types.contains(JsonTypeSet::kNumber)) {
    if (std::optional<JsonValue> n = read_number_text(text)) return n;
  }
  return std::nullopt;
}

}  // namespace lumivore::openapi

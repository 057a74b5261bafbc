#include "openapi/decode/scalar_coercion.h"

#include <bit>
#include <cmath>
#include <variant>

#include "core/ascii.h"
#include "core/float_literal.h"
#include "kwtally/schema_inspection.h"
#include "openapi/decode/delimited_values.h"

namespace lumivore::openapi {

using kwtally::DecodingHints;

namespace {

// The rows of the coercion family; they differ only in their array and object readings.
enum class Row : std::uint8_t { query, path, header, cookie, collection_format, form };

bool begins_with_double_zero(std::string_view text) noexcept {
  return text.size() >= 2 && text[0] == '0' && text[1] == '0';
}

// Integers and numbers are not read where the schema describes numeric-looking strings.
bool numbers_readable(const DecodingHints& hints) noexcept {
  return !(hints.numeric_string && hints.types.contains(JsonTypeSet::kString));
}

bool is_null_word(std::string_view text) noexcept { return equals_ignoring_ascii_case(text, "null"); }

// The Number of a floating-point literal, Null for an infinite or NaN value; nullopt when the
// text is no literal or begins with "00".
std::optional<JsonValue> read_number_text(std::string_view text) {
  if (begins_with_double_zero(text)) return std::nullopt;
  std::optional<double> value = read_float_literal(text);
  if (!value) return std::nullopt;
  return JsonValue::from_double(*value);  // null for the infinities and NaN
}

JsonValue structured_reading(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                             SplitMode mode) {
  switch (row) {
    case Row::query:
      return split_and_coerce_items(text, hints, mode, schema);
    case Row::path:
      return split_path_value(text, hints, mode, schema);
    case Row::header:
      if (mode == SplitMode::array) {
        ItemSchema item = item_schema_types(schema, hints);
        return split_and_coerce_items_for_header(text, ',', item.hints, *item.schema);
      }
      return hints.explode ? split_name_value_pairs(text, ',') : split_comma_values(text);
    case Row::cookie:
      if (hints.explode) return JsonValue::string(text);
      if (mode == SplitMode::array) {
        ItemSchema item = item_schema_types(schema, hints);
        return split_and_coerce_items_for_cookie(text, ',', item.hints, *item.schema);
      }
      return split_comma_values(text);
    case Row::collection_format:
      return split_by_collection_format(text, hints, schema);
    case Row::form:
      return split_and_coerce_items_for_form(text, hints, schema);
  }
  return JsonValue::string(text);
}

JsonValue coerce(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  const JsonTypeSet types = hints.types;
  if (types.contains(JsonTypeSet::kNull) && is_null_word(text)) return JsonValue::null();
  if (types.contains(JsonTypeSet::kBoolean)) {
    if (std::optional<bool> b = read_boolean_word(text)) return JsonValue::boolean(*b);
  }
  const bool numbers = numbers_readable(hints);
  if (numbers && types.contains(JsonTypeSet::kInteger)) {
    if (std::optional<JsonValue> n = read_integer_text(text)) return std::move(*n);
  }
  if (numbers && types.contains(JsonTypeSet::kNumber)) {
    if (std::optional<JsonValue> n = read_number_text(text)) return std::move(*n);
  }
  if (types.contains(JsonTypeSet::kArray)) return structured_reading(row, text, hints, schema, SplitMode::array);
  if (types.contains(JsonTypeSet::kObject)) return structured_reading(row, text, hints, schema, SplitMode::object);
  return JsonValue::string(text);
}

void decode_candidates(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                       CandidateList& out) {
  out.clear();
  const JsonTypeSet types = hints.types;
  if (std::popcount(types.bits) <= 1) {
    out.push_back(coerce(row, text, hints, schema));
    return;
  }
  if (types.contains(JsonTypeSet::kNull) && is_null_word(text)) out.push_back(JsonValue::null());
  if (types.contains(JsonTypeSet::kBoolean)) {
    if (std::optional<bool> b = read_boolean_word(text)) out.push_back(JsonValue::boolean(*b));
  }
  const bool numbers = numbers_readable(hints);
  if (numbers && types.contains(JsonTypeSet::kInteger)) {
    if (std::optional<JsonValue> n = read_integer_text(text)) out.push_back(std::move(*n));
  }
  if (numbers && types.contains(JsonTypeSet::kNumber)) {
    if (std::optional<JsonValue> n = read_number_text(text)) out.push_back(std::move(*n));
  }
  if (types.contains(JsonTypeSet::kString)) out.push_back(JsonValue::string(text));
  if (types.contains(JsonTypeSet::kArray))
    out.push_back(structured_reading(row, text, hints, schema, SplitMode::array));
  if (types.contains(JsonTypeSet::kObject)) {
    out.push_back(structured_reading(row, text, hints, schema, SplitMode::object));
  }
  if (out.empty()) out.push_back(JsonValue::string(text));
}

}  // namespace

DecodingHints hints_for_schema(const JsonValue& schema) {
  kwtally::TypeSetResult types = kwtally::effective_schema_type(schema);
  if (const JsonTypeSet* set = std::get_if<JsonTypeSet>(&types)) {
    return {kwtally::is_numeric_string_schema(schema), true, kwtally::StyleCode::form, *set};
  }
  return DecodingHints::catch_all();
}

const JsonValue& empty_schema() {
  static const JsonValue kEmpty = JsonValue::object();
  return kEmpty;
}

void CandidateList::clear() noexcept {
  for (std::size_t i = 0; i < size_; ++i) values_[i] = JsonValue();
  size_ = 0;
}

void CandidateList::push_back(JsonValue value) noexcept {
  // Seven readings at most (one per JSON type reading); a full list keeps what it has.
  if (size_ < kCapacity) values_[size_++] = std::move(value);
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
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (!negative) return JsonValue::unsigned_integer(value);
  if (value == 0) return JsonValue::integer(0);
  if (value == (std::uint64_t(1) << 63)) return JsonValue::integer(INT64_MIN);
  return JsonValue::integer(-static_cast<std::int64_t>(value));
}

std::optional<bool> read_boolean_word(std::string_view text) noexcept {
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

JsonValue coerce_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::query, text, hints, schema);
}
JsonValue coerce_value_for_path(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::path, text, hints, schema);
}
JsonValue coerce_value_for_header(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::header, text, hints, schema);
}
JsonValue coerce_value_for_cookie(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::cookie, text, hints, schema);
}
JsonValue coerce_value_for_collection_format(std::string_view text, const DecodingHints& hints,
                                             const JsonValue& schema) {
  return coerce(Row::collection_format, text, hints, schema);
}
JsonValue coerce_value_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::form, text, hints, schema);
}

void decode_query_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                        CandidateList& out) {
  decode_candidates(Row::query, text, hints, schema, out);
}
void decode_path_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema, CandidateList& out) {
  decode_candidates(Row::path, text, hints, schema, out);
}
void decode_header_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                         CandidateList& out) {
  decode_candidates(Row::header, text, hints, schema, out);
}
void decode_cookie_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                         CandidateList& out) {
  decode_candidates(Row::cookie, text, hints, schema, out);
}
void decode_swagger2_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                           CandidateList& out) {
  decode_candidates(Row::collection_format, text, hints, schema, out);
}
void decode_swagger2_value_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                    CandidateList& out) {
  decode_candidates(Row::form, text, hints, schema, out);
}

}  // namespace lumivore::openapi

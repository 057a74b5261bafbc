/*
 * Turns a parameter or form-field text into JSON values for validation. `coerce` yields one value:
 * it tries `read_scalar` first, then the row's array reading if the types admit array, else its
 * object reading, else the text as a String. `decode_candidates` yields every reading that fits
 * when more than one type is admitted, and otherwise falls back to the single coercion. Each
 * public function only fixes a `Row`, and the row changes nothing but how `structured_reading`
 * splits a text.
 */
#include "openapi/decode/scalar_coercion.h"

#include <bit>

#include "openapi/decode/delimited_values.h"
#include "openapi/model/schema_inspection.h"

namespace lumivore::openapi {

namespace {

// The rows of the coercion family; they differ only in their array and object readings.
enum class Row : std::uint8_t { query, path, header, cookie, collection_format, form };

// Picks the row's split for array or object mode. Header arrays split at commas using item hints.
// Header objects read name=value pairs when exploded, else comma-separated values. An exploded
// cookie is never split and stays a String.
JsonValue structured_reading(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                             const JsonValue& root, SplitMode mode) {
  switch (row) {
    case Row::query:
      return split_and_coerce_items(text, hints, mode, schema, root);
    case Row::path:
      return split_path_value(text, hints, mode, schema, root);
    case Row::header:
      if (mode == SplitMode::array) return split_items(text, ',', split_item_hints(schema, hints, root));
      return hints.explode ? split_name_value_pairs(text, ',') : split_comma_values(text);
    case Row::cookie:
      if (hints.explode) return JsonValue::string(text);
      if (mode == SplitMode::array) return split_items(text, ',', split_item_hints(schema, hints, root));
      return split_comma_values(text);
    case Row::collection_format:
      return split_by_collection_format(text, hints, schema, root);
    case Row::form:
      return split_and_coerce_items_for_form(text, hints, schema, root);
  }
  // The switch names every enumerator, so this return only serves a `Row` value outside them; such
  // a row keeps the text unchanged.
  return JsonValue::string(text);
}

JsonValue coerce(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                 const JsonValue& root) {
  // A scalar reading wins before any split is tried, so the structured readings run only when
  // `read_scalar` gives nothing.
  if (std::optional<JsonValue> scalar = read_scalar(text, hints)) return std::move(*scalar);
  const JsonTypeSet types = hints.types;
  // Array is checked before object, so a schema admitting both gets only the array reading here.
  if (types.contains(JsonTypeSet::kArray)) return structured_reading(row, text, hints, schema, root, SplitMode::array);
  if (types.contains(JsonTypeSet::kObject)) {
    return structured_reading(row, text, hints, schema, root, SplitMode::object);
  }
  return JsonValue::string(text);
}

// The candidate family is given the model's schema itself: its references resolve inside it.
void decode_candidates(Row row, std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                       CandidateList& out) {
  out.clear();
  const JsonTypeSet types = hints.types;
  // With zero or one type bit set there is nothing to choose between, so the single coercion is
  // used, with the schema as its own root.
  if (std::popcount(types.bits) <= 1) {
    out.push_back(coerce(row, text, hints, schema, schema));
    return;
  }
  // Each reading is pushed independently of the others. A text can therefore yield several, e.g.
  // "1" under boolean and integer gives true and then 1.
  if (types.contains(JsonTypeSet::kNull) && is_null_word(text)) out.push_back(JsonValue::null());
  if (types.contains(JsonTypeSet::kBoolean)) {
    if (std::optional<bool> b = read_boolean_word(text)) out.push_back(JsonValue::boolean(*b));
  }
  // `numbers_readable` gates both numeric readings together.
  const bool numbers = numbers_readable(hints);
  if (numbers && types.contains(JsonTypeSet::kInteger)) {
    if (std::optional<JsonValue> n = read_integer_text(text)) out.push_back(std::move(*n));
  }
  if (numbers && types.contains(JsonTypeSet::kNumber)) {
    if (std::optional<JsonValue> n = read_number_text(text)) out.push_back(std::move(*n));
  }
  // When string is admitted, or array or object is, something is always pushed. The fallback below
  // is then reached only when just scalar types are admitted and none of them reads the text, e.g.
  // types {boolean, integer} with "abc".
  if (types.contains(JsonTypeSet::kString)) out.push_back(JsonValue::string(text));
  if (types.contains(JsonTypeSet::kArray))
    out.push_back(structured_reading(row, text, hints, schema, schema, SplitMode::array));
  if (types.contains(JsonTypeSet::kObject)) {
    out.push_back(structured_reading(row, text, hints, schema, schema, SplitMode::object));
  }
  if (out.empty()) out.push_back(JsonValue::string(text));
}

}  // namespace

// Known types give `numeric_string` from the schema, explode true and style form. When the types
// cannot be determined, the catch-all hints are used instead.
DecodingHints hints_for_schema(const JsonValue& schema, const JsonValue& root) {
  TypeSetResult types = effective_schema_type(schema, root);
  if (types) return {is_numeric_string_schema(schema, root), true, StyleCode::form, types.value()};
  return DecodingHints::catch_all();
}

// Each used slot is reset to a default `JsonValue`, so no earlier reading stays held in the list
// after it is cleared.
void CandidateList::clear() noexcept {
  for (std::size_t i = 0; i < size_; ++i) values_[i] = JsonValue();
  size_ = 0;
}

// `decode_candidates` pushes at most seven values: one per type reading, and the fallback only
// into an empty list. With `kCapacity` 8, none of its readings is dropped.
void CandidateList::push_back(JsonValue value) noexcept {
  // Seven readings at most (one per JSON type reading); a full list keeps what it has.
  if (size_ < kCapacity) values_[size_++] = std::move(value);
}

// The three-argument form resolves local references inside `schema` itself. The four-argument form
// resolves them in `root`.
JsonValue coerce_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::query, text, hints, schema, schema);
}
JsonValue coerce_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                       const JsonValue& root) {
  return coerce(Row::query, text, hints, schema, root);
}
JsonValue coerce_value_for_path(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::path, text, hints, schema, schema);
}
JsonValue coerce_value_for_header(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::header, text, hints, schema, schema);
}
JsonValue coerce_value_for_cookie(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::cookie, text, hints, schema, schema);
}
JsonValue coerce_value_for_collection_format(std::string_view text, const DecodingHints& hints,
                                             const JsonValue& schema) {
  return coerce(Row::collection_format, text, hints, schema, schema);
}
JsonValue coerce_value_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema) {
  return coerce(Row::form, text, hints, schema, schema);
}

// The candidate wrappers differ only in the `Row` they fix, that is, in how `structured_reading`
// splits array and object texts.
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

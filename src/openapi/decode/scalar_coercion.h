// Scalar coercion and candidate values: parameter and form-field texts read as JSON values.
//
// Every parameter value and form field reaches the recorder as text, while its schema speaks of JSON
// types. Two families turn such a text into JSON values so that it can be validated:
//
// - the coercion family (coerce_value and one variant per kind of location) gives exactly one
//   value: the first reading the schema's types admit, in the order null, boolean, integer, number,
//   array or object, string;
// - the candidate family (decode_query_value and its siblings) gives every reading that fits when
//   the schema admits more than one type, so that "1" under boolean and integer exercises the schema
//   once as true and once as 1.
//
// The scalar stages (scalar_readings.h) read only DecodingHints::types and numeric_string:
//   null      types admit null; the text is "null" (ASCII case ignored).
//   boolean   types admit boolean; "1" "on" "yes" "true" are true and "0" "no" "off" "false" false
//             (ASCII case ignored for the words).
//   integer   types admit integer, not (numeric_string and string admitted), and the text is an
//             optional "+" and digits within the unsigned 64-bit range, or "-" and digits within the
//             signed 64-bit range; never a text of two or more bytes beginning "00". The Number's
//             text is canonical: no sign for zero, no leading zeros ("+05" is 5, "-00" is 0).
//   number    types admit number, not (numeric_string and string admitted), the text does not
//             begin "00" and is a floating-point literal (core/float_literal.h). The Number's text
//             is the shortest that reads back ("5.0", "-0.0", "1e16"); an infinite or NaN value
//             gives Null.
//   array / object   the row's array reading (delimited_values.h) when array is admitted, else its
//             object reading when object is.
//   string    a String holding the text unchanged, also when string is not admitted (the
//             validator then judges it).
//
// Rows (the coercion, its candidate decoder, where they serve):
//   coerce_value                       decode_query_value              OpenAPI 3 query; on-the-spot
//   coerce_value_for_path              decode_path_value               OpenAPI 3 path
//   coerce_value_for_header            decode_header_value             OpenAPI 3 header
//   coerce_value_for_cookie            decode_cookie_value             OpenAPI 3 cookie
//   coerce_value_for_collection_format decode_swagger2_value           Swagger 2.0 header and path
//   coerce_value_for_form              decode_swagger2_value_for_form  Swagger 2.0 query and formData
//
// The hints carry the parameter's style in `style` (a query style, a path style or a Swagger 2.0
// collectionFormat) and its explode flag.
//
// Never fails, allocates only the values it returns; pure, callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/json_value.h"
#include "openapi/decode/scalar_readings.h"
#include "openapi/model/decoding_hints.h"

namespace lumivore::openapi {

// A parameter's hints: the types and numeric_string of `schema_hints` with the parameter's own
// explode flag and style (or collectionFormat).
constexpr DecodingHints parameter_hints(const DecodingHints& schema_hints, bool explode, StyleCode style) noexcept {
  return {schema_hints.numeric_string, explode, style, schema_hints.types};
}

// Hints computed on the spot from a schema lying in `root`: its types (effective_schema_type) and
// numeric_string (is_numeric_string_schema), explode true, style form; the catch-all hints
// when the types cannot be determined.
DecodingHints hints_for_schema(const JsonValue& schema, const JsonValue& root);
inline DecodingHints hints_for_schema(const JsonValue& schema) { return hints_for_schema(schema, schema); }

// The readings of one text: at most seven (one per JSON type reading), held inline, so a list never
// allocates. A decoder clears it before filling it; one list may serve every parameter of an
// interaction.
class CandidateList {
 public:
  static constexpr std::size_t kCapacity = 8;

  void clear() noexcept;
  void push_back(JsonValue value) noexcept;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const JsonValue& operator[](std::size_t i) const noexcept { return values_[i]; }
  std::span<const JsonValue> values() const noexcept { return {values_.data(), size_}; }

 private:
  std::array<JsonValue, kCapacity> values_{};
  std::size_t size_ = 0;
};

// ---- coercion family: one value
//
// `schema` is the model's schema itself (the parameter checks pass it), so its local "$ref"s resolve
// inside it; the four-argument coerce_value takes a schema lying in `root` (a form body's property).

JsonValue coerce_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema);
JsonValue coerce_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                       const JsonValue& root);
JsonValue coerce_value_for_path(std::string_view text, const DecodingHints& hints, const JsonValue& schema);
JsonValue coerce_value_for_header(std::string_view text, const DecodingHints& hints, const JsonValue& schema);
JsonValue coerce_value_for_cookie(std::string_view text, const DecodingHints& hints, const JsonValue& schema);
JsonValue coerce_value_for_collection_format(std::string_view text, const DecodingHints& hints,
                                             const JsonValue& schema);
JsonValue coerce_value_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema);

// ---- candidate family: every reading that fits (the row's single coercion when the types admit at
// most one type); in the order null, boolean, integer, number, string, array, object; a String of
// the text when nothing fits.

void decode_query_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema, CandidateList& out);
void decode_path_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema, CandidateList& out);
void decode_header_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                         CandidateList& out);
void decode_cookie_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                         CandidateList& out);
void decode_swagger2_value(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                           CandidateList& out);
void decode_swagger2_value_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                    CandidateList& out);

}  // namespace lumivore::openapi

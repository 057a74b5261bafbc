// Form and multipart bodies as JSON objects, JSON bodies, and the fields of a urlencoded body.
//
// A request body sent as multipart/form-data or application/x-www-form-urlencoded carries named
// fields, not JSON. decode_multipart_body and decode_urlencoded_body turn it into one Object with a
// member per field name (members in byte order of their names), coercing each text field with
// coerce_value:
//   - a field named by the body schema's "properties" (the schema and each property schema read
//     after following their local "$ref"s against the body schema, kwtally::follow_local_refs):
//     its entry of the body model's property hints, or the on-the-spot hints of its property schema
//     (hints_for_schema), with that property schema;
//   - any other field: the catch-all hints and the empty schema, so it becomes Null for "null", a
//     Bool for the boolean words ("1" is true) and a String otherwise.
// A multipart part whose Content-Type is JSON-like and whose body parses as JSON is stored as the
// parsed value, uncoerced; every other part is read as text (UTF-8, invalid sequences replaced by
// U+FFFD). Parts without a name are skipped; the first malformed part ends the reading and the
// Object keeps what came before it. No urlencoded field is read as JSON.
//
// A repeated field whose property schema admits arrays and whose encoding is the default (style
// form, explode true) is the Array of all its values in body order, text values coerced as items
// of that schema (decode_value_list), as an exploded query array is: tags=a&tags=b gives
// ["a", "b"]. Any other repeated field keeps its last value. Given once, a text field of such a
// property that admits no string is the one-item Array of its coerced text; a single JSON part is
// used as parsed, never wrapped.
//
// parse_json_body reads a whole body as one JSON text with kMaxBodyJsonDepth nesting levels at most.
//
// Never fails; allocates the values it returns. Pure, on the recording thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "http/media_type.h"
#include "openapi/model/schema_inspection.h"
#include "url/form_urlencoded.h"

namespace lumivore::openapi {

// Arrays and objects nested this many levels are read in a JSON body or part; one more level makes
// the body unreadable (no value), so a hostile body cannot exhaust the stack.
inline constexpr std::size_t kMaxBodyJsonDepth = 127;

// The whole body as one JSON value (white space around it allowed, nothing else after it); nullopt
// when it is not one JSON text or is nested deeper than kMaxBodyJsonDepth.
std::optional<JsonValue> parse_json_body(std::string_view body);

// The value of the media type's "boundary" parameter (name compared without regard to ASCII case,
// quotes removed), or nullopt.
std::optional<std::string_view> find_boundary_param(const http::MediaType& media) noexcept;

// Always an Object.
JsonValue decode_multipart_body(std::string_view body, std::string_view boundary, const JsonValue& schema,
                                const FormPropertyHints& property_hints);
// Always an Object.
JsonValue decode_urlencoded_body(std::string_view body, const JsonValue& schema,
                                 const FormPropertyHints& property_hints);

// Reads the pairs of an application/x-www-form-urlencoded body one at a time (url/form_urlencoded.h).
using url::FormPairReader;

// Every value of `field` in the body, in body order (possibly none).
std::vector<std::string> form_field_values(std::string_view body, std::string_view field);

}  // namespace lumivore::openapi

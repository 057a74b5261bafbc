// Schema inspection for decoding: the questions the decoders of parameter and form-field texts ask
// of a schema before they validate a value.
//
// All functions are pure reads of JsonValues, except form_property_encodings, which puts marks into
// a keyword map. The model builders call them once at load time (and keep the answers in
// DecodingHints); the decoders call effective_schema_type and is_numeric_string_schema again on
// subschemas (items, properties) while recording.
//
// "$ref" in effective_schema_type and is_numeric_string_schema: wherever the question meets a schema
// (the one asked about, or a branch of its "anyOf", "oneOf" or "allOf"), its "#..." references are
// followed as the decoders follow them (kwtally::follow_local_refs: looked up in the root that the
// schema lies in, percent-decoded, chains of kwtally::kMaxLocalRefHops hops) before any keyword is
// read, so a referenced branch reads as the schema it names written in its place. A reference that
// finds nothing in the root is looked up inside the node that holds it; one that finds nothing there
// either leaves the node's own keywords to decide. A schema met again while its own answer is being
// worked out (a recursive reference) admits every type.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "core/json_type_set.h"
#include "core/json_value.h"
#include "core/result.h"
#include "kwtally/keyword_map.h"
#include "openapi/model/decoding_hints.h"
#include "openapi/model/schema_value_error.h"

namespace lumivore::openapi {

using TypeSetResult = Result<JsonTypeSet, SchemaValueError>;

// The JSON types a schema admits. A non-object admits all (127). "type" decides when present: one of
// the seven names gives its bit, "file" gives 127, another text is a bad value (key "type"); an array
// gives the union of its members' bits ("file" gives 127 at once; a member that is not a text is a
// bad value holding its JSON text; an unknown name a bad value; [] gives 0); any other value is a
// wrong type (expected string). Beside an "allOf" array, "type" gives the types that both it and the
// "allOf" (as below) admit, integer kept where one admits integer and the other number. Without "type", the first
// present of: "anyOf" / "oneOf" (array: union of the members' answers, an error of a member being the answer; not an
// array: 127), "allOf" (array: intersection starting from 127; otherwise the next row), "enum" (array: union of the
// members' kinds, numbers always 8, never 4; otherwise the next row), "const" (its value's kind); none: 127. `root` is
// the schema `schema` lies in (the model's schema); the one-argument forms take `schema` as its own root.
TypeSetResult effective_schema_type(const JsonValue& schema, const JsonValue& root);
inline TypeSetResult effective_schema_type(const JsonValue& schema) { return effective_schema_type(schema, schema); }

// Whether a schema describes numeric-looking text: a text "pattern" decides alone (it contains "\d"
// or "[0-9]"); else an "enum" array with a number or a text reading as a 64-bit integer (optional
// sign, decimal digits, within the signed or unsigned range); else a number as "const".
bool is_numeric_string_schema(const JsonValue& schema, const JsonValue& root);
inline bool is_numeric_string_schema(const JsonValue& schema) { return is_numeric_string_schema(schema, schema); }

// Parts of one "allOf" (nested ones included) that decoding_schema takes in at most.
inline constexpr std::size_t kMaxDecodingParts = 256;

// The schema a decoder reads "items", "properties" and a structured "type" from: `schema` after its
// references (as above), and, when it has an "allOf" array, what its parts say as well, since every
// part applies to the value: the parts are the members after their references, nested "allOf"s taken
// in, each schema once. When a part has "items" or "properties", `storage` receives a copy of the
// node whose "items" is the one items schema of the node and its parts, or an "allOf" of several, and
// whose "properties" has every property name of the node and its parts, each with its one schema or an
// "allOf" of several (their types then meet: where they disagree no type is left and the text stays
// text); a node without "type" whose types come to exactly object or array gets that "type". The
// answer is `storage` then, else the node itself.
const JsonValue& decoding_schema(const JsonValue& schema, const JsonValue& root, JsonValue& storage);

// Decoding hints per property name of a form body (in name order).
using FormPropertyHints = std::map<std::string, DecodingHints, std::less<>>;

// Hints for each member of the "properties" of decoding_schema(schema, schema), each property schema
// read after following its local "$ref"s against `schema` (follow_local_refs): types and
// numeric_string from the property's schema (a property whose types are an error is left out); style
// and explode from the member of `encoding` (an "encoding" object, or nullptr) with the same name:
// none or not an object gives form and explode true; otherwise its "style" text (an unknown name
// leaves the property out) or form, and its "explode" boolean, or true exactly for form.
FormPropertyHints form_property_styles(const JsonValue& schema, const JsonValue* encoding);

// The marks of a form body: follows one "$ref" of the schema (leading "#" removed, looked up inside the
// schema; a non-object target stops, a missing one leaves the schema itself as target), then puts
// prefix + "/type" as (keyword, valid_only) when the target's "type" is "object", and marks every
// property's schema with mark_string_type_keywords at prefix + "/properties/" + the escaped name.
void form_property_encodings(const JsonValue& schema, kwtally::KeywordMap& map);

// Whether a media-type text is plain text: it begins with "text/" (case-sensitive) and is none of
// "text/xml", "text/json", "text/yaml", and does not end with "+xml", "+json" or "+yaml". The whole
// text is tested, parameters included.
bool is_text_media_type(std::string_view media_type);

}  // namespace lumivore::openapi

// Delimited values: the array and object readings of one parameter text.
//
// When a schema admits an array or an object, the coercions of scalar_coercion.h read a text as one
// by cutting it into items or name/value members, by the parameter's style and explode flag (query:
// form, spaceDelimited, pipeDelimited, deepObject; path: simple, label, matrix; header and cookie
// their own) or its Swagger 2.0 collectionFormat, and read each item as a scalar
// (scalar_readings.h): item hints admit no array or object, so an item is never split again and
// these readings never call back into the whole-value coercions.
//
// Splitting at a delimiter cuts at every occurrence and keeps empty pieces ("a,,b" gives "a", "",
// "b"; "" gives one empty piece); nothing is trimmed. Items are coerced with the item hints of
// item_schema_types: the items schema's types without array and object, so an item is never split
// again, and numeric_string set wherever string is admitted, so an item that may be a string is
// never read as a number. Members of an object reading are Strings, not coerced; a repeated name
// keeps its last value; Objects are ordered by the bytes of their member names.
//
// Query (split_and_coerce_items), by style, explode and mode:
//   form             not exploded: array split at ","; object split_comma_values; exploded: String
//   spaceDelimited   not exploded: split at " " (an Array in both modes); exploded: String
//   pipeDelimited    not exploded: split at "|" (an Array in both modes); exploded: String
//   deepObject       String
// Path (split_path_value): label drops every leading ".", matrix every leading ";", then
//   simple  array split at "," and coerced; object split_comma_values, exploded split_name_value_pairs ","
//   label   array split at "," and coerced; object split_comma_values, exploded split_name_value_pairs "."
//   matrix  array (Strings, not coerced): not exploded the text after the first "=" split at ","
//           (no "=": []); exploded the text after the first "=" of each ";"-piece holding one;
//           object: not exploded split_comma_values of the text after the first "=" (no "=": {});
//           exploded split_name_value_pairs ";"
// Swagger 2.0: csv ",", ssv " ", tsv tab, pipes "|" (any other code ","); never an Object; in the
// form reading (query, formData) multi gives a String holding the text.
//
// Never fails: a text of the wrong shape gives fewer members, an empty Array or Object, or a String.
// Pure; the shared empty schema is created once, safely under races.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json_value.h"
#include "openapi/decode/scalar_readings.h"
#include "openapi/model/decoding_hints.h"

namespace lumivore::openapi {

// Which reading the coercion asks for: array when the schema admits array, else object.
enum class SplitMode : std::uint8_t { array, object };

// The hints and schema every item of a split text is coerced with.
struct ItemSchema {
  DecodingHints hints;
  const JsonValue* schema;  // into the whole value's schema, `storage`, or empty_schema(); never null
};

// The items schema is the "items" member of decoding_schema(schema, root, storage) (an "allOf"'s parts
// give items too) when there is one (whatever value it is), else the empty schema; read after
// following its local "$ref"s against `root` (kwtally::follow_local_refs), the model's schema that
// `schema` lies in. Types: effective_schema_type
// of it without array and object; numeric_string when is_numeric_string_schema holds for it or the
// types admit string; when the types cannot be determined: null, boolean, integer, number and string
// with numeric_string. Explode and style are those of `whole`.
ItemSchema item_schema_types(const JsonValue& schema, const DecodingHints& whole, const JsonValue& root,
                             JsonValue& storage);
// The hints of item_schema_types, the items schema not kept.
DecodingHints split_item_hints(const JsonValue& schema, const DecodingHints& whole, const JsonValue& root);

// The readings below take their items from `schema` with split_item_hints(schema, hints, root).
// Array or object reading of an OpenAPI 3 query value.
JsonValue split_and_coerce_items(std::string_view text, const DecodingHints& hints, SplitMode mode,
                                 const JsonValue& schema, const JsonValue& root);
// Array or object reading of an OpenAPI 3 path value.
JsonValue split_path_value(std::string_view text, const DecodingHints& hints, SplitMode mode, const JsonValue& schema,
                           const JsonValue& root);
// Array reading of a Swagger 2.0 header or path value; always an Array.
JsonValue split_by_collection_format(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                     const JsonValue& root);
// Array reading of a Swagger 2.0 query or formData value; multi gives a String of the text.
JsonValue split_and_coerce_items_for_form(std::string_view text, const DecodingHints& hints, const JsonValue& schema,
                                          const JsonValue& root);

// The Array of the pieces of `text` cut at `delimiter`, each read with `item_hints`: its first
// scalar reading (read_scalar), else a String of the piece. With hints from item_schema_types this
// is every row's coercion of an item.
JsonValue split_items(std::string_view text, char delimiter, const DecodingHints& item_hints);

// Names and values alternating at "," (empty pieces kept): "a,1,b,2" gives {"a": "1", "b": "2"};
// a last name without a value is dropped.
JsonValue split_comma_values(std::string_view text);
// Pieces cut at `separator`, each "name=value" (at its first "="); pieces without "=" skipped:
// "a=1,b=x=y" at "," gives {"a": "1", "b": "x=y"}.
JsonValue split_name_value_pairs(std::string_view text, char separator);

}  // namespace lumivore::openapi

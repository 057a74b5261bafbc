// Type marks: keyword entries that cannot fail because of how the system produces the values it
// validates, not because of the schema alone.
//
// A parameter value decoded from request text is a string wherever the schema allows a string, a
// property name is always a string, and a body declared as binary is taken unchanged. Before the
// keyword map builder runs, the model builders put such locations into the map as valid_only entries
// with insert_keyword_entry; the builder never replaces an entry, so these marks win.
//
// Keys are built exactly as the builder builds them (join_pointer escaping), so marks land on the
// builder's and the tracer's keys. "$ref" texts are looked up in the root with their leading "#"
// removed and without percent-decoding; a reference that finds nothing is not followed.
//
// Termination: mark_string_type_keywords follows "$ref", "items", "anyOf", "oneOf" and "allOf"; it
// does not enter a reference target that is being marked on the current path (a recursive schema)
// nor one it has already marked in this call (marking is idempotent, so the result is the same as
// marking it again). walk_subschemas visits each schema place at most once per walk. Both stop
// descending beyond kMaxMarkDepth nested steps (a missing mark only leaves a keyword needing both
// outcomes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_value.h"
#include "kwtally/keyword_map.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/schema_ref.h"

namespace lumivore::kwtally {

inline constexpr std::size_t kMaxMarkDepth = 2000;

// An object with at least one key whose "type" is the text "string", whose "format" is the text
// "binary", and whose other keys are annotation keywords. "format": "byte" is not binary.
bool is_binary_schema(const JsonValue& schema);

// When is_binary_schema(schema): puts "" (schema_node, valid_only), "/type" and "/format" (keyword,
// valid_only), in this order, and answers true. Otherwise changes nothing and answers false.
bool mark_binary_type_and_format(const JsonValue& schema, KeywordMap& map);

// Marks, below `pointer`, the string-typed places of `schema` (a subschema of `root`):
// - a "$ref" text: the target is marked at its own pointer, then P/$ref becomes (keyword,
//   valid_only) when the target's entry is (schema_node, valid_only); nothing else of the object;
// - "type" "string" (or an array holding it): P/type (keyword, valid_only), and P (schema_node,
//   valid_only) when every other key is an annotation;
// - "items" is marked at P/items;
// - "anyOf" then "oneOf" (non-empty arrays): P/kw (keyword, valid_only) when some branch is a string
//   branch (true, {}, annotations only, or "type" naming "string"), and P (schema_node, valid_only)
//   when in addition every other key is an annotation; every branch is marked at P/kw/i;
// - "allOf": every element is marked at P/allOf/i.
void mark_string_type_keywords(const JsonValue& root, const JsonValue& schema, KeywordMap& map,
                               std::string_view pointer);

// Walks the subschemas of `schema` (following "$ref" texts to their targets, at the targets' own
// pointers) through "properties", "patternProperties", "additionalProperties" (an object), "items",
// "anyOf", "oneOf" and "allOf", and marks every "propertyNames" subschema with
// mark_string_type_keywords (property names are always strings), unless `draft` does not evaluate
// "propertyNames" (draft 4), where such marks would be entries nothing can reach. `visited` holds
// the places already walked.
void walk_subschemas(const JsonValue& root, const JsonValue& schema, KeywordMap& map, std::string_view pointer,
                     SchemaSet& visited, jsonschema::Draft draft = jsonschema::Draft::draft2020_12);

// walk_subschemas(schema, schema, map, "", a fresh set, draft).
void mark_string_types_everywhere(const JsonValue& schema, KeywordMap& map,
                                  jsonschema::Draft draft = jsonschema::Draft::draft2020_12);

}  // namespace lumivore::kwtally

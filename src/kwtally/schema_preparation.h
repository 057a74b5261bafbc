// Schema preparation before compiling: the changes made to a model's schema, in place, before it is
// compiled and before its keyword map is built (so the map's keys point into the prepared schema).
//
// Both functions change only what they must: a value whose nodes are shared with other copies (the
// document, other models) is copied along the changed paths only, never as a whole.
//
// Registering the OpenAPI formats ("binary", "byte") and keywords ("example", "default",
// "nullable", "x-nullable") with the validator's options belongs to the validator and is not here.
#pragma once

#include "core/json_value.h"
#include "jsonschema/draft.h"

namespace lumivore::kwtally {

// Removes the OpenAPI "xml" annotations. An array: each element is processed. An object: its member
// "xml" is removed, then these members are processed: the values of "if", "then", "else", "not",
// "contains", "additionalProperties"; "items" (an object, or each element of an array); each element
// of "allOf", "anyOf", "oneOf" arrays; each member value of "properties", "patternProperties" and
// "definitions" objects (property names themselves are untouched, so a property named "xml" stays);
// each member value of "components"."schemas". Nothing else is entered ("$defs", "prefixItems",
// "dependentSchemas" and the like keep their "xml").
void strip_xml_keywords(JsonValue& schema);

// Removes the properties marked "readOnly": true (the boolean) from every schema object's
// "properties", and their names from its "required" array (an emptied "required" stays). Only
// schema positions are walked: the subschemas under the applicator keywords and "$defs" /
// "definitions", and the targets of the schema's local "$ref"s (its definitions were copied into it
// at their own pointers); never the data of "example", "default", "enum" or "const", nor the
// subschemas of the removed properties. Meant for request-side schemas (parameters and request
// bodies): read-only properties belong in responses.
void drop_read_only_from_required(JsonValue& schema);

// Removes the identifiers of every subschema below the root ("$id"; in draft 4 an "id" string),
// walking schema positions only. Keyword maps are keyed by pointers from the model's root and
// bundling puts every definition at its root pointer, so a local "$ref" must resolve from the root:
// a nested identifier would make the validator resolve it inside that subschema instead, and its
// events would name places the keyword map does not have. The root's identifier (the base URI) stays.
void drop_nested_identifiers(JsonValue& schema, jsonschema::Draft draft);

}  // namespace lumivore::kwtally

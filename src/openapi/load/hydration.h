// hydrate: making a copy of a schema self-contained (local-reference bundling).
//
// Every parameter, body and response schema is compiled on its own, as a document of its own, but
// its "$ref" values point into the OpenAPI document ("#/components/schemas/Pet",
// "#/definitions/Pet"). hydrate copies every definition the schema refers to, directly or through
// other definitions, from the document into the schema at the same JSON pointer, so the unchanged
// "$ref" texts resolve inside the schema. The copies are taken unchanged; references inside them
// are pointers into the document too, and their targets are copied to their own pointers.
//
// - Every object met is examined, whatever member it stands under (an "example" or "enum" value
//   holding an object with a string "$ref" counts too); a non-string "$ref" is an ordinary member.
// - A "$ref" must begin with "#/"; its pointer is percent-decoded ("%2F" -> "/", "%C3%A9" -> "é";
//   a "%" not followed by two hex digits stays) and must then be UTF-8 text.
// - Each distinct reference text is copied once; cycles end because a text already seen is not
//   copied again. Every referenced definition ends up complete in the copy, also when a reference
//   into a definition (".../Pet/properties/parent") is met before a reference to the whole of it.
// - A target that is not an object (the schema false, an array) is copied as the value itself.
// - The collected definitions become members of the schema's root object, replacing members of the
//   same name (a schema's own "definitions" is replaced by the collected one). A schema whose root
//   is not an object has no place for them and is given back unchanged.
//
// Iterative: no recursion over the schema's or the document's nesting. Copies share the document's
// nodes (JsonValue is copy-on-write), so a definition referenced by many schemas costs little.
#pragma once

#include "core/json_value.h"
#include "core/result.h"
#include "openapi/model/hydration_error.h"

namespace lumivore::openapi {

// The schema or the HydrationError that ended the call.
using HydrationResult = Result<JsonValue, HydrationError>;

// `schema` is a copy of the document's schema value; `root` is the document.
HydrationResult hydrate(JsonValue schema, const JsonValue& root);

}  // namespace lumivore::openapi

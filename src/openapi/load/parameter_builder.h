// Parameter definitions: reading one parameter object into a Parameter, and merging an operation's
// parameter list.
//
// parse_parameter checks the common keys ("name" and "in" must be strings), takes the schema (OpenAPI
// 3 and the Swagger 2.0 body: the "schema" member, which must be present, hydrated; other Swagger 2.0
// definitions: their own schema keywords, see swagger2_inline_schema), then the location's code and,
// for OpenAPI 3, "explode", and hands everything to the model builder of the location and dialect
// (parameter_model_builder.h). The first failure ends the call:
//
//   OpenAPI 3    "query"    style by read_query_style, explode default true
//                "header"   ("style" not read), explode default false
//                "cookie"   ("style" not read), explode default true
//                "path"     style by read_path_style, explode default false
//   Swagger 2.0  "body"     the resolver's body and form media types (from "consumes")
//                "path", "header"   collectionFormat without "multi"
//                "query", "formData" collectionFormat with "multi"
//
// Any other "in" text ("body" or "formData" in OpenAPI 3, "cookie" in Swagger 2.0, "Query") is the
// LoadError bad_value. "required", "description", "example", "content" and the like are not read, so
// a definition with "content" instead of "schema" is left out (missing "schema").
//
// Identity of an entry: variant, location, and name (body models: media type text), byte for byte.
// The operation's list is built in this order: path-level parameters, the operation's own ones (each
// replacing an earlier entry of its identity in place, or appended), the implicit path parameters
// (a string parameter for every "{name}" of the template without a path definition), and last, for
// OpenAPI 3, the request-body models.
#pragma once

#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "openapi/model/load_error.h"
#include "openapi/model/operation.h"
#include "openapi/model/parameter.h"
#include "openapi/load/reference_resolver.h"

namespace lumivore::openapi {

// The load's SchemaCache, made on first use and kept by the resolver.
SchemaCache& schema_cache_of(ReferenceResolver& resolver);

LoadResult<Parameter> parse_parameter(ReferenceResolver& resolver, const JsonValue& parameter);

// Replaces the first entry with `parameter`'s identity, or appends it.
void upsert_parameter(std::vector<Parameter>& list, Parameter parameter);

// Follows a parameter's own "$ref" (once, without switching the base) and parses the result; a
// failure is appended to `failures` and nothing is added.
void add_parameter_definition(ReferenceResolver& resolver, Operation& operation, const JsonValue& definition,
                              std::vector<LoadError>& failures);

// The operation value's own "parameters" array, each element through add_parameter_definition.
void add_operation_parameters(ReferenceResolver& resolver, Operation& operation, const JsonValue& operation_value,
                              std::vector<LoadError>& failures);

// A path parameter with the schema {"type": "string"} (style simple and explode false, or
// collectionFormat csv) for each "{name}" of `path_template` that has no non-body path definition
// yet. A "{" without a closing "}" names the rest of the template; "{}" names nothing.
void add_implicit_path_parameters(ReferenceResolver& resolver, Operation& operation, std::string_view path_template);

}  // namespace lumivore::openapi

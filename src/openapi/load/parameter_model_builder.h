// Parameter model builders: one parameter definition's schema into its model.
//
// parse_parameter (parameter_builder.h) reads a definition, settles its name, codes, schema and
// JSON Schema draft (0 draft 4, 4 draft 2020-12), and hands them to the builder of its location and
// dialect. Every builder compiles the schema (request side: read-only properties are dropped), builds
// its keyword map and fills the record; a failure returns its LoadError and keeps nothing.
//
// Keyword maps of non-body definitions, in this order:
//   1. marks: mark_path_min_length (path builders), mark_structured_type, then
//      mark_string_type_keywords on the root: a parameter's text is a string wherever the schema
//      allows one; formData differs (below);
//   2. the schema walk (build_keyword_map), which keeps what the marks put;
//   3. propagate_valid_only;
//   4. header builder: a transport header ("host", "transfer-encoding", "content-length", any letter
//      case) is set by the HTTP stack, not by the caller, so every keyword, member and node entry
//      becomes valid_only;
//   5. the refused "pattern" locations as unsupported entries.
// Then the hints: types from effective_schema_type (its error fails the definition), numeric_string
// from is_numeric_string_schema; explode and style of the hints stay true and form (the real ones are
// the record's own fields).
//
// formData: a schema "type": "file" is compiled without that member (the validator knows no "file")
// and gets it back afterwards, its "/type" valid_only (a file part is any bytes); a schema that is
// exactly {"type": "file"} also gets "" as valid_only, any other the string marks;
// mark_structured_type comes after them, and mark_path_min_length is not used.
//
// The Swagger 2.0 body: marks by the operation's form media type F: exactly
// "application/x-www-form-urlencoded" gives form_property_encodings and mark_structured_type; a
// "multipart/..." F the binary marks first and then those two; a plain-text F
// (is_text_media_type) the string marks on the root; anything else, or no F, the binary marks
// only. Its property hints come from form_property_styles without "encoding".
//
// The builders take the name and the schema by value; `cache` (may be null) shares compiles and maps
// within one load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "kwtally/keyword_map.h"
#include "openapi/model/load_error.h"
#include "openapi/model/parameter.h"
#include "openapi/model/schema_dialect.h"
#include "openapi/load/schema_compile_cache.h"

namespace lumivore::openapi {

// ---- code readers: the key absent, or a value that is not a string, gives the first code listed;
// another text is the LoadError bad_value with that text and the key.

// "collectionFormat": csv, ssv, tsv, pipes ("multi" is refused).
LoadResult<StyleCode> read_collection_format(const JsonValue& parameter);
// "collectionFormat": csv, ssv, tsv, pipes, multi.
LoadResult<StyleCode> read_collection_format_multi(const JsonValue& parameter);
// "style" of a path parameter: simple, label, matrix.
LoadResult<StyleCode> read_path_style(const JsonValue& parameter);
// "style" of a query parameter: form, spaceDelimited, pipeDelimited, deepObject.
LoadResult<StyleCode> read_query_style(const JsonValue& parameter);

// ---- Swagger 2.0 inline schemas

// The schema keywords that a Swagger 2.0 path, query or header parameter carries beside "name" and
// "in".
inline constexpr std::array<std::string_view, 16> kSwagger2SchemaKeys = {
    "type",      "format",  "items",    "maximum",  "exclusiveMaximum", "minimum", "exclusiveMinimum", "maxLength",
    "minLength", "pattern", "maxItems", "minItems", "uniqueItems",      "enum",    "multipleOf",       "x-nullable"};
// The same for formData, "collectionFormat" in the place of "type" (the caller adds "type" after
// hydration).
inline constexpr std::array<std::string_view, 16> kSwagger2FormDataSchemaKeys = {
    "format",           "items",     "collectionFormat", "maximum",   "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength",        "pattern",   "maxItems",         "minItems",
    "uniqueItems",      "enum",      "multipleOf",       "x-nullable"};

// A new object with a copy of each member of `parameter` named in `keys`, hydrated against `root`.
LoadResult<JsonValue> swagger2_inline_schema(const JsonValue& parameter, std::span<const std::string_view> keys,
                                             const JsonValue& root, SchemaCache* cache = nullptr);

// ---- marks and tests

// "minLength": 1 where the schema (through its "$ref" chain, followed within the schema) requires it:
// a path segment is never empty, so that keyword cannot fail.
void mark_path_min_length(const JsonValue& schema, kwtally::KeywordMap& map);
// "/type" when the root's "type" names "object" or "array" (the decoders build such values only in
// that shape), and "/minItems" when it names "array" and "minItems" is 1.
void mark_structured_type(const JsonValue& schema, kwtally::KeywordMap& map);
// "host", "transfer-encoding", "content-length", ASCII case-insensitive.
bool is_transport_header(std::string_view name) noexcept;

// ---- builders

LoadResult<OpenApi3Parameter> build_parameter_model_path_openapi3(std::string name, StyleCode style, bool explode,
                                                                  JsonValue schema, jsonschema::Draft draft,
                                                                  SchemaCache* cache = nullptr);
LoadResult<OpenApi3Parameter> build_parameter_model_query_openapi3(std::string name, StyleCode style, bool explode,
                                                                   JsonValue schema, jsonschema::Draft draft,
                                                                   SchemaCache* cache = nullptr);
LoadResult<OpenApi3Parameter> build_parameter_model_cookie_openapi3(std::string name, bool explode, JsonValue schema,
                                                                    jsonschema::Draft draft,
                                                                    SchemaCache* cache = nullptr);
LoadResult<Swagger2Parameter> build_parameter_model_path_swagger2(std::string name, StyleCode collection_format,
                                                                  JsonValue schema, jsonschema::Draft draft,
                                                                  SchemaCache* cache = nullptr);
LoadResult<Swagger2Parameter> build_parameter_model_query_swagger2(std::string name, StyleCode collection_format,
                                                                   JsonValue schema, jsonschema::Draft draft,
                                                                   SchemaCache* cache = nullptr);
LoadResult<Swagger2Parameter> build_parameter_model_formdata_swagger2(std::string name, StyleCode collection_format,
                                                                      JsonValue schema, jsonschema::Draft draft,
                                                                      SchemaCache* cache = nullptr);
// Both dialects: OpenAPI 3 keeps `explode`, Swagger 2.0 `collection_format` (each ignores the other);
// the result holds the dialect's variant.
LoadResult<Parameter> build_parameter_model_header(SchemaDialect dialect, std::string name, bool explode,
                                                   StyleCode collection_format, JsonValue schema,
                                                   jsonschema::Draft draft, SchemaCache* cache = nullptr);
LoadResult<Swagger2Body> build_body_model_swagger2(std::string name, std::string body_media_type, JsonValue schema,
                                                   std::optional<std::string> form_media_type, jsonschema::Draft draft,
                                                   SchemaCache* cache = nullptr);

}  // namespace lumivore::openapi

// Response media types: one response object's "content" into its MediaTypeModels.
//
// Each member of "content" in key order whose value is an object with a "schema" becomes a model:
// the key parsed as a media type (as written, not trimmed), the schema hydrated, its XML hints taken
// (application/xml and text/xml only),
// compiled on the response side (read-only properties stay: responses carry them), and a keyword map
// with the binary marks and mark_string_types_everywhere before the walk, propagate_valid_only after
// it, then the refused patterns. A media type that is neither JSON-like (http::is_json_media_type)
// nor application/xml or text/xml cannot be decoded when recorded: every entry of its map becomes
// unsupported with reason untraceable_media_type, while the schema is still kept and compiled.
//
// Failures, each appended to `failures` and leaving the member out: a key that does not parse
// (bad_value "content" with the key), a key whose essence an earlier model of the response has
// (bad_value "content" with "`key` duplicates `essence`": the first key in byte order wins), a
// schema that cannot be hydrated or compiled. Members without "schema" are skipped silently. A
// Swagger 2.0 response keeps its schema under "schema", not "content", and so has no models.
//
// The result is sorted by sort_content_by_specificity: "type/subtype" before "type/*" and "*/subtype"
// before "*/*", stable otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "core/json_value.h"
#include "openapi/model/load_error.h"
#include "openapi/model/response.h"
#include "openapi/load/schema_compile_cache.h"

namespace lumivore::openapi {

// `draft` is 4 (2020-12) for OpenAPI 3.1, else 0 (draft 4).
std::vector<MediaTypeModel> build_response(const JsonValue& response, const JsonValue& root, jsonschema::Draft draft,
                                           std::vector<LoadError>& failures, SchemaCache* cache = nullptr);

// The number of non-wildcard parts of type and subtype (suffix not counted), most first; stable.
void sort_content_by_specificity(std::vector<MediaTypeModel>& content);

// JSON-like, or exactly application/xml or text/xml: the bodies recording can decode.
bool is_traceable_media_type(const http::MediaType& media_type) noexcept;

}  // namespace lumivore::openapi

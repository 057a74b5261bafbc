// Operation builders: one path-item member into one Operation.
//
// The loader hands every member of a path item here. A member whose key names no HTTP method
// ("summary", "parameters", "servers", extensions) is skipped. A method member becomes the
// operation of that method in the path item; a path item that names a method twice ("get" and
// "GET", or its "$ref" target and its own member) keeps the later definition in that method's lane.
//
// Built here, for any member value (one that is not an object gives an operation with its initial
// values):
// - operation id: "operationId" when it is a string;
// - deprecated: "deprecated" when it is a boolean, else false;
// - tags: the string elements of "tags" when it is an array, in order;
// - Swagger 2.0: the form and body media types from "consumes" (the operation's array, else the
//   document's), held in the resolver while the parameters are read and reset afterwards;
// - parameters (parameter_builder.h): the path item's, then the operation's own (replacing those of
//   the same identity in place), then the implicit path parameters of the template, and last, for
//   OpenAPI 3, one body model per media type of "requestBody" (request_body_builder.h; its "$ref"
//   is followed once and must lead to an object);
// - responses: each key of "responses" in byte order; "default" gives the default response, an
//   extension key ("x-...") is skipped, any other key must be a status pattern. A response "$ref"
//   is followed once; its "content" gives the media-type models (response_builder.h). A key that is
//   not a status pattern, or a "$ref" that does not resolve, leaves the operation without any
//   declared response (and with the initial default response). Without a "default", an operation
//   that has "responses" gets a default response described "Default".
//
// Every parameter, body and response model carries its compiled validator and keyword map; the
// load's SchemaCache (kept by the resolver) compiles each distinct schema once.
//
// Never fails: what cannot be read is left out and building goes on. References met here never
// switch the resolver's base directory.
#pragma once

#include <span>
#include <string_view>

#include "core/json_value.h"
#include "openapi/model/operation.h"
#include "openapi/load/reference_resolver.h"

namespace lumivore::openapi {

// `member_key` and `member_value` are one member of the path item; `path_template` is the document's
// "paths" key (without the base path); `path_parameters` the elements of the path item's own
// "parameters" array (empty when it has none).
void build_operation_swagger2(PathItem& item, std::string_view member_key, std::string_view path_template,
                              const JsonValue& member_value, ReferenceResolver& resolver,
                              std::span<const JsonValue> path_parameters);
void build_operation_openapi3(PathItem& item, std::string_view member_key, std::string_view path_template,
                              const JsonValue& member_value, ReferenceResolver& resolver,
                              std::span<const JsonValue> path_parameters);

// The media-type context of a Swagger 2.0 operation, from its effective "consumes" list.
struct ConsumedMediaTypes {
  // The first element when every element is "application/x-www-form-urlencoded", a "multipart/..."
  // type or a plain text type; otherwise none.
  std::optional<std::string> form;
  // The first string element, or "application/json" when there is none.
  std::string body;
};
// `operation` is the operation value, `root` the document.
ConsumedMediaTypes consumed_media_types(const JsonValue& operation, const JsonValue& root);

}  // namespace lumivore::openapi

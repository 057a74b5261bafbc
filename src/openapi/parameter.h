// Parameter: one entry of an operation's parameter list.
//
// Two variants by the document's dialect (OpenAPI 3, Swagger 2.0), each either a non-body definition
// (path, query, header, cookie or formData parameter) or a body model (one per request-body media
// type in OpenAPI 3, the "in": "body" parameter in Swagger 2.0). An entry is identified by its
// variant, its ParameterLocation and its name (body models: their media type text).
//
// The schema models (the compiled validator, the keyword map and the decoding hints of each entry)
// are added to these records together with the builders that read parameter definitions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_value.h"

namespace lumivore::openapi {

enum class ParameterLocation : std::uint8_t {
  path = 0,
  query = 1,
  header = 2,
  cookie = 3,
  body = 4,
  form_data = 5,
};

// "path", "query", "header", "cookie", "body", "form_data".
std::string_view parameter_location_text(ParameterLocation location) noexcept;

// The location code stored in a non-body definition: cookie only in OpenAPI 3, form_data only in
// Swagger 2.0.
enum class StoredLocation : std::uint8_t {
  path = 0,
  query = 1,
  header = 2,
  cookie = 3,
  form_data = 4,
};

struct OpenApi3Parameter {
  StoredLocation location = StoredLocation::path;
  std::string name;
  JsonValue schema;
  bool explode = false;
  std::uint8_t style = 0;  // path: simple 0, label 1, matrix 2; query: form 0, spaceDelimited 1,
                           // pipeDelimited 2, deepObject 3; unused for header and cookie
};

struct OpenApi3Body {
  std::string media_type;  // the "content" key as written
  JsonValue schema;
};

struct Swagger2Parameter {
  StoredLocation location = StoredLocation::path;
  std::string name;
  JsonValue schema;
  std::uint8_t collection_format = 0;  // csv 0, ssv 1, tsv 2, pipes 3, multi 4
};

struct Swagger2Body {
  std::string name;
  std::string media_type;  // the operation's body media type
  JsonValue schema;
};

struct Parameter {
  std::variant<OpenApi3Parameter, OpenApi3Body, Swagger2Parameter, Swagger2Body> form;

  ParameterLocation location() const noexcept;
  // The name of a non-body definition, the media type text of a body model.
  std::string_view name() const noexcept;
  bool is_openapi3() const noexcept { return form.index() < 2; }
};

}  // namespace lumivore::openapi

// Parameter: one entry of an operation's parameter list.
//
// Two variants by the document's dialect (OpenAPI 3, Swagger 2.0), each either a non-body definition
// (path, query, header, cookie or formData parameter) or a body model (one per request-body media
// type in OpenAPI 3, the "in": "body" parameter in Swagger 2.0). An entry is identified by its
// variant, its ParameterLocation and its name (body models: their media type text).
//
// Every entry carries its schema model (SchemaModel: keyword map, prepared schema, validator). A
// non-body definition adds the DecodingHints of its schema (numeric_string and types; explode and style
// there are always true and form) and its own one-byte codes; a body model adds the decoding hints of
// its form properties and the XML hints of its schema. parameter_builder.h reads definitions into these
// records; the builders of each form are in parameter_model_builder.h and request_body_builder.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/media_type.h"
#include "openapi/model/decoding_hints.h"
#include "openapi/model/schema_inspection.h"
#include "openapi/model/schema_model.h"
#include "xml/xml_hints.h"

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

// A non-body definition's location is never body; cookie only in OpenAPI 3, form_data only in
// Swagger 2.0.
struct OpenApi3Parameter : SchemaModel {
  ParameterLocation location = ParameterLocation::path;
  std::string name;
  DecodingHints hints;
  bool explode = false;
  StyleCode style = StyleCode::form;  // read for path and query definitions only
};

struct OpenApi3Body : SchemaModel {
  std::string media_type;  // the "content" key as written
  FormPropertyHints property_hints;
  xml::XmlHints xml_hints;  // empty unless the media type is application/xml or text/xml
  // media_type parsed at load; absent when it is no media type. A request whose "content-type" is
  // its very text takes it rather than parsing the header again.
  std::optional<http::MediaType> declared_type;

  // The essence of media_type, lower case; empty when the key is no media type, and then no request
  // reaches the model.
  std::string_view essence() const noexcept { return declared_type ? declared_type->essence() : std::string_view(); }
};

struct Swagger2Parameter : SchemaModel {
  ParameterLocation location = ParameterLocation::path;
  std::string name;
  DecodingHints hints;
  StyleCode collection_format = StyleCode::csv;
};

struct Swagger2Body : SchemaModel {
  std::string name;
  std::string media_type;  // the operation's body media type
  FormPropertyHints property_hints;
  xml::XmlHints xml_hints;  // always collected: the request's content type chooses the decoder
};

struct Parameter {
  std::variant<OpenApi3Parameter, OpenApi3Body, Swagger2Parameter, Swagger2Body> form;

  ParameterLocation location() const noexcept;
  // The name of a non-body definition, the media type text of a body model.
  std::string_view name() const noexcept;
  bool is_body() const noexcept { return form.index() == 1 || form.index() == 3; }
  // The schema model of whichever form the entry holds.
  const SchemaModel& model() const noexcept;
  SchemaModel& model() noexcept;
};

}  // namespace lumivore::openapi

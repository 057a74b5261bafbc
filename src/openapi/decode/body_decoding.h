// A request or response body as a JSON value, by the media type it was sent under.
//
// JSON-like bodies parse as JSON (parse_json_body), application/xml and text/xml bodies convert with
// the model's XML hints. A request body is read under more types: multipart/form-data and
// application/x-www-form-urlencoded as form fields (form_bodies.h; a multipart body whose schema is
// binary is the whole body as text), text/* and application/octet-stream as text (invalid UTF-8
// replaced by U+FFFD). A response body is not: only JSON and XML response models are traced, so a
// response under any other type has nothing to count with a value.
//
// Never fails; nullopt when the body yields no value. Pure, on the recording thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "http/media_type.h"
#include "openapi/model/schema_inspection.h"
#include "xml/xml_hints.h"

namespace lumivore::openapi {

// What only a request body is read with: the body schema and its per-property form hints.
struct RequestBodyReading {
  const JsonValue& schema;
  const FormPropertyHints& property_hints;
};

// The value of `body` under `content_type`. `request` is null for a response body, which is read as
// JSON or XML only.
std::optional<JsonValue> decode_body(const http::MediaType& content_type, std::string_view body,
                                     const xml::XmlHints& xml_hints, const RequestBodyReading* request);

}  // namespace lumivore::openapi

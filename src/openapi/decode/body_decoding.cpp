/*
 * Turns a body into a JSON value by its media type. JSON and XML types are decoded for requests
 * and responses alike. Only a non-null request reading goes on to the form encodings, text and
 * octet-stream. Every path that cannot produce a value returns nullopt.
 */
#include "openapi/decode/body_decoding.h"

#include "core/utf8.h"
#include "kwtally/type_marks.h"
#include "openapi/decode/form_bodies.h"
#include "xml/xml_to_json.h"

namespace lumivore::openapi {

namespace {

JsonValue lossy_string(std::string_view bytes) { return JsonValue::string(RepairedText(bytes).view()); }

// The types only a request body is read under.
std::optional<JsonValue> decode_request_body(const http::MediaType& content_type, const http::MediaTypeParts& parts,
                                             std::string_view body, const RequestBodyReading& request) {
  if (parts.type == "multipart") {
    // A binary body schema takes the multipart body whole as repaired text, before any boundary is
    // needed. Without a boundary parameter there is no value.
    if (kwtally::is_binary_schema(request.schema)) return lossy_string(body);
    std::optional<std::string_view> boundary = find_boundary_param(content_type);
    if (!boundary) return std::nullopt;
    return decode_multipart_body(body, *boundary, request.schema, request.property_hints);
  }
  if (parts.type == "application" && parts.subtype == "x-www-form-urlencoded") {
    return decode_urlencoded_body(body, request.schema, request.property_hints);
  }
  if (parts.type == "text" || (parts.type == "application" && parts.subtype == "octet-stream")) {
    return lossy_string(body);
  }
  return std::nullopt;
}

}  // namespace

std::optional<JsonValue> decode_body(const http::MediaType& content_type, std::string_view body,
                                     const xml::XmlHints& xml_hints, const RequestBodyReading* request) {
  const http::MediaTypeParts parts = http::media_type_parts(content_type);
  // JSON and XML are tried before the null check on `request`, so a response body can only yield a
  // value under these two types.
  if (http::is_json_media_type(parts.type, parts.subtype)) return parse_json_body(body);
  if (http::is_xml_media_type(parts.type, parts.subtype)) {
    xml::XmlConversion converted = xml::xml_to_json(xml_hints, body);
    if (!converted.ok()) return std::nullopt;
    return std::move(converted).value();
  }
  if (request == nullptr) return std::nullopt;
  return decode_request_body(content_type, parts, body, *request);
}

}  // namespace lumivore::openapi

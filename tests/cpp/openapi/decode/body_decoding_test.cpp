// Bodies read by their media type: every kind for a request, JSON and XML only for a response.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"
#include "openapi/decode/body_decoding.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

// The body's value as JSON text, "none" when it yields no value.
std::string decoded(std::string_view media_type, std::string_view body, const RequestBodyReading* request) {
  const http::MediaTypeResult media = http::parse_media_type(media_type);
  EXPECT_TRUE(media.ok()) << media_type;
  // A null request means the body is read as a response.
  const std::optional<JsonValue> value = decode_body(media.value(), body, xml::XmlHints(), request);
  // A body that yields no value is shown as "none", so it never matches real JSON text.
  return value ? write_json(*value) : "none";
}

TEST(BodyDecoding, RequestAndResponseByMediaType) {
  struct Case {
    const char* media_type;
    const char* body;
    const char* request;
    const char* response;
  };
  // The request column reads every kind listed. The response column reads only JSON and XML. Text
  // bodies have bad bytes replaced: \xFF becomes U+FFFD.
  const Case cases[] = {
      {"application/json", R"({"a":1})", R"({"a":1})", R"({"a":1})"},
      {"application/problem+json", "[1", "none", "none"},
      {"application/xml", "<a>x</a>", R"("x")", R"("x")"},
      {"text/xml", "<a>", "none", "none"},
      {"application/x-www-form-urlencoded", "n=1&n=2", R"({"n":"2"})", "none"},
      {"text/plain", "hi\xFF", "\"hi\xEF\xBF\xBD\"", "none"},
      {"application/octet-stream", "x", R"("x")", "none"},
      {"multipart/form-data", "x", "none", "none"},  // no boundary
      {"image/png", "x", "none", "none"},
  };
  const JsonValue schema = json(R"({"type":"object"})");
  const FormPropertyHints hints;
  // One object schema with empty form hints serves every row.
  const RequestBodyReading request{schema, hints};
  for (const Case& c : cases) {
    EXPECT_EQ(decoded(c.media_type, c.body, &request), c.request) << c.media_type;
    EXPECT_EQ(decoded(c.media_type, c.body, nullptr), c.response) << c.media_type;
  }
}

TEST(BodyDecoding, BinaryMultipartSchemaIsTheWholeBodyAsText) {
  const JsonValue schema = json(R"({"type":"string","format":"binary"})");
  const FormPropertyHints hints;
  const RequestBodyReading request{schema, hints};
  // With a binary string schema, the body is returned whole as a string, even though "--b\r\n" is
  // not a complete multipart body.
  EXPECT_EQ(decoded("multipart/form-data", "--b\r\n", &request), R"("--b\r\n")");
}

}  // namespace
}  // namespace lumivore::openapi

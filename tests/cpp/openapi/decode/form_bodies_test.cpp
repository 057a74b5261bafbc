// Form, multipart and JSON request bodies as JSON values.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"
#include "openapi/decode/form_bodies.h"
#include "openapi/model/schema_inspection.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

constexpr const char* kPetSchema = R"({"type":"object","properties":{
  "age":{"type":"integer"},"name":{"type":"string"},"tags":{"type":"array","items":{"type":"string"}}}})";

std::string urlencoded(std::string_view body, std::string_view schema_text, const FormPropertyHints& hints = {}) {
  JsonValue schema = json(schema_text);
  return write_json(decode_urlencoded_body(body, schema, hints));
}

// A multipart body from (headers, content) parts, boundary "XyZ".
std::string multipart_body(std::initializer_list<std::pair<std::string, std::string>> parts) {
  std::string body;
  for (const auto& [headers, content] : parts) body += "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
  return body + "--XyZ--\r\n";
}

std::string multipart(std::string_view body, std::string_view schema_text = kPetSchema) {
  JsonValue schema = json(schema_text);
  return write_json(decode_multipart_body(body, "XyZ", schema, {}));
}

TEST(FormBodies, Urlencoded) {
  struct Case {
    const char* body;
    const char* value;
  };
  const Case cases[] = {
      {"age=30&name=Bo", R"({"age":30,"name":"Bo"})"},
      // Undeclared fields: null, booleans, else Strings.
      {"x=1", R"({"x":true})"},
      {"x=no", R"({"x":false})"},
      {"x=12", R"({"x":"12"})"},
      {"x=null", R"({"x":null})"},
      {"x", R"({"x":""})"},
      {"&&a=%FF&", "{\"a\":\"\xEF\xBF\xBD\"}"},
      {"n%61me=B%2Bo+x", R"({"name":"B+o x"})"},
      {"", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(urlencoded(c.body, kPetSchema), c.value) << c.body;
}

// A repeated field collects into an array when its property admits one under the default encoding
// (style form, explode true); any other repeated field keeps its last value.
TEST(FormBodies, RepeatedFields) {
  constexpr const char* kSchema = R"({"type":"object","properties":{
    "tags":{"type":"array","items":{"type":"string"}},
    "ids":{"type":"array","items":{"type":"integer"}},
    "either":{"type":["array","string"]},
    "spaced":{"type":"array","items":{"type":"string"}},
    "age":{"type":"integer"}}})";
  JsonValue schema = json(kSchema);
  JsonValue encoding = json(R"({"spaced":{"style":"spaceDelimited","explode":false}})");
  const FormPropertyHints hints = form_property_styles(schema, &encoding);
  struct Case {
    const char* body;
    const char* value;
  };
  const Case cases[] = {
      {"tags=a&tags=b", R"({"tags":["a","b"]})"},
      {"tags=b&age=3&tags=a&tags=a", R"({"age":3,"tags":["b","a","a"]})"},
      {"ids=1&ids=x&ids=2", R"({"ids":[1,"x",2]})"},
      {"tags=a,b&tags=c", R"({"tags":["a,b","c"]})"},  // items are not split again
      {"either=a&either=b", R"({"either":["a","b"]})"},
      {"tags=a", R"({"tags":["a"]})"},  // given once, an array is the only reading
      {"ids=4", R"({"ids":[4]})"},
      {"either=a", R"({"either":"a"})"},  // given once, a string is a reading of its own
      {"spaced=a+b&spaced=c", R"({"spaced":["c"]})"},
      {"age=1&age=2", R"({"age":2})"},
      {"x=0&x=1", R"({"x":true})"},  // undeclared: last value
  };
  for (const Case& c : cases) EXPECT_EQ(urlencoded(c.body, kSchema, hints), c.value) << c.body;

  // Multipart likewise; a JSON part is an item as parsed.
  EXPECT_EQ(multipart(multipart_body({{"Content-Disposition: form-data; name=\"tags\"", "a"},
                                      {"Content-Disposition: form-data; name=\"age\"", "1"},
                                      {"Content-Disposition: form-data; name=\"tags\"", "b"},
                                      {"Content-Disposition: form-data; name=\"age\"", "2"}})),
            R"({"age":2,"tags":["a","b"]})");
  EXPECT_EQ(multipart(multipart_body(
                {{"Content-Disposition: form-data; name=\"tags\"", "7"},
                 {"Content-Disposition: form-data; name=\"tags\"\r\nContent-Type: application/json", R"({"k":1})"}})),
            R"({"tags":["7",{"k":1}]})");
  // A single JSON part is used as parsed, never wrapped into a one-item array; a single text is.
  const std::string json_part = "Content-Disposition: form-data; name=\"ids\"\r\nContent-Type: application/json";
  const std::string text_part = "Content-Disposition: form-data; name=\"ids\"";
  struct MultipartCase {
    std::string body;
    const char* value;
  };
  const MultipartCase multipart_cases[] = {
      {multipart_body({{json_part, "[1,2]"}}), R"({"ids":[1,2]})"},
      {multipart_body({{json_part, "[]"}}), R"({"ids":[]})"},
      {multipart_body({{json_part, "3"}}), R"({"ids":3})"},
      {multipart_body({{text_part, "3"}}), R"({"ids":[3]})"},
      {multipart_body({{json_part, "[1]"}, {text_part, "2"}}), R"({"ids":[[1],2]})"},
  };
  for (const MultipartCase& c : multipart_cases) {
    EXPECT_EQ(write_json(decode_multipart_body(c.body, "XyZ", schema, hints)), c.value) << c.body;
  }
}

TEST(FormBodies, UrlencodedEncodingStyle) {
  JsonValue schema = json(kPetSchema);
  JsonValue encoding = json(R"({"tags":{"style":"spaceDelimited","explode":false}})");
  FormPropertyHints hints = form_property_styles(schema, &encoding);
  EXPECT_EQ(urlencoded("tags=a+b", kPetSchema, hints), R"({"tags":["a","b"]})");
}

// The body schema and its property schemas are read after their local references (chains too),
// resolved against the body schema; the property hints are built the same way.
TEST(FormBodies, SchemaReferences) {
  constexpr const char* kSchema = R"({"$ref":"#/definitions/Chain","definitions":{
    "Chain":{"$ref":"#/definitions/Pet"},
    "Pet":{"properties":{"age":{"type":"integer"},"ids":{"$ref":"#/definitions/Ids"},
                         "spaced":{"$ref":"#/definitions/Ids"},"tags":{"$ref":"#/definitions/Alias"}}},
    "Alias":{"$ref":"#/definitions/Ids"},
    "Ids":{"type":"array","items":{"$ref":"#/definitions/Id"}},
    "Id":{"type":"integer"}}})";
  struct Case {
    const char* body;
    const char* value;
  };
  const Case cases[] = {
      {"age=3", R"({"age":3})"},
      {"ids=1&ids=x", R"({"ids":[1,"x"]})"},
      {"ids=4", R"({"ids":[4]})"},
      {"tags=1&tags=2", R"({"tags":[1,2]})"},
      {"spaced=1+2", R"({"spaced":[1,2]})"},  // spaceDelimited, explode false: split items are integers
  };
  JsonValue schema = json(kSchema);
  JsonValue encoding = json(R"({"spaced":{"style":"spaceDelimited","explode":false}})");
  const FormPropertyHints hints = form_property_styles(schema, &encoding);
  for (const Case& c : cases) EXPECT_EQ(urlencoded(c.body, kSchema, hints), c.value) << c.body;
  // Without hints from the load, each property's own are computed after its reference.
  EXPECT_EQ(urlencoded("ids=1&ids=2", kSchema), R"({"ids":[1,2]})");
  EXPECT_EQ(multipart(multipart_body({{"Content-Disposition: form-data; name=\"ids\"", "7"}}), kSchema),
            R"({"ids":[7]})");

  // A reference that finds nothing leaves the schema itself: "age" is undeclared.
  EXPECT_EQ(urlencoded("age=3", R"({"$ref":"#/nowhere","properties":{"age":{"type":"integer"}}})"), R"({"age":3})");
  EXPECT_EQ(urlencoded("age=3", R"({"$ref":"#/nowhere"})"), R"({"age":"3"})");
}

// Every "allOf" part of the body schema applies to the body, so the fields its parts declare are read
// by their types too, with the hints of the load or without; where two parts declare one field with
// types that disagree, its text stays text.
TEST(FormBodies, AllOfPartsDeclareFields) {
  constexpr const char* kSchema = R"({"allOf":[{"$ref":"#/definitions/Pet"},
    {"properties":{"age":{"minimum":0},"n":{"type":"integer"},"tags":{"items":{"type":"string"}}}}],
    "properties":{"n":{"type":"string"}},
    "definitions":{"Pet":{"type":"object","properties":{"age":{"type":"integer"},"tags":{"type":"array"}}}}})";
  struct Case {
    const char* body;
    const char* value;
  };
  const Case cases[] = {
      {"age=3", R"({"age":3})"},
      {"tags=1&tags=2", R"({"tags":["1","2"]})"},
      {"n=5", R"({"n":"5"})"},
  };
  JsonValue schema = json(kSchema);
  const FormPropertyHints hints = form_property_styles(schema, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(urlencoded(c.body, kSchema, hints), c.value) << c.body;
    EXPECT_EQ(urlencoded(c.body, kSchema), c.value) << c.body << " without hints";
  }
}

TEST(FormBodies, Multipart) {
  EXPECT_EQ(multipart(multipart_body({{"Content-Disposition: form-data; name=\"age\"", "30"},
                                      {"Content-Disposition: form-data; name=\"name\"", "Bo"}})),
            R"({"age":30,"name":"Bo"})");
  // A JSON part is stored as parsed; one that is not JSON is read as text.
  EXPECT_EQ(multipart(multipart_body(
                {{"Content-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json", R"({"a": 1})"}})),
            R"({"meta":{"a":1}})");
  EXPECT_EQ(multipart(multipart_body(
                {{"Content-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json", "{nope"}})),
            R"({"meta":"{nope"})");
  // The later of two parts with one name remains; a part without a name is skipped.
  EXPECT_EQ(multipart(multipart_body({{"Content-Disposition: form-data; name=\"age\"", "1"},
                                      {"Content-Disposition: form-data", "zzz"},
                                      {"Content-Disposition: form-data; name=\"age\"", "2"}})),
            R"({"age":2})");
  // Invalid UTF-8 is replaced.
  EXPECT_EQ(multipart(multipart_body({{"Content-Disposition: form-data; name=\"name\"", "a\xFF"}})),
            "{\"name\":\"a\xEF\xBF\xBD\"}");
  // A malformed second part: the first field remains.
  EXPECT_EQ(multipart("--XyZ\r\nContent-Disposition: form-data; name=\"age\"\r\n\r\n7\r\n--XyZ"
                      "Content-Disposition: form-data; name=\"name\"\r\n\r\nBo\r\n--XyZ--\r\n"),
            R"({"age":7})");
  EXPECT_EQ(multipart("garbage"), "{}");
}

TEST(FormBodies, JsonBodyDepthCap) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_body(nested(kMaxBodyJsonDepth)).has_value());
  EXPECT_FALSE(parse_json_body(nested(kMaxBodyJsonDepth + 1)).has_value());
  EXPECT_FALSE(parse_json_body(nested(100000)).has_value());
  EXPECT_EQ(write_json(*parse_json_body(" {\"a\": 1.50}\r\n")), R"({"a":1.50})");
  EXPECT_FALSE(parse_json_body("{} x").has_value());
  EXPECT_FALSE(parse_json_body("").has_value());
}

TEST(FormBodies, FieldValues) {
  const std::string_view body = "a=1&b=2&a=3&%61=4&a";
  EXPECT_EQ(form_field_values(body, "a"), (std::vector<std::string>{"1", "3", "4", ""}));
  EXPECT_TRUE(form_field_values(body, "c").empty());
  FormPairReader reader(body);
  EXPECT_EQ(reader.next_value_of("b"), "2");
  EXPECT_EQ(reader.next_value_of("a"), "3");  // from where the reader stands
  EXPECT_EQ(reader.next_value_of("b"), std::nullopt);
}

TEST(FormBodies, BoundaryParameter) {
  // A copy: the boundary views the media type, which the lambda does not outlive.
  auto boundary = [](std::string_view text) -> std::optional<std::string> {
    const http::MediaTypeResult media = http::parse_media_type(text);
    const std::optional<std::string_view> found = media.ok() ? find_boundary_param(media.value()) : std::nullopt;
    return found ? std::optional<std::string>(*found) : std::nullopt;
  };
  EXPECT_EQ(boundary("multipart/form-data; BOUNDARY=\"a b\""), "a b");
  EXPECT_EQ(boundary("multipart/form-data"), std::nullopt);
}

}  // namespace
}  // namespace lumivore::openapi

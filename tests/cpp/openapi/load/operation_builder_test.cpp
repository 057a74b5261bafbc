/*
 * Checks how one member of a path item becomes an Operation for Swagger 2.0 and OpenAPI 3
 * documents. The dialect is read from the root document, and the matching builder writes into a
 * fresh PathItem. The tests cover which keys count as methods, how operationId, deprecated and
 * tags are read, how consumes picks media types, and how responses are ordered with their default.
 * The last test checks status-pattern parsing.
 */
#include "openapi/load/operation_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/json_literal.h"
#include "openapi/load/document_loader.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using lumivore::testing::json;

// The operation that the member `key`: `value` of a path item in `root` builds (nullptr: none).
std::optional<Operation> build(std::string_view key, const JsonValue& value, const JsonValue& root) {
  // build returns nullopt when the key produced no operation, and otherwise the single operation
  // the item holds.
  PathItem item;
  // The resolver takes its dialect from the same root that picks the builder below.
  ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
  if (document_dialect(root) == SchemaDialect::swagger2) {
    build_operation_swagger2(item, key, "/p", value, resolver, {});
  } else {
    build_operation_openapi3(item, key, "/p", value, resolver, {});
  }
  // The media-type context never leaks out of an operation.
  EXPECT_FALSE(resolver.form_media_type.has_value());
  // Even when the operation declares consumes, the body media type must read "application/json"
  // again once building is done.
  EXPECT_EQ(resolver.body_media_type, "application/json");
  // A key that is not a method leaves the item empty; a method key must add exactly one entry.
  if (item.empty()) return std::nullopt;
  EXPECT_EQ(item.size(), 1u);
  return std::move((*item.begin()).operation);
}

// "Chain" is a response that is only a reference to "Ok"; the response rows use it to show that
// references are followed a single step.
const JsonValue kOpenApi3 = json(R"({"openapi": "3.0.0", "components": {"responses": {
    "Ok": {"description": "ok"}, "Chain": {"$ref": "#/components/responses/Ok"}}}})");

TEST(BuildOperation, KeysThatAreNotMethodsBuildNothing) {
  // Extension prefixes, look-alike names, an inner space and the empty key are not methods.
  for (const char* key : {"summary", "parameters", "servers", "x-get", "fetch", "ge t", ""}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(build(key, json("{}"), kOpenApi3).has_value());
  }
  // Method keys match regardless of letter case.
  EXPECT_TRUE(build("oPtIoNs", json("{}"), kOpenApi3).has_value());
}

TEST(BuildOperation, IdDeprecatedTags) {
  struct Case {
    const char* value;
    std::optional<std::string> operation_id;
    bool deprecated;
    std::vector<std::string> tags;
  };
  // Wrong-typed fields read as absent: operationId 17 gives none, the string "true" gives false,
  // and a string tags gives no tags. Non-string tag entries are dropped, keeping the order of the
  // rest. A non-object operation still builds one with these defaults.
  const Case cases[] = {
      {R"({"operationId": "list", "deprecated": true, "tags": ["a", 1, "b", null]})", "list", true, {"a", "b"}},
      {R"({"operationId": 17, "deprecated": "true", "tags": "a"})", std::nullopt, false, {}},
      {R"({"deprecated": false, "tags": []})", std::nullopt, false, {}},
      {R"("not an object")", std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<Operation> op = build("get", json(c.value), kOpenApi3);
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->operation_id, c.operation_id);
    EXPECT_EQ(op->deprecated, c.deprecated);
    EXPECT_EQ(op->tags, c.tags);
  }
}

TEST(BuildOperation, SwaggerConsumes) {
  struct Case {
    const char* operation;
    const char* root;
    std::optional<std::string> form;
    std::string body;
  };
  // body is the first string in the consumes list that applies. The operation's list wins only
  // when it is an array; an empty array still wins and falls back to "application/json". A
  // non-array root list is ignored, and a list with no strings gives "application/json". Whether
  // form is set depends on the media type and its parameters, row by row, as listed.
  const Case cases[] = {
      {R"({"consumes": ["multipart/form-data", "application/x-www-form-urlencoded"]})", "{}", "multipart/form-data",
       "multipart/form-data"},
      {R"({"consumes": ["application/json", "multipart/form-data"]})", "{}", std::nullopt, "application/json"},
      {R"({"consumes": [1, "text/plain"]})", "{}", std::nullopt, "text/plain"},
      {R"({"consumes": ["text/plain", "text/csv"]})", "{}", "text/plain", "text/plain"},
      {R"({"consumes": ["text/xml"]})", "{}", std::nullopt, "text/xml"},
      {R"({"consumes": ["text/xml; charset=utf-8"]})", "{}", "text/xml; charset=utf-8", "text/xml; charset=utf-8"},
      {R"({"consumes": ["text/vnd.a+json"]})", "{}", std::nullopt, "text/vnd.a+json"},
      {R"({"consumes": ["application/x-www-form-urlencoded; charset=utf-8"]})", "{}", std::nullopt,
       "application/x-www-form-urlencoded; charset=utf-8"},
      {R"({"consumes": ["Multipart/form-data"]})", "{}", std::nullopt, "Multipart/form-data"},
      {R"({"consumes": "multipart/form-data"})", R"({"consumes": ["multipart/mixed"]})", "multipart/mixed",
       "multipart/mixed"},
      {R"({"consumes": []})", R"({"consumes": ["multipart/mixed"]})", std::nullopt, "application/json"},
      {R"({})", R"({"consumes": ["application/xml"]})", std::nullopt, "application/xml"},
      {R"({})", R"({"consumes": "text/plain"})", std::nullopt, "application/json"},
      {R"({"consumes": [1, 2]})", "{}", std::nullopt, "application/json"},
      {R"({})", "{}", std::nullopt, "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " / " + c.root);
    ConsumedMediaTypes consumed = consumed_media_types(json(c.operation), json(c.root));
    EXPECT_EQ(consumed.form, c.form);
    EXPECT_EQ(consumed.body, c.body);
  }
}

// Encodes each declared response as three characters (a fixed digit, or X for any digit), then ":"
// and the description; for example, 2XX with description "b" gives "2XX:b".
std::vector<std::string> statuses(const Operation& op) {
  std::vector<std::string> out;
  for (const Response& r : op.responses) {
    std::string text;
    // '0' + digit yields a character only for digits 0–9.
    for (const StatusPosition& p : r.status.positions) text.push_back(p.fixed ? static_cast<char>('0' + p.digit) : 'X');
    out.push_back(text + ":" + r.description);
  }
  return out;
}

TEST(BuildOperation, Responses) {
  struct Case {
    const char* name;
    const char* responses;              // the operation's "responses" value
    std::vector<std::string> declared;  // status ":" description, in model order
    std::string default_description;
    bool has_default;
  };
  // Ordering: 200 and 404 have three fixed positions, 20X and 2X0 two, 2XX and 4XX one, and XXX
  // none; ties keep key order. A bad key or an unresolved reference empties the whole list and
  // clears the default. A non-object response or description still counts, with an empty
  // description. A missing default is synthesised as "Default".
  const Case cases[] = {
      {"order and default",
       R"({"default": {"description": "d"}, "2XX": {"description": "b"}, "200": {"description": "a"}})",
       {"200:a", "2XX:b"},
       "d",
       true},
      {"most fixed positions first, then key order",
       R"({"default": {}, "200": {}, "2XX": {}, "4XX": {}, "404": {}, "XXX": {}, "20X": {}, "2X0": {}})",
       {"200:", "404:", "20X:", "2X0:", "2XX:", "4XX:", "XXX:"},
       "",
       true},
      {"without default one is synthesised", R"({"204": {"description": "none"}})", {"204:none"}, "Default", false},
      {"empty responses", "{}", {}, "Default", false},
      {"extension keys are skipped",
       R"({"200": {"description": "a"}, "x-codegen": {"type": 1}, "x-ref": {"$ref": "#/nowhere"}})",
       {"200:a"},
       "Default",
       false},
      {"lower-case x loses every response",
       R"({"200": {}, "2xx": {}, "default": {"description": "d"}})",
       {},
       "",
       false},
      {"wrong length loses every response", R"({"200": {}, "20": {}})", {}, "", false},
      {"unresolved reference loses every response",
       R"({"200": {}, "404": {"$ref": "#/components/responses/Gone"}})",
       {},
       "",
       false},
      {"responses not an object", "[]", {}, "", false},
      {"response not an object", R"({"200": 5})", {"200:"}, "Default", false},
      {"description not a string", R"({"200": {"description": 5}})", {"200:"}, "Default", false},
      {"reference followed",
       R"({"200": {"$ref": "#/components/responses/Ok"}, "default": {"$ref": "#/components/responses/Ok"}})",
       {"200:ok"},
       "ok",
       true},
      {"reference followed once", R"({"200": {"$ref": "#/components/responses/Chain"}})", {"200:"}, "Default", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Operation> op = build(
        "post", json(std::string(R"({"responses": )") + c.responses + R"(, "produces": ["text/plain"]})"), kOpenApi3);
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(statuses(*op), c.declared);
    EXPECT_EQ(op->default_response.description, c.default_description);
    // The default response always carries the any-status pattern, whether declared or synthesised.
    EXPECT_EQ(op->default_response.status, StatusPattern::any());
    // has_default is true only when a "default" key was read; the synthesised one leaves it false.
    EXPECT_EQ(op->has_default, c.has_default);
  }
}

TEST(BuildOperation, SwaggerResponsesHaveNoMediaTypes) {
  const JsonValue root = json(R"({"swagger": "2.0", "produces": ["application/json"]})");
  std::optional<Operation> op =
      build("get", json(R"({"responses": {"200": {"description": "ok", "schema": {"type": "string"}}}})"), root);
  ASSERT_TRUE(op.has_value());
  ASSERT_EQ(op->responses.size(), 1u);
  EXPECT_EQ(op->responses[0].description, "ok");
  EXPECT_TRUE(op->responses[0].content.empty());
}

TEST(StatusPatternParse, Keys) {
  // Wildcards may sit in any position, including all three.
  for (const char* key : {"200", "2XX", "X0X", "XXX"}) EXPECT_TRUE(parse_status_pattern(key).ok()) << key;
  EXPECT_EQ(parse_status_pattern("20").error().code(), LoadErrorCode::status_length);
  EXPECT_EQ(parse_status_pattern("2000").error().code(), LoadErrorCode::status_length);
  // Length is checked before characters: " 200" has four characters, so it reports status_length.
  EXPECT_EQ(parse_status_pattern(" 200").error().code(), LoadErrorCode::status_length);
  LoadResult<StatusPattern> lower = parse_status_pattern("2xx");
  ASSERT_EQ(lower.error().code(), LoadErrorCode::status_character);
  // The error names the offending character, here the lower-case x.
  EXPECT_EQ(std::get<LoadError::StatusCharacter>(lower.error().detail).character, 'x');
}

}  // namespace
}  // namespace lumivore::openapi

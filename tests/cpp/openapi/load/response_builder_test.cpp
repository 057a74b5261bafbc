// Response media types: parsing and deduplicating content keys, traceable media types, the order
// of a response's models, and the models the operation builder attaches to each status.
#include "openapi/load/response_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/model_test_support.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/operation_builder.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;
using testing::dump;
using testing::error_text;
using testing::kind_at;

// "Pet" requires a readOnly "id", so the response tests can show readOnly properties staying
// enforced.
const JsonValue kRoot = json(R"({"openapi": "3.0.3", "components": {"schemas": {
    "Pet": {"type": "object", "properties": {"id": {"type": "integer", "readOnly": true}}, "required": ["id"]}}}})");

// Results of one `build_response` call: each model's media type essence in output order, each
// recorded failure as `error_text`, and the models themselves.
struct Built {
  std::vector<std::string> essences;
  std::vector<std::string> errors;
  std::vector<MediaTypeModel> models;
};

// Draft 4 is the default, so keywords newer than draft 4 are ignored unless a case asks for
// 2020-12. Failures are appended to a local list that only this call sees.
Built build(const char* response, jsonschema::Draft draft = jsonschema::Draft::draft4) {
  std::vector<LoadError> failures;
  Built out;
  out.models = build_response(json(response), kRoot, draft, failures);
  for (const MediaTypeModel& model : out.models) out.essences.emplace_back(model.media_type.essence());
  for (const LoadError& error : failures) out.errors.push_back(error_text(error));
  return out;
}

// A missing, empty or non-object "content", a member without a schema, and a response-level
// Swagger "schema" all give no model and no error. Keys are taken in byte order. The first key for
// a given essence is kept and each later one is reported as `bad_value`.
TEST(BuildResponse, ContentKeys) {
  struct Case {
    const char* name;
    const char* response;
    std::vector<std::string> essences;
    std::vector<std::string> errors;
  };
  // In "letter case folds", "Application/JSON" sorts first and is kept as "application/json", so
  // the error names the later key "application/json". Unparsable keys are reported in byte order:
  // " text/plain" comes before "json" because a space sorts before "j".
  const Case cases[] = {
      {"no content", R"({"description": "x"})", {}, {}},
      {"empty content", R"({"content": {}})", {}, {}},
      {"content not an object", R"({"content": ["application/json"]})", {}, {}},
      {"Swagger 2.0 form", R"({"description": "x", "schema": {"type": "string"}})", {}, {}},
      {"no schema, no error", R"({"content": {"application/json": {"description": "x"}}})", {}, {}},
      {"member not an object", R"({"content": {"application/json": 5}})", {}, {}},
      {"duplicate essence: first key in byte order wins",
       R"({"content": {"application/json; charset=utf-8": {"schema": {}}, "application/json": {"schema": {}}}})",
       {"application/json"},
       {"bad_value content=`application/json; charset=utf-8` duplicates `application/json`"}},
      {"letter case folds into the essence",
       R"({"content": {"application/json": {"schema": {}}, "Application/JSON": {"schema": {}}}})",
       {"application/json"},
       {"bad_value content=`application/json` duplicates `application/json`"}},
      {"unparsable key",
       R"({"content": {"json": {"schema": {}}, " text/plain": {"schema": {}}, "text/csv": {"schema": {}}}})",
       {"text/csv"},
       {"bad_value content= text/plain", "bad_value content=json"}},
      {"most specific first, then key order",
       R"({"content": {"*/*": {"schema": {}}, "application/*": {"schema": {}}, "application/json": {"schema": {}},
                       "*/json": {"schema": {}}, "text/plain": {"schema": {}}}})",
       {"application/json", "text/plain", "*/json", "application/*", "*/*"},
       {}},
      {"a suffix does not count",
       R"({"content": {"*/*+json": {"schema": {}}, "*/*": {"schema": {}}}})",
       {"*/*", "*/*+json"},
       {}},
      {"a schema that does not hydrate",
       R"({"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Gone"}}, "text/xml": {"schema": {}}}})",
       {"text/xml"},
       {"hydration"}},
      {"a schema that does not compile",
       R"({"content": {"application/json": {"schema": {"minLength": "x"}}}})",
       {},
       {"schema"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build(c.response);
    EXPECT_EQ(built.essences, c.essences);
    EXPECT_EQ(built.errors, c.errors);
  }
}

// JSON and XML types are traceable, including "+json" and "x-json". A "+xml" suffix, text other
// than json and xml, wildcards, binary types and "text/html" with parameters are not traceable.
TEST(BuildResponse, UntraceableMediaTypesCountNothing) {
  struct Case {
    const char* key;
    bool traceable;
  };
  const Case cases[] = {
      {"application/json", true},
      {"application/problem+json", true},
      {"text/json", true},
      {"application/xml", true},
      {"text/xml", true},
      {"application/x-json", true},
      {"application/atom+xml", false},
      {"text/plain", false},
      {"*/*", false},
      {"application/octet-stream", false},
      {"text/html; charset=utf-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Each key gets a string schema with "minLength" 1, so the marks can be checked and `""` must
    // fail validation.
    Built built = build(
        (std::string(R"({"content": {")") + c.key + R"(": {"schema": {"type": "string", "minLength": 1}}}})").c_str());
    ASSERT_EQ(built.models.size(), 1u);
    const MediaTypeModel& model = built.models[0];
    if (c.traceable) {
      EXPECT_EQ(dump(model.keyword_map),
                (std::vector<std::string>{"=node:both", "/minLength=kw:both", "/type=kw:both"}));
    } else {
      // An untraceable type marks every entry "unsupported:untraceable_media_type" instead of the
      // usual node and keyword kinds.
      EXPECT_EQ(dump(model.keyword_map), (std::vector<std::string>{"=unsupported:untraceable_media_type",
                                                                   "/minLength=unsupported:untraceable_media_type",
                                                                   "/type=unsupported:untraceable_media_type"}));
    }
    // The schema is compiled either way.
    EXPECT_FALSE(model.validator.is_valid(json("\"\"")));
  }
}

// Under draft 4, "const" and "propertyNames" get no entries, leaving only the root node. Under
// 2020-12 both appear, and the "propertyNames" subschema is marked only "valid".
TEST(BuildResponse, KeywordMaps) {
  struct Case {
    const char* schema;
    jsonschema::Draft draft;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {R"({"type": "string", "pattern": "(?<"})",
       jsonschema::Draft::draft4,
       {"=node:both", "/pattern=unsupported:invalid_pattern", "/type=kw:both"}},
      {R"({"type": "string", "format": "binary"})",
       jsonschema::Draft::draft4,
       {"=node:valid", "/format=kw:valid", "/type=kw:valid"}},
      {R"({"const": 1, "propertyNames": {"type": "string"}})", jsonschema::Draft::draft4, {"=node:both"}},
      {R"({"const": 1, "propertyNames": {"type": "string"}})",
       jsonschema::Draft::draft2020_12,
       {"=node:both", "/const=kw:both", "/propertyNames=node:valid", "/propertyNames/type=kw:valid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Built built =
        build((std::string(R"({"content": {"application/json": {"schema": )") + c.schema + "}}}").c_str(), c.draft);
    ASSERT_EQ(built.models.size(), 1u);
    EXPECT_EQ(dump(built.models[0].keyword_map), c.entries);
  }
}

// Responses keep readOnly properties: `{}` fails the required "id". The keyword map is keyed by
// pointers into the whole root, as the "/components/..." path shows.
TEST(BuildResponse, ReadOnlyPropertiesStay) {
  Built built = build(R"({"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}})");
  ASSERT_EQ(built.models.size(), 1u);
  const MediaTypeModel& model = built.models[0];
  EXPECT_FALSE(model.validator.is_valid(json("{}")));
  EXPECT_TRUE(model.validator.is_valid(json(R"({"id": 1})")));
  EXPECT_EQ(kind_at(model.keyword_map, "/components/schemas/Pet/properties/id/type"), "kw:both");
}

// Status "200" and "4XX" land in `responses` in that order, while "default" goes to
// `default_response` with `has_default` set. Both referenced responses resolve to "Err".
TEST(BuildResponse, OperationAttachesModelsToEachStatus) {
  const JsonValue root = json(R"({"openapi": "3.1.0", "components": {"responses": {"Err": {"description": "e",
      "content": {"application/json": {"schema": {"type": "object"}}}}}}})");
  // The dialect is given directly here instead of being read from the root.
  ReferenceResolver resolver(root, SchemaDialect::openapi31, std::nullopt);
  PathItem item;
  build_operation_openapi3(item, "get", "/p", json(R"({"responses": {
      "200": {"description": "ok", "content": {"application/xml": {"schema": {"type": "array", "xml": {"wrapped": true}}},
                                               "application/json": {"schema": {"type": "array"}}}},
      "4XX": {"$ref": "#/components/responses/Err"},
      "default": {"$ref": "#/components/responses/Err"}}})"),
                           resolver, {});
  const Operation& op = (*item.begin()).operation;
  ASSERT_EQ(op.responses.size(), 2u);
  ASSERT_EQ(op.responses[0].content.size(), 2u);
  // Both XML and JSON are traceable full types, so they tie on rank and fall back to byte order:
  // "application/json" comes before "application/xml".
  EXPECT_EQ(op.responses[0].content[0].media_type.essence(), "application/json");
  EXPECT_EQ(op.responses[0].content[1].media_type.essence(), "application/xml");
  // Prepared: no "xml" in the schema the model keeps.
  EXPECT_EQ(op.responses[0].content[1].schema, json(R"({"type": "array"})"));
  ASSERT_EQ(op.responses[1].content.size(), 1u);
  EXPECT_TRUE(op.has_default);
  ASSERT_EQ(op.default_response.content.size(), 1u);
  EXPECT_EQ(op.default_response.description, "e");
  // The default's schema is "type": "object", so an object passes and an array fails.
  EXPECT_TRUE(op.default_response.content[0].validator.is_valid(json("{}")));
  EXPECT_FALSE(op.default_response.content[0].validator.is_valid(json("[]")));
}

}  // namespace
}  // namespace lumivore::openapi

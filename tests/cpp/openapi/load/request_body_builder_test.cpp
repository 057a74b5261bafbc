// OpenAPI 3 request bodies: one model per content key, marked by the key as written.
#include "openapi/load/request_body_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_pointer.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/operation_builder.h"
#include "testing/model_test_support.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;
using testing::dump;
using testing::kind_at;

// A 3.0.3 root for the cases that use references: "Pet" is an object whose required "id" is
// readOnly, the "Pet" request body points at that schema, "Chain" points at the "Pet" request
// body, and "Text" is a string rather than an object.
const char* const kRoot = R"({"openapi": "3.0.3", "components": {
    "schemas": {"Pet": {"type": "object", "properties": {"id": {"type": "integer", "readOnly": true}},
                        "required": ["id"]}},
    "requestBodies": {"Pet": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
                      "Chain": {"$ref": "#/components/requestBodies/Pet"},
                      "Text": "not an object"}}})";

// Builds one "post" operation at "/p" from the operation text, against a root whose dialect
// `document_dialect` reads from its "openapi" member. A 3.1 root therefore compiles under a
// different draft than a 3.0 root.
Operation build(const char* operation, const char* root_text = kRoot) {
  const JsonValue root = json(root_text);
  ReferenceResolver resolver(root, document_dialect(root), std::nullopt);
  PathItem item;
  build_operation_openapi3(item, "post", "/p", json(operation), resolver, {});
  // Dereferencing `begin()` relies on `build_operation_openapi3` having added an operation to
  // `item`. The operation is moved out because `item` is about to be destroyed.
  return std::move((*item.begin()).operation);
}

// Lists every parameter, query parameters included, as "location:name". A body parameter shows up
// as "body:" followed by its content key, such as "body:application/json".
std::vector<std::string> bodies(const Operation& op) {
  std::vector<std::string> out;
  for (const Parameter& p : op.parameters) {
    out.push_back(std::string(parameter_location_text(p.location())) + ":" + std::string(p.name()));
  }
  return out;
}

// Body parameters come after the declared parameters, one per usable content key, in byte order of
// the keys rather than as written. "Application/JSON" sorts before "application/json", which sorts
// before "text/plain".
TEST(RequestBody, ModelsPerContentKey) {
  struct Case {
    const char* name;
    const char* operation;
    // The expected `bodies()` output for the operation.
    std::vector<std::string> list;
  };
  // A key is dropped when its schema is an unresolvable "$ref" or has the unknown type "text", and
  // its siblings stay. "Chain" yields nothing because its target is itself a "$ref" object, which
  // is not followed again.
  const Case cases[] = {
      {"no content", R"({"requestBody": {"description": "x"}})", {}},
      {"empty content", R"({"requestBody": {"content": {}}})", {}},
      {"content not an object", R"({"requestBody": {"content": []}})", {}},
      {"no schema, no model", R"({"requestBody": {"content": {"application/json": {"example": 1}}}})", {}},
      {"media type not an object", R"({"requestBody": {"content": {"application/json": "x"}}})", {}},
      {"key order, after the other parameters",
       R"({"parameters": [{"name": "q", "in": "query", "schema": {}}],
           "requestBody": {"content": {"text/plain": {"schema": {}}, "application/json": {"schema": {}}}}})",
       {"query:q", "body:application/json", "body:text/plain"}},
      {"keys are not parsed nor folded",
       R"({"requestBody": {"content": {"application/json": {"schema": {}}, "Application/JSON": {"schema": {}}}}})",
       {"body:Application/JSON", "body:application/json"}},
      {"a schema that does not hydrate leaves its key out",
       R"({"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Gone"}},
                                       "text/plain": {"schema": {"type": "string"}}}}})",
       {"body:text/plain"}},
      {"a schema that does not compile leaves its key out",
       R"({"requestBody": {"content": {"application/json": {"schema": {"type": "text"}}}}})",
       {}},
      {"reference", R"({"requestBody": {"$ref": "#/components/requestBodies/Pet"}})", {"body:application/json"}},
      {"missing reference: no body, the rest stays",
       R"({"parameters": [{"name": "q", "in": "query", "schema": {}}],
           "requestBody": {"$ref": "#/components/requestBodies/Gone"}})",
       {"query:q"}},
      {"reference to a non-object", R"({"requestBody": {"$ref": "#/components/requestBodies/Text"}})", {}},
      {"a reference is followed once", R"({"requestBody": {"$ref": "#/components/requestBodies/Chain"}})", {}},
  };
  for (const Case& c : cases) {
    // Names the failing case in any assertion message from this iteration.
    SCOPED_TRACE(c.name);
    Operation op = build(c.operation);
    EXPECT_EQ(bodies(op), c.list);
  }
}

// A body reference that does not resolve costs only the body: the responses are still built, and
// there are no parameters.
TEST(RequestBody, MissingReferenceKeepsResponses) {
  Operation op = build(R"({"requestBody": {"$ref": "#/components/requestBodies/Gone"},
                           "responses": {"200": {"description": "ok"}}})");
  EXPECT_TRUE(op.parameters.empty());
  ASSERT_EQ(op.responses.size(), 1u);
  EXPECT_EQ(op.responses[0].description, "ok");
}

// Keyword maps are dumped as "pointer=kind:mark". JSON marks everything "both". A binary string
// under octet-stream is marked only "valid". Under a text key, the string "type" drops to "valid"
// while "minLength" stays "both". Under a form key, the top-level "type" and the string property
// drop to "valid", but the integer property does not.
TEST(RequestBody, MarksByContentKey) {
  struct Case {
    const char* key;
    const char* schema;
    std::vector<std::string> entries;
  };
  // A binary string schema. It is marked only "valid" under octet-stream.
  const char* const binary = R"({"type": "string", "format": "binary"})";
  const char* const string = R"({"type": "string", "minLength": 1})";
  // A form schema with one integer and one string property, so the two properties can be marked
  // differently.
  const char* const form = R"({"type": "object", "properties": {"n": {"type": "integer"}, "s": {"type": "string"}}})";
  const Case cases[] = {
      {"application/octet-stream", binary, {"=node:valid", "/format=kw:valid", "/type=kw:valid"}},
      {"application/json", string, {"=node:both", "/minLength=kw:both", "/type=kw:both"}},
      {"text/plain", string, {"=node:both", "/minLength=kw:both", "/type=kw:valid"}},
      {"text/plain; charset=utf-8", string, {"=node:both", "/minLength=kw:both", "/type=kw:valid"}},
      {"application/x-www-form-urlencoded",
       form,
       {"=node:both", "/properties=kw:both", "/properties/n=node:both", "/properties/n/type=kw:both",
        "/properties/s=node:valid", "/properties/s/type=kw:valid", "/type=kw:valid"}},
      {"multipart/form-data",
       form,
       {"=node:both", "/properties=kw:both", "/properties/n=node:both", "/properties/n/type=kw:both",
        "/properties/s=node:valid", "/properties/s/type=kw:valid", "/type=kw:valid"}},
      // With parameters the key is no form key: the binary marks only.
      {"application/x-www-form-urlencoded; charset=utf-8",
       form,
       {"=node:both", "/properties=kw:both", "/properties/n=node:both", "/properties/n/type=kw:both",
        "/properties/s=node:both", "/properties/s/type=kw:both", "/type=kw:both"}},
      {"application/json",
       R"({"type": "string", "pattern": "("})",
       {"=node:both", "/pattern=unsupported:invalid_pattern", "/type=kw:both"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.schema);
    // The key and schema are pasted into the JSON text unescaped, so a key containing a quote
    // would break the literal.
    Operation op = build(
        (std::string(R"({"requestBody": {"content": {")") + c.key + R"(": {"schema": )" + c.schema + "}}}}").c_str());
    ASSERT_EQ(op.parameters.size(), 1u);
    const auto& body = std::get<OpenApi3Body>(op.parameters[0].form);
    // `media_type` is the content key exactly as written, parameters included.
    EXPECT_EQ(body.media_type, c.key);
    EXPECT_EQ(dump(body.keyword_map), c.entries);
  }
}

// With a 3.1 root the schema compiles under 2020-12, where "propertyNames" applies, so its "type"
// is marked "valid". The roots here carry only "openapi", which `build` uses to pick the dialect.
TEST(RequestBody, PropertyNamesAreStringsUnder202012) {
  const char* operation =
      R"({"requestBody": {"content": {"application/json": {"schema": {"propertyNames": {"type": "string"}}}}}})";
  Operation op31 = build(operation, R"({"openapi": "3.1.0"})");
  EXPECT_EQ(kind_at(op31.parameters[0].model().keyword_map, "/propertyNames/type"), "kw:valid");
  // Draft 4 has no "propertyNames": no entry at all.
  Operation op30 = build(operation, R"({"openapi": "3.0.0"})");
  EXPECT_EQ(kind_at(op30.parameters[0].model().keyword_map, "/propertyNames/type"), "none");
}

// Every declared property gets hints, even without an "encoding" entry. An explicit non-form style
// leaves explode false. A property with no encoding defaults to form style with explode true. The
// types come from each property's "type".
TEST(RequestBody, FormPropertyHintsFromEncoding) {
  Operation op = build(R"({"requestBody": {"content": {"application/x-www-form-urlencoded": {
      "schema": {"type": "object", "properties": {"ids": {"type": "array"}, "n": {"type": "integer"}}},
      "encoding": {"ids": {"style": "pipeDelimited"}}}}}})");
  const auto& body = std::get<OpenApi3Body>(op.parameters[0].form);
  ASSERT_EQ(body.property_hints.size(), 2u);
  const DecodingHints& ids = body.property_hints.at("ids");
  EXPECT_EQ(ids.style, StyleCode::pipe_delimited);
  EXPECT_FALSE(ids.explode);
  EXPECT_EQ(ids.types.bits, JsonTypeSet::kArray);
  const DecodingHints& n = body.property_hints.at("n");
  EXPECT_EQ(n.style, StyleCode::form);
  EXPECT_TRUE(n.explode);
  EXPECT_EQ(n.types.bits, JsonTypeSet::kInteger);
}

// Unlike responses, request bodies lose readOnly properties: "id" is removed from both
// "properties" and "required", so `{}` validates. The model keeps the whole root, which is why the
// pointer resolves inside `model.schema`.
TEST(RequestBody, ReadOnlyPropertiesAreDropped) {
  Operation op = build(R"({"requestBody": {"$ref": "#/components/requestBodies/Pet"}})");
  const SchemaModel& model = op.parameters[0].model();
  EXPECT_TRUE(model.validator.is_valid(json("{}")));
  EXPECT_EQ(*resolve_pointer(model.schema, "/components/schemas/Pet"), json(R"({"type": "object", "properties": {},
      "required": []})"));
}

}  // namespace
}  // namespace lumivore::openapi

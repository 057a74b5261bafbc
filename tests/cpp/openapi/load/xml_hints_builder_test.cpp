// XML hints: places, types and "xml" settings of a body schema; composed schemas; the work cap; and
// which models collect them.
#include "openapi/load/xml_hints_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "openapi/load/document_loader.h"
#include "openapi/load/operation_builder.h"
#include "testing/hang_guard.h"
#include "testing/json_literal.h"
#include "xml/xml_to_json.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

// Every hint as "path=types[,name=N][,attribute][,wrapped]", in path order.
std::vector<std::string> dump(const XmlHints& hints) {
  // Pairs are sorted by path, so the output does not depend on the order `all()` yields. `types`
  // is printed as its bit value: 64 for object, 4 for integer, 16 for string.
  std::vector<std::pair<std::string, std::string>> sorted;
  for (const auto& [path, hint] : hints.all()) {
    std::string line = path + "=" + std::to_string(hint.types);
    if (hint.name) line += ",name=" + *hint.name;
    if (hint.attribute) line += ",attribute";
    if (hint.wrapped) line += ",wrapped";
    sorted.emplace_back(path, line);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> lines;
  for (auto& [path, line] : sorted) lines.push_back(std::move(line));
  return lines;
}

// Paths join property names with "/", use "[]" for "items" and "*" for "additionalProperties", and
// keep names as written. "a/b" is not escaped.
TEST(XmlHints, Collect) {
  struct Case {
    const char* name;
    const char* schema;
    std::vector<std::string> hints;
  };
  // In "type array", only the exact names "string" (16) and "null" (1) count, giving 17. The
  // number 7 and "String" add nothing. A reference replaces its node's own members, so the sibling
  // "string" is ignored in favour of the target's integer and name.
  const Case cases[] = {
      {"properties, items and settings",
       R"({"type": "object", "properties": {"id": {"type": "integer", "xml": {"attribute": true}},
           "tags": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string", "xml": {"name": "tag"}}}}})",
       {"=64", "id=4,attribute", "tags=32,wrapped", "tags/[]=16,name=tag"}},
      {"type array", R"({"type": ["string", "null", 7, "String"]})", {"=17"}},
      {"unknown type name", R"({"type": "Integer"})", {}},
      {"a property without anything to say", R"({"properties": {"a": {"description": "x"}}})", {}},
      {"additionalProperties and names used as written",
       R"({"additionalProperties": {"type": "number"}, "properties": {"a/b": {"type": "boolean"}}})",
       {"*=8", "a/b=2"}},
      {"additionalProperties true says nothing", R"({"additionalProperties": true})", {}},
      {"reference replaces the node's own members",
       R"({"$ref": "#/$defs/A", "type": "string", "$defs": {"A": {"type": "integer", "xml": {"name": "a"}}}})",
       {"=4,name=a"}},
      {"reference into another document", R"({"$ref": "other.json#/A", "type": "string"})", {}},
      {"non-string reference is an ordinary member", R"({"$ref": 5, "type": "string"})", {"=16"}},
      {"recursion walks the target once more",
       R"({"type": "object", "properties": {"self": {"$ref": "#"}}})",
       {"=64", "self=64"}},
      {"branch types join when the node has none",
       R"({"oneOf": [{"type": "number"}, {"$ref": "#/$defs/S"}], "$defs": {"S": {"type": "string"}}})",
       {"=24", "oneOf/0=8", "oneOf/1=16"}},
      {"own type wins over branches", R"({"type": "object", "anyOf": [{"type": "string"}]})", {"=64", "anyOf/0=16"}},
      {"allOf first, then anyOf",
       R"({"allOf": [{"type": "integer"}], "anyOf": [{"type": "string"}]})",
       {"=4", "allOf/0=4", "anyOf/0=16"}},
      {"a name-only hint takes the branch types",
       R"({"xml": {"name": "r"}, "anyOf": [{"type": "string"}]})",
       {"=16,name=r", "anyOf/0=16"}},
      {"settings of the wrong type say nothing", R"({"xml": {"name": 5, "attribute": "true", "wrapped": 1}})", {}},
      {"tuple items say nothing", R"({"items": [{"type": "string"}]})", {}},
      {"keywords not entered",
       R"({"not": {"type": "string"}, "patternProperties": {"a": {"type": "string"}},
           "$defs": {"x": {"type": "string"}}, "if": {"type": "string"}})",
       {}},
      // Properties declared in composed schemas are also found where the converter looks.
      {"composed properties at the converter's path",
       R"({"allOf": [{"$ref": "#/$defs/Base"}, {"properties": {"extra": {"type": "integer", "xml": {"attribute": true}},
                                                           "tags": {"items": {"type": "boolean"}}}}],
           "$defs": {"Base": {"type": "object", "properties": {"id": {"type": "integer"}}}}})",
       {"=64", "allOf/0=64", "allOf/0/id=4", "allOf/1/extra=4,attribute", "allOf/1/tags/[]=2", "extra=4,attribute",
        "id=4", "tags/[]=2"}},
      {"own properties win over composed ones",
       R"({"properties": {"id": {"type": "string"}}, "allOf": [{"properties": {"id": {"type": "integer"}}}]})",
       {"allOf/0/id=4", "id=16"}},
      {"nested branches reach the converter's path",
       R"({"anyOf": [{"oneOf": [{"properties": {"x": {"anyOf": [{"type": "integer"}, {"type": "null"}]}}}]}]})",
       {"anyOf/0/oneOf/0/x=5", "anyOf/0/oneOf/0/x/anyOf/0=4", "anyOf/0/oneOf/0/x/anyOf/1=1", "x=5"}},
  };
  // "x=5" in the last case is integer 4 plus null 1, joined from its "anyOf" and reached through
  // two levels of branches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(collect_xml_hints(json(c.schema))), c.hints);
  }
  // A boolean schema yields no hints. An array schema does not even get a root entry.
  EXPECT_TRUE(collect_xml_hints(json("true")).empty());
  EXPECT_EQ(collect_xml_hints(json("[]")).find(""), nullptr);
}

// `find` returns a pointer into the map, or nullptr for an unknown path. Copies share the map, so
// a copy returns the same address.
TEST(XmlHints, Lookup) {
  XmlHints hints = collect_xml_hints(json(R"({"properties": {"a": {"type": "string", "xml": {"name": "A"}}}})"));
  const XmlHint* a = hints.find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, std::optional<std::string>("A"));
  EXPECT_EQ(a->types, JsonTypeSet::kString);
  EXPECT_EQ(hints.find("b"), nullptr);
  XmlHints copy = hints;  // shares the map
  EXPECT_EQ(copy.find("a"), a);
}

// A chain of definitions each referring twice to the next has 2^40 paths; the walk stops at its cap.
TEST(XmlHints, WideReferenceGraphsAreCapped) {
  // D0 to D39 each point both "a" and "b" at the next definition, and D40 ends the chain as a
  // string.
  std::string defs;
  for (int i = 0; i < 40; ++i) {
    defs += "\"D" + std::to_string(i) + "\": {\"type\": \"object\", \"properties\": {\"a\": {\"$ref\": \"#/$defs/D" +
            std::to_string(i + 1) + "\"}, \"b\": {\"$ref\": \"#/$defs/D" + std::to_string(i + 1) + "\"}}},";
  }
  defs += "\"D40\": {\"type\": \"string\"}";
  const JsonValue schema = json("{\"$ref\": \"#/$defs/D0\", \"$defs\": {" + defs + "}}");
  const lumivore::testing::HangGuard hang_guard;
  XmlHints hints = collect_xml_hints(schema);
  // The bounds only pin the count near `kMaxXmlHintSteps`: at most twice it, at least a quarter of
  // it.
  EXPECT_LE(hints.size(), 2 * kMaxXmlHintSteps);
  EXPECT_GE(hints.size(), kMaxXmlHintSteps / 4);
  EXPECT_NE(hints.find(""), nullptr);
  // The walk still reaches at least three levels down the "a" chain before the cap stops it.
  EXPECT_NE(hints.find("a/a/a"), nullptr);
}

// Each array level adds one hint, and the innermost `{}` adds none. The 50 levels beyond
// `kMaxXmlHintDepth` are cut off, leaving exactly that many hints.
TEST(XmlHints, DeepNestingIsCapped) {
  std::string schema;
  for (std::size_t i = 0; i < kMaxXmlHintDepth + 50; ++i) schema += R"({"type": "array", "items": )";
  schema += "{}";
  for (std::size_t i = 0; i < kMaxXmlHintDepth + 50; ++i) schema += "}";
  XmlHints hints = collect_xml_hints(json(schema));
  EXPECT_EQ(hints.size(), kMaxXmlHintDepth);
}

// Only "application/xml" and "text/xml" pass, in any letter case and with parameters. "+xml"
// suffixes, a bare "xml", a leading space and wildcards do not pass.
TEST(XmlHints, MediaTypesThatReachTheDecoder) {
  for (const char* yes : {"application/xml", "text/xml", "text/xml; charset=utf-8", "Application/XML"}) {
    EXPECT_TRUE(reaches_xml_decoder(std::string_view(yes))) << yes;
  }
  for (const char* no : {"application/json", "application/atom+xml", "image/svg+xml", "xml", " text/xml", "*/*"}) {
    EXPECT_FALSE(reaches_xml_decoder(std::string_view(no))) << no;
  }
}

const char* const kSchema = R"({"type": "object", "xml": {"name": "Pet"}, "properties": {"id": {"type": "integer"}}})";

TEST(XmlHints, CollectedForModelsThatReachTheDecoder) {
  const JsonValue root = json(R"({"openapi": "3.0.0"})");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, std::nullopt);
  PathItem item;
  // The same schema sits under an XML key and a JSON key, in both the request body and the 200
  // response.
  const std::string content = std::string(R"({"application/xml": {"schema": )") + kSchema +
                              R"(}, "application/json": {"schema": )" + kSchema + "}}";
  build_operation_openapi3(
      item, "post", "/p",
      json(R"({"requestBody": {"content": )" + content + R"(}, "responses": {"200": {"content": )" + content + "}}}"),
      resolver, {});
  const Operation& op = (*item.begin()).operation;
  // In byte order the JSON body comes first and the XML body second. The same holds for the
  // response content checked below.
  ASSERT_EQ(op.parameters.size(), 2u);
  const auto& json_body = std::get<OpenApi3Body>(op.parameters[0].form);
  const auto& xml_body = std::get<OpenApi3Body>(op.parameters[1].form);
  EXPECT_EQ(xml_body.media_type, "application/xml");
  EXPECT_TRUE(json_body.xml_hints.empty());
  // Only the XML model collects hints.
  EXPECT_EQ(dump(xml_body.xml_hints), (std::vector<std::string>{"=64,name=Pet", "id=4"}));
  // The schema the model keeps has lost its "xml"; the hints were taken before.
  EXPECT_EQ(xml_body.schema.find("xml"), nullptr);

  const std::vector<MediaTypeModel>& content_models = op.responses.at(0).content;
  ASSERT_EQ(content_models.size(), 2u);
  EXPECT_TRUE(content_models[0].xml_hints.empty());
  EXPECT_EQ(dump(content_models[1].xml_hints), (std::vector<std::string>{"=64,name=Pet", "id=4"}));
}

// A conforming XML body of a composed schema converts to a value its validator accepts: the
// properties of the "allOf" branches are typed where the converter looks for them.
TEST(XmlHints, ComposedBodiesConvertToConformingValues) {
  // "Pet" is an "allOf" of a referenced "Base" and an inline branch. Its "id" is an XML attribute
  // and its "tags" are wrapped.
  const JsonValue root = json(R"({"openapi": "3.0.0", "components": {"schemas": {
      "Base": {"type": "object", "properties": {"id": {"type": "integer", "xml": {"attribute": true}}}},
      "Pet": {"allOf": [{"$ref": "#/components/schemas/Base"},
                        {"properties": {"tags": {"type": "array", "xml": {"wrapped": true},
                                                 "items": {"type": "boolean"}},
                                        "age": {"type": "number"}}}],
              "xml": {"name": "pet"}}}}})");
  ReferenceResolver resolver(root, SchemaDialect::openapi30, std::nullopt);
  PathItem item;
  build_operation_openapi3(item, "post", "/p", json(R"({"requestBody": {"content": {"application/xml": {
      "schema": {"$ref": "#/components/schemas/Pet"}}}}})"),
                           resolver, {});
  const auto& body = std::get<OpenApi3Body>((*item.begin()).operation.parameters.at(0).form);
  // The hints type "id" as a number from the attribute, "tags" as a boolean array from the
  // wrapper, and "age" as a number. Without the allOf properties at their plain names, these would
  // stay strings.
  xml::XmlConversion converted =
      xml::xml_to_json(body.xml_hints, R"(<pet id="7"><tags><t>true</t><t>false</t></tags><age>2.5</age></pet>)");
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted.value(), json(R"({"id": 7, "tags": [true, false], "age": 2.5})"));
  EXPECT_TRUE(body.validator.is_valid(converted.value()));
}

// A Swagger 2.0 body defaults to "application/json", yet it still collects XML hints. The
// "swagger" dialect path does not filter by media type.
TEST(XmlHints, EverySwaggerBodyCollects) {
  const JsonValue root = json(R"({"swagger": "2.0"})");
  ReferenceResolver resolver(root, SchemaDialect::swagger2, std::nullopt);
  PathItem item;
  build_operation_swagger2(
      item, "post", "/p",
      json(std::string(R"({"parameters": [{"name": "b", "in": "body", "schema": )") + kSchema + "}]}"), resolver, {});
  const auto& body = std::get<Swagger2Body>((*item.begin()).operation.parameters.at(0).form);
  EXPECT_EQ(body.media_type, "application/json");
  EXPECT_EQ(dump(body.xml_hints), (std::vector<std::string>{"=64,name=Pet", "id=4"}));
}

}  // namespace
}  // namespace lumivore::openapi

/*
 * Tests the two in-place schema rewrites, strip_xml_keywords and drop_read_only_from_required, by
 * tables of before and after literals. Expected and actual values are both written with
 * write_json, so the comparison ignores the literals' layout. The last test shows that a JsonValue
 * copy shares nodes with its source: rewriting one copy leaves the other's text unchanged, and a
 * schema that needs no change still shares its node afterwards.
 */
#include "kwtally/schema_preparation.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "test_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using lumivore::testing::json;

// One row: the schema literal before the rewrite and the literal expected after it.
struct Case {
  const char* before;
  const char* after;
};

// Only "xml" members of schema objects go; a property named "xml" stays. Rows list where the walk
// enters: properties, items in object or array form, the applicators, patternProperties,
// definitions and components/schemas, but not components/other. A top-level array has each element
// stripped, nested arrays included, and a string stays as it is.
TEST(SchemaPreparation, StripXmlKeywords) {
  const Case cases[] = {
      {R"({"xml": {"name": "item"}, "properties": {"xml": {"type": "string", "xml": {"attribute": true}}}})",
       R"({"properties": {"xml": {"type": "string"}}})"},
      {R"({"items": [{"xml": {}}, {"type": "string", "xml": {}}]})", R"({"items": [{}, {"type": "string"}]})"},
      {R"({"items": {"xml": {}, "items": {"xml": {}}}})", R"({"items": {"items": {}}})"},
      {R"({"allOf": [{"xml": 1}], "anyOf": [{"not": {"xml": 1}}], "oneOf": [{"if": {"xml": 1}, "then": {"xml": 1},
          "else": {"xml": 1}, "contains": {"xml": 1}, "additionalProperties": {"xml": 1}}]})",
       R"({"allOf": [{}], "anyOf": [{"not": {}}], "oneOf": [{"if": {}, "then": {}, "else": {}, "contains": {},
          "additionalProperties": {}}]})"},
      {R"({"patternProperties": {"^a": {"xml": 1}}, "definitions": {"D": {"xml": 1}},
          "components": {"schemas": {"S": {"xml": 1}}, "other": {"xml": 1}}})",
       R"({"patternProperties": {"^a": {}}, "definitions": {"D": {}},
          "components": {"schemas": {"S": {}}, "other": {"xml": 1}}})"},
      // Not entered: "$defs" and the other keywords not listed.
      {R"({"$defs": {"A": {"xml": 1}}, "prefixItems": [{"xml": 1}], "dependentSchemas": {"a": {"xml": 1}},
          "propertyNames": {"xml": 1}, "unevaluatedProperties": {"xml": 1}, "example": {"xml": 1}})",
       R"({"$defs": {"A": {"xml": 1}}, "prefixItems": [{"xml": 1}], "dependentSchemas": {"a": {"xml": 1}},
          "propertyNames": {"xml": 1}, "unevaluatedProperties": {"xml": 1}, "example": {"xml": 1}})"},
      {R"([{"xml": 1}, [{"xml": 2}]])", R"([{}, [{}]])"},
      {R"("xml")", R"("xml")"},
  };
  for (const Case& c : cases) {
    JsonValue v = json(c.before);
    strip_xml_keywords(v);
    // The expected literal is parsed and written back so both sides share write_json's formatting.
    EXPECT_EQ(write_json(v), write_json(json(c.after))) << c.before;
  }
}

// A property is dropped, with its name removed from "required", only when its schema's "readOnly"
// is the boolean true. Duplicate names all go, while unknown and non-string entries stay in order.
// The walk reaches subschemas, definitions and local reference targets, follows pointers with
// escaped names, stops on a recursive "#" and never enters example, default, enum, const or "x-"
// data.
TEST(SchemaPreparation, DropReadOnlyFromRequired) {
  const Case cases[] = {
      {R"({"type": "object", "properties": {"id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}},
          "required": ["id", "name"]})",
       R"({"type": "object", "properties": {"name": {"type": "string"}}, "required": ["name"]})"},
      // Only the boolean true counts; an emptied "required" stays; other elements keep their order.
      {R"({"properties": {"a": {"readOnly": "true"}, "b": {"readOnly": 1}, "c": {"readOnly": false}}})",
       R"({"properties": {"a": {"readOnly": "true"}, "b": {"readOnly": 1}, "c": {"readOnly": false}}})"},
      {R"({"properties": {"a": {"readOnly": true}}, "required": ["a"]})", R"({"properties": {}, "required": []})"},
      {R"({"properties": {"a": {"readOnly": true}, "b": {}}, "required": ["z", "a", 3, "b", "a"]})",
       R"({"properties": {"b": {}}, "required": ["z", 3, "b"]})"},
      // Schema positions below: applicators, items, definitions.
      {R"({"allOf": [{"properties": {"a": {"readOnly": true}}}], "items": {"properties": {"b": {"readOnly": true}},
          "required": ["b"]}, "$defs": {"D": {"properties": {"c": {"readOnly": true}}}},
          "properties": {"p": {"properties": {"d": {"readOnly": true}}}}})",
       R"({"allOf": [{"properties": {}}], "items": {"properties": {}, "required": []}, "$defs": {"D": {"properties": {}}},
          "properties": {"p": {"properties": {}}}})"},
      // The targets of local references, wherever bundling put them.
      {R"({"$ref": "#/components/schemas/Pet", "components": {"schemas": {"Pet": {"properties": {
          "id": {"readOnly": true}, "name": {}}, "required": ["id", "name"]}}}})",
       R"({"$ref": "#/components/schemas/Pet", "components": {"schemas": {"Pet": {"properties": {
          "name": {}}, "required": ["name"]}}}})"},
      // Below a reference's target, through a name that needs escaping in a pointer.
      {R"({"$ref": "#/$defs/X", "$defs": {"X": {"properties": {"p/q~": {"properties": {"a": {"readOnly": true}}}}}}})",
       R"({"$ref": "#/$defs/X", "$defs": {"X": {"properties": {"p/q~": {"properties": {}}}}}})"},
      // Never into data: examples, defaults, enums and consts keep their objects.
      {R"({"example": {"properties": {"a": {"readOnly": true}}, "required": ["a"]},
          "default": {"properties": {"a": {"readOnly": true}}}, "enum": [{"properties": {"a": {"readOnly": true}}}],
          "const": {"properties": {"a": {"readOnly": true}}}, "x-ext": {"properties": {"a": {"readOnly": true}}}})",
       R"({"example": {"properties": {"a": {"readOnly": true}}, "required": ["a"]},
          "default": {"properties": {"a": {"readOnly": true}}}, "enum": [{"properties": {"a": {"readOnly": true}}}],
          "const": {"properties": {"a": {"readOnly": true}}}, "x-ext": {"properties": {"a": {"readOnly": true}}}})"},
      // A recursive schema ends.
      {R"({"properties": {"child": {"$ref": "#"}, "id": {"readOnly": true}}})",
       R"({"properties": {"child": {"$ref": "#"}}})"},
      {"true", "true"},
  };
  // Each row gets only this rewrite, so the "xml" members in the rows are left in place.
  for (const Case& c : cases) {
    JsonValue v = json(c.before);
    drop_read_only_from_required(v);
    EXPECT_EQ(write_json(v), write_json(json(c.after))) << c.before;
  }
}

TEST(SchemaPreparation, OtherCopiesStayUnchanged) {
  // Copies share nodes: preparing one copy must not show through another.
  JsonValue document = json(R"({"properties": {"id": {"readOnly": true, "xml": {"name": "i"}}, "n": {}},
      "required": ["id"], "xml": {"name": "doc"}})");
  // The source's text is captured before any copy is touched, to compare against afterwards.
  const std::string original = write_json(document);
  // Copying shares nodes, so a rewrite that wrote into a shared node would show up in document.
  JsonValue schema = document;
  strip_xml_keywords(schema);
  drop_read_only_from_required(schema);
  EXPECT_EQ(write_json(document), original);
  // Both rewrites applied: the "xml" members and the read-only "id" are gone, and the emptied
  // "required" array stays.
  EXPECT_EQ(write_json(schema), R"({"properties":{"n":{}},"required":[]})");
  // A schema that needs no change keeps sharing its node.
  JsonValue plain = json(R"({"type": "object", "properties": {"a": {"type": "string"}}})");
  JsonValue copy = plain;
  strip_xml_keywords(copy);
  drop_read_only_from_required(copy);
  // No rewrite touched this schema, so its root still shares the source's node.
  EXPECT_TRUE(copy.same_node(plain));
}

}  // namespace
}  // namespace lumivore::kwtally

#include "kwtally/type_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwtally/keyword_map_builder.h"
#include "test_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;

using lumivore::testing::json;
using testing::dump;
using Lines = std::vector<std::string>;

Lines string_marks(const char* schema) {
  JsonValue s = json(schema);
  KeywordMap map;
  mark_string_type_keywords(s, s, map, "");
  return dump(map);
}

Lines everywhere_marks(const char* schema, Draft draft = Draft::draft2020_12) {
  KeywordMap map;
  mark_string_types_everywhere(json(schema), map, draft);
  return dump(map);
}

TEST(TypeMarks, BinarySchemas) {
  struct Case {
    const char* schema;
    bool binary;
  };
  const Case cases[] = {
      {R"({"type": "string", "format": "binary", "description": "file"})", true},
      {R"({"type": "string", "format": "binary", "x-x": 1})", true},
      {R"({"type": "string", "format": "binary", "maxLength": 10})", false},
      {R"({"type": "string", "format": "byte"})", false},
      {R"({"format": "binary"})", false},
      {R"({"type": ["string"], "format": "binary"})", false},
      {"{}", false},
      {"true", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_binary_schema(json(c.schema)), c.binary) << c.schema;

  KeywordMap map;
  map.add_keyword_entry("", KeywordKind::schema_node(ExpectedOutcomes::invalid_only));
  map.add_keyword_entry("/type", KeywordKind::keyword(ExpectedOutcomes::both));
  map.count(1, EvaluationOutcome::valid);
  EXPECT_TRUE(mark_binary_type_and_format(json(R"({"type": "string", "format": "binary"})"), map));
  EXPECT_EQ(dump(map), (Lines{"=node:valid", "/format=kw:valid", "/type=kw:valid"}));
  EXPECT_EQ(map.find("/type")->valid, 0u);
  EXPECT_FALSE(mark_binary_type_and_format(json(R"({"type": "string", "format": "byte"})"), map));
}

TEST(TypeMarks, StringTypeKeywords) {
  struct Case {
    const char* schema;
    Lines expected;
  };
  const Case cases[] = {
      {R"({"type": ["string", "null"], "title": "t"})", {"=node:valid", "/type=kw:valid"}},
      {R"({"type": "string", "minLength": 2})", {"/type=kw:valid"}},
      {R"({"type": "integer"})", {}},
      {R"({"anyOf": [{"type": "integer"}, {"type": "string", "pattern": "^a"}]})",
       {"=node:valid", "/anyOf=kw:valid", "/anyOf/1/type=kw:valid"}},
      {R"({"oneOf": [true, {"type": "integer"}], "maxLength": 2})", {"/oneOf=kw:valid"}},
      {R"({"anyOf": [{"description": "any"}], "oneOf": [{"type": "boolean"}]})", {"/anyOf=kw:valid"}},
      {R"({"anyOf": []})", {}},
      {R"({"items": {"type": "string"}, "allOf": [{"type": "string", "format": "date"}]})",
       {"/allOf/0/type=kw:valid", "/items=node:valid", "/items/type=kw:valid"}},
      // A reference: the target is marked where it stands, then the "$ref" when the target is a
      // plain string node; the other keys of the referring object are not examined.
      {R"({"$ref": "#/$defs/S", "type": "string", "$defs": {"S": {"type": "string"}}})",
       {"/$defs/S=node:valid", "/$defs/S/type=kw:valid", "/$ref=kw:valid"}},
      {R"({"$ref": "#/$defs/S", "$defs": {"S": {"type": "string", "minLength": 1}}})", {"/$defs/S/type=kw:valid"}},
      // Unresolvable references (percent-escaped, other documents) are not followed.
      {R"({"$ref": "#/$defs/caf%C3%A9", "$defs": {"café": {"type": "string"}}})", {}},
      {R"({"$ref": "other.json#/S"})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(string_marks(c.schema), c.expected) << c.schema;
}

TEST(TypeMarks, RecursiveSchemasTerminate) {
  // A recursive "items" type, and an "anyOf" through two definitions referring to each other.
  EXPECT_EQ(string_marks(R"({"type": ["array", "string"], "items": {"$ref": "#"}})"), (Lines{"/type=kw:valid"}));
  EXPECT_EQ(string_marks(R"({"$ref": "#/$defs/A", "$defs": {"A": {"anyOf": [{"type": "string"}, {"$ref": "#/$defs/B"}]},
                                                            "B": {"items": {"$ref": "#/$defs/A"}}}})"),
            (Lines{"/$defs/A=node:valid", "/$defs/A/anyOf=kw:valid", "/$defs/A/anyOf/0=node:valid",
                   "/$defs/A/anyOf/0/type=kw:valid", "/$defs/B/items/$ref=kw:valid", "/$ref=kw:valid"}));
  // Many paths to one definition: marked once, each reference still gets its own mark.
  EXPECT_EQ(
      string_marks(R"({"allOf": [{"$ref": "#/$defs/S"}, {"$ref": "#/$defs/S"}], "$defs": {"S": {"type": "string"}}})"),
      (Lines{"/$defs/S=node:valid", "/$defs/S/type=kw:valid", "/allOf/0/$ref=kw:valid", "/allOf/1/$ref=kw:valid"}));
  EXPECT_EQ(everywhere_marks(R"({"properties": {"self": {"$ref": "#"}}, "items": {"$ref": "#/items"}})"), Lines{});
}

TEST(TypeMarks, StringTypesEverywhere) {
  // Property names are strings: "propertyNames" subschemas are marked; a top-level "type" is not.
  EXPECT_EQ(everywhere_marks(R"({"type": "string", "properties": {"m": {"propertyNames": {"type": "string"}}}})"),
            (Lines{"/properties/m/propertyNames=node:valid", "/properties/m/propertyNames/type=kw:valid"}));
  // Reached through references, patterns, additionalProperties, items and the applicators, with names
  // escaped as the builder escapes them.
  EXPECT_EQ(everywhere_marks(R"({"$ref": "#/$defs/R", "$defs": {"R": {
          "patternProperties": {"^a/b~": {"propertyNames": {"type": "string"}}},
          "additionalProperties": {"items": {"anyOf": [{"propertyNames": {"maxLength": 3, "type": "string"}}]}},
          "oneOf": [{"allOf": [{"propertyNames": true}]}]}}})"),
            (Lines{"/$defs/R/additionalProperties/items/anyOf/0/propertyNames/type=kw:valid",
                   "/$defs/R/patternProperties/^a~1b~0/propertyNames=node:valid",
                   "/$defs/R/patternProperties/^a~1b~0/propertyNames/type=kw:valid"}));
  // Draft 4 never evaluates "propertyNames": no marks that nothing could reach.
  EXPECT_EQ(everywhere_marks(R"({"properties": {"m": {"propertyNames": {"type": "string"}}}})", Draft::draft4),
            Lines{});

  // The marks land on the builder's keys and win over what the builder would decide.
  JsonValue schema = json(R"({"properties": {"a/b": {"propertyNames": {"type": "string"}}}})");
  KeywordMap map;
  mark_string_types_everywhere(schema, map, Draft::draft2020_12);
  build_keyword_map(schema, Draft::draft2020_12, map);
  EXPECT_EQ(dump(map),
            (Lines{"=node:both", "/properties=kw:both", "/properties/a~1b=node:both",
                   "/properties/a~1b/propertyNames=node:valid", "/properties/a~1b/propertyNames/type=kw:valid"}));
}

}  // namespace
}  // namespace lumivore::kwtally

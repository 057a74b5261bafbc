/*
 * Exercises the schema readers that loading builds on. `effective_schema_type` works out the set
 * of JSON types a schema admits, from "type", "allOf", "anyOf", "oneOf", "enum", "const" and local
 * references, and reports bad type names. `is_numeric_string_schema` decides whether a string
 * schema only holds integers. `parse_style_name`, `form_property_styles` and
 * `form_property_encodings` turn form "properties" and "encoding" into decoding hints and keyword
 * marks, and `is_text_media_type` classifies content types. Type sets appear as bits: null 1,
 * boolean 2, integer 4, number 8, string 16, array 32, object 64, and 127 for all.
 */
#include "openapi/model/schema_inspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_pointer.h"
#include "testing/model_test_support.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;
using testing::dump;
using Lines = std::vector<std::string>;

// "file", a non-array "anyOf" and an empty "allOf" admit everything (127), while an empty "type"
// or "anyOf" admits nothing (0). Own "type" beats the branches. "anyOf" and "oneOf" join: string
// plus integer is 20, array plus null-enum is 33.
TEST(SchemaInspection, EffectiveSchemaType) {
  struct Case {
    const char* schema;
    int bits;  // -1: an error
  };
  // Between "allOf" branches, integer and number meet in nothing (0). A "type" beside "allOf"
  // counts an integer as a number instead, giving 4. "enum" members count by JSON type, so
  // integers give number (8), never integer (4).
  const Case cases[] = {
      {R"({"type": ["integer", "null"]})", 5},
      {R"({"type": ["string", "file"]})", 127},
      {R"({"type": "file"})", 127},
      {R"({"type": []})", 0},
      {R"({"type": "object", "anyOf": [{"type": "string"}]})", 64},
      {R"({"anyOf": [{"type": "string"}, {"type": "integer"}]})", 20},
      {R"({"anyOf": {}})", 127},
      {R"({"anyOf": []})", 0},
      {R"({"oneOf": [{"type": "array"}, {"enum": [null]}]})", 33},
      {R"({"allOf": [{"type": "integer"}, {"type": "number"}]})", 0},
      {R"({"allOf": [{"type": ["integer", "string"]}, {}]})", 20},
      {R"({"allOf": []})", 127},
      {R"({"allOf": 1, "enum": [1, "a"]})", 24},  // a non-array "allOf" falls through to "enum"
      {R"({"enum": [1, 2]})", 8},                 // never 4
      {R"({"enum": [true, {}, []]})", 98},
      {R"({"enum": 3, "const": "x"})", 16},
      {R"({"const": null})", 1},
      {"{}", 127},
      {"true", 127},
      {"false", 127},
      // References inside the node itself.
      {R"({"$ref": "#/definitions/Id", "definitions": {"Id": {"type": "integer"}}})", 4},
      {R"({"$ref": "#/definitions/Id", "definitions": {"Id": {"$ref": "#/x", "x": {"type": "string"}}}})", 16},
      {R"({"$ref": "#/definitions/Id"})", 127},  // a property schema without the definitions
      {R"({"$ref": "#/definitions/Id", "type": "boolean"})", 2},
      {R"({"$ref": "other.json#/Id", "type": "null"})", 1},
      // A self-reference ends: the node's own keywords decide.
      {R"({"$ref": "#", "type": "string"})", 16},
      {R"({"anyOf": [{"$ref": "#"}, {"type": "null"}]})", 127},
      // A branch's reference reads in the root, as the schema it names written in its place: chains
      // and percent-encoded pointers as well.
      {R"({"anyOf": [{"$ref": "#/$defs/S"}, {"type": "null"}], "$defs": {"S": {"type": "string"}}})", 17},
      {R"({"allOf": [{"$ref": "#/$defs/A"}, {}], "$defs": {"A": {"$ref": "#/$defs/N"}, "N": {"type": "integer"}}})", 4},
      {R"({"oneOf": [{"$ref": "#/$defs/A%20B"}], "$defs": {"A B": {"enum": [true]}}})", 2},
      {R"({"anyOf": [{"$ref": "#/$defs/S"}], "$defs": {"S": {"anyOf": [{"$ref": "#/$defs/I"}]}, "I": {"type": "integer"}}})",
       4},
      // "type" beside "allOf": the types both admit (an integer is a number).
      {R"({"type": ["string", "null"], "allOf": [{"$ref": "#/$defs/S"}], "$defs": {"S": {"type": "string"}}})", 16},
      {R"({"type": "integer", "allOf": [{"type": "number"}]})", 4},
      {R"({"type": "number", "allOf": [{"type": ["integer", "null"]}]})", 4},
      {R"({"type": "string", "allOf": [{"type": "integer"}]})", 0},
      // A recursive branch admits every type where it comes back.
      {R"({"anyOf": [{"$ref": "#/$defs/T"}], "$defs": {"T": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/T"}]}}})",
       127},
      {R"({"allOf": [{"$ref": "#/$defs/T"}], "$defs": {"T": {"allOf": [{"type": "null"}, {"$ref": "#/$defs/T"}]}}})",
       1},
  };
  for (const Case& c : cases) {
    TypeSetResult r = effective_schema_type(json(c.schema));
    // A bits value of -1 would expect an error instead of a type set.
    if (c.bits < 0) {
      EXPECT_FALSE(r.ok()) << c.schema;
    } else {
      ASSERT_TRUE(r.ok()) << c.schema;
      EXPECT_EQ(r.value().bits, c.bits) << c.schema;
    }
  }
}

// Branches that name one schema many times (each level names the next one twice) are read once per
// schema, not once per path: forty levels would otherwise take 2^40 readings.
TEST(SchemaInspection, EffectiveSchemaTypeReadsASharedBranchOnce) {
  // Built from L40 upward: each of L39 to L0 names the next level twice in its "anyOf".
  std::string defs = R"("L40": {"type": "integer"})";
  for (int level = 39; level >= 0; --level) {
    const std::string next = "#/$defs/L" + std::to_string(level + 1);
    defs +=
        ", \"L" + std::to_string(level) + R"(": {"anyOf": [{"$ref": ")" + next + R"("}, {"$ref": ")" + next + R"("}]})";
  }
  const JsonValue schema = json(R"({"allOf": [{"$ref": "#/$defs/L0"}], "$defs": {)" + defs + "}}");
  TypeSetResult r = effective_schema_type(schema);
  ASSERT_TRUE(r.ok());
  // Every path ends at L40's "integer", so the join stays integer alone.
  EXPECT_EQ(r.value().bits, JsonTypeSet::kInteger);
}

TEST(SchemaInspection, EffectiveSchemaTypeErrors) {
  struct Case {
    const char* schema;
    SchemaValueError error;
  };
  // Bad names are reported verbatim, the empty name included. Non-string array members are
  // rendered as compact JSON, and the first bad member is reported even when "file" is present. A
  // non-string, non-array "type" is `wrong_type` expecting a string. Errors in branches propagate.
  const Case cases[] = {
      {R"({"type": "Integer"})", SchemaValueError::bad_value("Integer", "type")},
      {R"({"type": ""})", SchemaValueError::bad_value("", "type")},
      {R"({"type": ["string", "bad"]})", SchemaValueError::bad_value("bad", "type")},
      {R"({"type": ["string", {"a": 1}]})", SchemaValueError::bad_value(R"({"a":1})", "type")},
      {R"({"type": [3, "file"]})", SchemaValueError::bad_value("3", "type")},
      {R"({"type": 3})", SchemaValueError::wrong_type("type", JsonTypeSet{JsonTypeSet::kString})},
      {R"({"anyOf": [{"type": "string"}, {"type": "bad"}]})", SchemaValueError::bad_value("bad", "type")},
      {R"({"allOf": [{"type": null}]})", SchemaValueError::wrong_type("type", JsonTypeSet{JsonTypeSet::kString})},
  };
  for (const Case& c : cases) {
    TypeSetResult r = effective_schema_type(json(c.schema));
    ASSERT_FALSE(r.ok()) << c.schema;
    EXPECT_EQ(r.error(), c.error) << c.schema;
  }
}

TEST(SchemaInspection, NumericStringSchema) {
  struct Case {
    const char* schema;
    bool numeric;
  };
  // A pattern decides alone, even when it is unanchored. Otherwise one qualifying "enum" member
  // suffices: a string holding an integer in the 64-bit signed or unsigned range, with an optional
  // sign, or any JSON number.
  const Case cases[] = {
      {R"({"type": "string", "pattern": "^[0-9]+$"})", true},
      {R"({"pattern": "^\\d{4}$"})", true},
      {R"({"pattern": "^\\w+$", "enum": ["1"]})", false},  // the pattern decides alone
      {R"({"enum": ["a", "12"]})", true},
      {R"({"enum": ["-9223372036854775808"]})", true},
      {R"({"enum": ["-9223372036854775809"]})", false},
      {R"({"enum": ["+18446744073709551615"]})", true},
      {R"({"enum": ["18446744073709551616"]})", false},
      {R"({"enum": ["1.5"]})", false},
      {R"({"enum": ["+", "-", "", " 1"]})", false},
      {R"({"enum": [3]})", true},
      {R"({"enum": []})", false},
      {R"({"enum": "12", "const": 1})", true},
      {R"({"const": "7"})", false},
      {R"({"const": 7.5})", true},
      {"{}", false},
      {"true", false},
      {R"({"$ref": "#/definitions/N", "definitions": {"N": {"pattern": "[0-9]"}}})", true},
      {R"({"$ref": "#", "enum": [1]})", true},  // a self-reference ends
  };
  for (const Case& c : cases) EXPECT_EQ(is_numeric_string_schema(json(c.schema)), c.numeric) << c.schema;
}

// Only the four names in exact case parse. "simple", "matrix", "Form" and the empty name all fail
// with `bad_value(name, "style")`.
TEST(SchemaInspection, StyleNames) {
  EXPECT_EQ(parse_style_name("form").value(), StyleCode::form);
  EXPECT_EQ(parse_style_name("spaceDelimited").value(), StyleCode::space_delimited);
  EXPECT_EQ(parse_style_name("pipeDelimited").value(), StyleCode::pipe_delimited);
  EXPECT_EQ(parse_style_name("deepObject").value(), StyleCode::deep_object);
  for (const char* bad : {"", "Form", "deepobject", "simple", "matrix"}) {
    auto r = parse_style_name(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), SchemaValueError::bad_value(bad, "style"));
  }
}

// "b" has an unknown style and "c" a bad type name, so neither gets hints. An encoding member that
// is not an object, or whose "style" is not a string, leaves the defaults: form with explode true.
TEST(SchemaInspection, FormPropertyStyles) {
  JsonValue schema = json(R"({"properties": {
      "a": {"type": "array"}, "b": {"type": "integer"}, "c": {"type": "bad"}, "d": {"pattern": "\\d"},
      "e": {}, "f": {}, "g": {}}})");
  JsonValue encoding = json(R"({"a": {"style": "deepObject"}, "b": {"style": "unknown"},
      "d": {"style": "pipeDelimited", "explode": true}, "e": "not an object", "f": {"explode": false},
      "g": {"style": 3}})");
  FormPropertyHints hints = form_property_styles(schema, &encoding);
  std::vector<std::string> names;
  for (const auto& [name, h] : hints) names.push_back(name);
  // "b" (unknown style) and "c" (bad type) are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "d", "e", "f", "g"}));
  // With an explicit non-form style and no "explode", explode is false. The first field is set
  // only for "d", the property whose "\\d" pattern marks it as a numeric string. Properties with
  // no "type" admit all types.
  EXPECT_EQ(hints.at("a"), (DecodingHints{false, false, StyleCode::deep_object, JsonTypeSet{JsonTypeSet::kArray}}));
  EXPECT_EQ(hints.at("d"), (DecodingHints{true, true, StyleCode::pipe_delimited, JsonTypeSet::all()}));
  EXPECT_EQ(hints.at("e"), (DecodingHints{false, true, StyleCode::form, JsonTypeSet::all()}));
  EXPECT_EQ(hints.at("f"), (DecodingHints{false, false, StyleCode::form, JsonTypeSet::all()}));
  EXPECT_EQ(hints.at("g"), (DecodingHints{false, true, StyleCode::form, JsonTypeSet::all()}));

  // Without encoding: form and explode; no "properties" object: no hints.
  FormPropertyHints plain = form_property_styles(schema, nullptr);
  EXPECT_EQ(plain.at("a"), (DecodingHints{false, true, StyleCode::form, JsonTypeSet{JsonTypeSet::kArray}}));
  // The schema and each property are read after their local references, resolved against the schema.
  FormPropertyHints referenced = form_property_styles(json(R"({"$ref": "#/definitions/F", "definitions": {
      "F": {"properties": {"x": {"$ref": "#/definitions/G"}}}, "G": {"$ref": "#/definitions/H"},
      "H": {"type": "array", "items": {"type": "integer"}}}})"),
                                                      nullptr);
  ASSERT_EQ(referenced.size(), 1u);
  EXPECT_EQ(referenced.at("x"), (DecodingHints{false, true, StyleCode::form, JsonTypeSet{JsonTypeSet::kArray}}));
  // A non-object "properties" and a boolean schema both give no hints.
  EXPECT_TRUE(form_property_styles(json(R"({"properties": []})"), nullptr).empty());
  EXPECT_TRUE(form_property_styles(json("true"), nullptr).empty());
}

TEST(SchemaInspection, FormPropertyEncodings) {
  struct Case {
    const char* schema;
    Lines expected;
  };
  // Property nodes and their "type" are marked "valid" under pointers with names escaped, so "a/b"
  // becomes "a~1b". A referenced schema is marked at its target's path, and a property that is
  // itself a reference gets a "$ref" entry and its target node marked.
  const Case cases[] = {
      {R"({"type": "object", "properties": {"a": {"type": "string"}, "a/b": {"type": ["string", "null"]}}})",
       {"/properties/a=node:valid", "/properties/a/type=kw:valid", "/properties/a~1b=node:valid",
        "/properties/a~1b/type=kw:valid", "/type=kw:valid"}},
      {R"({"$ref": "#/definitions/F", "definitions": {"F": {"type": "object",
          "properties": {"n": {"$ref": "#/definitions/S"}}}, "S": {"type": "string"}}})",
       {"/definitions/F/properties/n/$ref=kw:valid", "/definitions/F/type=kw:valid", "/definitions/S=node:valid",
        "/definitions/S/type=kw:valid"}},
      // A missing target leaves the schema itself, the prefix kept; a non-object target stops.
      {R"({"$ref": "#/nowhere", "type": "object", "properties": {"a": {"type": "string"}}})",
       {"/nowhere/properties/a=node:valid", "/nowhere/properties/a/type=kw:valid", "/nowhere/type=kw:valid"}},
      {R"({"$ref": "#/definitions/F", "definitions": {"F": true}, "type": "object"})", {}},
      {R"({"type": ["object"], "properties": {"i": {"type": "integer"}}})", {}},
      {"[]", {}},
  };
  for (const Case& c : cases) {
    kwtally::KeywordMap map;
    form_property_encodings(json(c.schema), map);
    EXPECT_EQ(dump(map), c.expected) << c.schema;
  }
}

TEST(SchemaInspection, TextMediaTypes) {
  struct Case {
    const char* media_type;
    bool text;
  };
  const Case cases[] = {
      {"text/plain", true},
      {"text/csv", true},
      {"text/html; charset=utf-8", true},
      {"text/xml; charset=utf-8", true},  // the whole text is tested
      {"text/json; charset=utf-8", true},
      {"text/xml", false},
      {"text/json", false},
      {"text/yaml", false},
      {"text/vnd.a+json", false},
      {"text/x.b+xml", false},
      {"text/c+yaml", false},
      {"Text/plain", false},
      {"application/json", false},
      {"text", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_text_media_type(c.media_type), c.text) << c.media_type;
}

}  // namespace
}  // namespace lumivore::openapi

/*
 * Checks build_keyword_map by building a map from a literal schema under a chosen draft and
 * comparing dump's lines, each "pointer=kind:outcome", where the root has the empty pointer. Kinds
 * seen are node for a subschema, kw for a keyword, member for an element inside a keyword's value,
 * and example for "default" and "example". Outcomes are valid, invalid or both, telling which
 * results the entry can produce. Table-driven cases cover keyword recognition, pattern and format
 * analysis, keywords gated by draft, reference resolution and recursion. Separate tests cover
 * entries made before the build, references that stop the build with InternalStop, and very deep
 * nesting.
 */
#include "kwtally/keyword_map_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/internal_stop.h"
#include "test_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;

using lumivore::testing::json;
using testing::dump;
using Lines = std::vector<std::string>;

// Builds into a fresh map, so a case's lines come only from its own schema; cases without an
// explicit draft are read as draft 4.
Lines build(const char* schema, Draft draft = Draft::draft4) {
  KeywordMap map;
  build_keyword_map(json(schema), draft, map);
  return dump(map);
}

// One table row: the schema text, the draft it is read under, and the expected dump lines, which
// every row writes sorted by pointer.
struct Case {
  const char* schema;
  Draft draft;
  Lines expected;
};

// Streams the schema text on mismatch so the failing row can be told apart from the others in its
// table.
void check(const Case& c) { EXPECT_EQ(build(c.schema, c.draft), c.expected) << c.schema; }

TEST(KeywordMapBuilder, Keywords) {
  // kw:valid marks a keyword whose value lets every instance pass, such as "minLength": 0,
  // "minItems": 0.0 or "uniqueItems": false, while kw:both marks one that can go either way. A
  // "type" list naming all seven types drops to kw:valid. "default" and "example" get example
  // entries and are not walked, so the "type" inside "example" adds nothing. Pointer segments
  // escape "/" as ~1 and "~" as ~0, as in "/properties/a~1b".
  const Case cases[] = {
      {R"({"type": "string", "minLength": 0})", Draft::draft4, {"=node:both", "/minLength=kw:valid", "/type=kw:both"}},
      {R"({"type": ["string", "null"]})",
       Draft::draft4,
       {"=node:both", "/type=kw:both", "/type/0=member:valid", "/type/1=member:valid"}},
      {R"({"type": ["integer", "number", "string", "boolean", "null", "array", "object", 7]})",
       Draft::draft4,
       {"=node:both", "/type=kw:valid", "/type/0=member:valid", "/type/1=member:valid", "/type/2=member:valid",
        "/type/3=member:valid", "/type/4=member:valid", "/type/5=member:valid", "/type/6=member:valid",
        "/type/7=member:valid"}},
      {R"({"enum": ["a", "b"], "default": "a"})",
       Draft::draft4,
       {"=node:both", "/default=example", "/enum=kw:both", "/enum/0=member:valid", "/enum/1=member:valid"}},
      {R"({"required": ["a"], "example": {"type": "x"}, "enum": 3})",
       Draft::draft4,
       {"=node:both", "/enum=kw:both", "/example=example", "/required=kw:both", "/required/0=member:both"}},
      {R"({"additionalProperties": false})", Draft::draft4, {"=node:both", "/additionalProperties=node:invalid"}},
      {R"({"additionalProperties": {}})", Draft::draft4, {"=node:valid", "/additionalProperties=kw:valid"}},
      // An always-valid non-empty subschema is walked; its node entry comes first and stands.
      {R"({"additionalProperties": {"description": "d"}})",
       Draft::draft4,
       {"=node:valid", "/additionalProperties=node:valid"}},
      {R"({"additionalProperties": {"type": "integer"}})",
       Draft::draft4,
       {"=node:both", "/additionalProperties=node:both", "/additionalProperties/type=kw:both"}},
      {R"({"not": {}})", Draft::draft4, {"=node:invalid", "/not=kw:invalid"}},
      {R"({"not": true})", Draft::draft4, {"=node:invalid", "/not=kw:invalid"}},
      {R"({"not": {"type": "string"}})", Draft::draft4, {"=node:both", "/not=node:both", "/not/type=kw:both"}},
      {R"({"allOf": [{"type": "string"}]})",
       Draft::draft4,
       {"=node:both", "/allOf=kw:valid", "/allOf/0=node:both", "/allOf/0/type=kw:both"}},
      {R"({"allOf": [{"type": "string"}, {}]})",
       Draft::draft4,
       {"=node:both", "/allOf=kw:both", "/allOf/0=node:both", "/allOf/0/type=kw:both", "/allOf/1=node:valid"}},
      {R"({"anyOf": [{"type": "string"}, true], "oneOf": 1})",
       Draft::draft4,
       {"=node:both", "/anyOf=kw:valid", "/anyOf/0=node:both", "/anyOf/0/type=kw:both", "/anyOf/1=node:valid",
        "/oneOf=kw:both"}},
      {R"({"oneOf": [{}, false]})",
       Draft::draft4,
       {"=node:valid", "/oneOf=kw:both", "/oneOf/0=node:valid", "/oneOf/1=node:invalid"}},
      {R"({"properties": {"a/b": {"type": "string"}, "c~d": {}}})",
       Draft::draft4,
       {"=node:both", "/properties=kw:both", "/properties/a~1b=node:both", "/properties/a~1b/type=kw:both",
        "/properties/c~0d=node:valid"}},
      {R"({"properties": {}, "patternProperties": {"^x": true}})",
       Draft::draft4,
       {"=node:both", "/patternProperties=kw:valid", "/patternProperties/^x=node:valid", "/properties=kw:valid"}},
      {R"({"items": [{"type": "string"}], "uniqueItems": false, "minItems": 0.0, "maxItems": 2})",
       Draft::draft4,
       {"=node:both", "/items=kw:both", "/items/0=node:both", "/items/0/type=kw:both", "/maxItems=kw:both",
        "/minItems=kw:both", "/uniqueItems=kw:valid"}},
      {R"({"items": {"minimum": 1, "exclusiveMinimum": true, "exclusiveMaximum": false}})",
       Draft::draft4,
       {"=node:both", "/items=node:both", "/items/exclusiveMaximum=kw:valid", "/items/exclusiveMinimum=kw:both",
        "/items/minimum=kw:both"}},
      {R"({"nullable": true, "x-nullable": false, "minProperties": 0, "minLength": 1})",
       Draft::draft4,
       {"=node:both", "/minLength=kw:both", "/minProperties=kw:valid", "/nullable=kw:valid", "/x-nullable=kw:both"}},
      {R"({"dependencies": {"a": ["b", "c"], "d": {"required": ["e"]}}})",
       Draft::draft4,
       {"=node:both", "/dependencies=kw:both", "/dependencies/a=member:both", "/dependencies/a/0=member:both",
        "/dependencies/a/1=member:both", "/dependencies/d=node:both", "/dependencies/d/required=kw:both",
        "/dependencies/d/required/0=member:both"}},
      // Keys the builder does not know give nothing and are not walked.
      {R"({"title": "t", "xml": {"name": "n"}, "x-ext": {"type": "string"}, "$defs": {"A": {"type": "string"}},
          "definitions": {"B": {}}, "readOnly": true})",
       Draft::draft4,
       {"=node:both"}},
      {"true", Draft::draft4, {"=node:valid"}},
      {"false", Draft::draft4, {"=node:invalid"}},
  };
  // EXPECT_EQ does not abort, so every row is checked even after one fails.
  for (const Case& c : cases) check(c);
}

TEST(KeywordMapBuilder, PatternsAndFormats) {
  // Patterns that every string matches (".*", "x?") give kw:valid and "a^" gives kw:invalid. An
  // uncompilable pattern or a non-string value stays kw:both. "binary" and "byte" give kw:valid,
  // "date-time" and "int64" give kw:both. A format that is unknown, cased differently or not a
  // string gets no entry at all.
  const Case cases[] = {
      {R"({"pattern": ".*"})", Draft::draft4, {"=node:both", "/pattern=kw:valid"}},
      {R"({"pattern": "x?"})", Draft::draft4, {"=node:both", "/pattern=kw:valid"}},
      {R"({"pattern": "a^"})", Draft::draft4, {"=node:both", "/pattern=kw:invalid"}},
      {R"({"pattern": "^[a-z]+$"})", Draft::draft4, {"=node:both", "/pattern=kw:both"}},
      {R"({"pattern": "["})", Draft::draft4, {"=node:both", "/pattern=kw:both"}},
      {R"({"pattern": 5})", Draft::draft4, {"=node:both", "/pattern=kw:both"}},
      {R"({"format": "binary"})", Draft::draft4, {"=node:both", "/format=kw:valid"}},
      {R"({"format": "byte"})", Draft::draft2020_12, {"=node:both", "/format=kw:valid"}},
      {R"({"format": "date-time"})", Draft::draft4, {"=node:both", "/format=kw:both"}},
      {R"({"format": "int64"})", Draft::draft4, {"=node:both", "/format=kw:both"}},
      // Formats the validator does not check could never be evaluated.
      {R"({"format": "password"})", Draft::draft4, {"=node:both"}},
      {R"({"format": "Date-Time"})", Draft::draft4, {"=node:both"}},
      {R"({"format": 3})", Draft::draft4, {"=node:both"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KeywordMapBuilder, OnlyKeywordsOfTheDraft) {
  // Mixes keywords that only 2020-12 handles with "maxLength", which both drafts handle; under
  // draft 4 only "maxLength" survives. Under 2020-12 "$recursiveRef" still gives nothing, and the
  // never-valid "unevaluatedItems": false becomes node:invalid.
  const char* newer = R"({"const": 1, "if": {"type": "string"}, "then": {}, "else": {}, "prefixItems": [{}],
      "propertyNames": {"maxLength": 3}, "contains": {}, "minContains": 1, "maxContains": 2,
      "dependentRequired": {"a": ["b"]}, "dependentSchemas": {"a": {}}, "unevaluatedItems": false,
      "unevaluatedProperties": false, "$dynamicRef": "#node", "contentEncoding": "base64",
      "contentMediaType": "text/plain", "$recursiveRef": "#", "maxLength": 5})";
  EXPECT_EQ(build(newer, Draft::draft4), (Lines{"=node:both", "/maxLength=kw:both"}));
  EXPECT_EQ(build(newer, Draft::draft2020_12), (Lines{"=node:both",
                                                      "/$dynamicRef=kw:both",
                                                      "/const=kw:both",
                                                      "/contains=node:valid",
                                                      "/contentEncoding=kw:both",
                                                      "/contentMediaType=kw:both",
                                                      "/dependentRequired=kw:both",
                                                      "/dependentRequired/a=member:both",
                                                      "/dependentRequired/a/0=member:both",
                                                      "/dependentSchemas=kw:both",
                                                      "/dependentSchemas/a=node:valid",
                                                      "/else=node:valid",
                                                      "/if=node:both",
                                                      "/if/type=kw:both",
                                                      "/maxContains=kw:both",
                                                      "/maxLength=kw:both",
                                                      "/minContains=kw:both",
                                                      "/prefixItems=kw:both",
                                                      "/prefixItems/0=node:valid",
                                                      "/propertyNames=node:both",
                                                      "/propertyNames/maxLength=kw:both",
                                                      "/then=node:valid",
                                                      "/unevaluatedItems=node:invalid",
                                                      "/unevaluatedProperties=node:invalid"}));
  // "dependencies" and "additionalItems" count only under draft 4. Under 2020-12 the array form of
  // "items" still yields kw:both with a node entry per element.
  const char* older = R"({"dependencies": {"a": ["b"]}, "additionalItems": false, "items": [{}]})";
  EXPECT_EQ(build(older, Draft::draft4), (Lines{"=node:both", "/additionalItems=node:invalid", "/dependencies=kw:both",
                                                "/dependencies/a=member:both", "/dependencies/a/0=member:both",
                                                "/items=kw:both", "/items/0=node:valid"}));
  EXPECT_EQ(build(older, Draft::draft2020_12), (Lines{"=node:both", "/items=kw:both", "/items/0=node:valid"}));
}

TEST(KeywordMapBuilder, References) {
  // Targets are keyed where they stand, not under the "$ref" key. "$defs" gives entries only when
  // a reference reaches it, since an unreferenced "$defs" adds nothing in the Keywords table. A
  // "$ref" whose value is not a string (7) stays kw:both with nothing resolved. The recursive rows
  // must terminate: the root referenced from "/properties/child", and A and B referring to each
  // other, each appear once.
  const Case cases[] = {
      // Under draft 4 a "$ref" hides its siblings; under 2020-12 it does not.
      {R"({"$ref": "#/$defs/A", "maxLength": 3, "$defs": {"A": {"type": "string"}}})",
       Draft::draft4,
       {"=node:both", "/$defs/A=node:both", "/$defs/A/type=kw:both", "/$ref=kw:both"}},
      {R"({"$ref": "#/$defs/A", "maxLength": 3, "$defs": {"A": {"type": "string"}}})",
       Draft::draft2020_12,
       {"=node:both", "/$defs/A=node:both", "/$defs/A/type=kw:both", "/$ref=kw:both", "/maxLength=kw:both"}},
      // Two references to one target: one walk of the target, one "$ref" entry per referring object.
      {R"({"properties": {"a": {"$ref": "#/definitions/A"}, "b": {"$ref": "#/definitions/A"}},
          "definitions": {"A": {"type": "integer"}}})",
       Draft::draft4,
       {"=node:both", "/definitions/A=node:both", "/definitions/A/type=kw:both", "/properties=kw:both",
        "/properties/a=node:both", "/properties/a/$ref=kw:both", "/properties/b=node:both",
        "/properties/b/$ref=kw:both"}},
      // The flag follows the reference: always-valid and never-valid targets.
      {R"({"properties": {"a": {"$ref": "#/$defs/Any"}, "n": {"$ref": "#/$defs/None"}},
          "$defs": {"Any": {"description": "d"}, "None": false}})",
       Draft::draft4,
       {"=node:both", "/$defs/Any=node:valid", "/$defs/None=node:invalid", "/properties=kw:both",
        "/properties/a=node:both", "/properties/a/$ref=kw:valid", "/properties/n=node:both",
        "/properties/n/$ref=kw:invalid"}},
      // Percent-decoded pointers; keys name the target where it stands.
      {R"({"$ref": "##/$defs/caf%C3%A9", "$defs": {"café": {"minimum": 1}}})",
       Draft::draft4,
       {"=node:both", "/$defs/café=node:both", "/$defs/café/minimum=kw:both", "/$ref=kw:both"}},
      {R"({"$ref": 7})", Draft::draft4, {"=node:both", "/$ref=kw:both"}},
      // Recursion: a reference to the root, and two definitions referring to each other.
      {R"({"type": "object", "properties": {"child": {"$ref": "#"}}})",
       Draft::draft4,
       {"=node:both", "/properties=kw:both", "/properties/child=node:both", "/properties/child/$ref=kw:both",
        "/type=kw:both"}},
      {R"({"$ref": "#/$defs/A", "$defs": {"A": {"items": {"$ref": "#/$defs/B"}}, "B": {"anyOf": [{"$ref": "#/$defs/A"}]}}})",
       Draft::draft4,
       {"=node:both", "/$defs/A=node:both", "/$defs/A/items=node:both", "/$defs/A/items/$ref=kw:both",
        "/$defs/B=node:both", "/$defs/B/anyOf=kw:both", "/$defs/B/anyOf/0=node:both", "/$defs/B/anyOf/0/$ref=kw:both",
        "/$ref=kw:both"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KeywordMapBuilder, MarksMadeBeforeTheWalkWin) {
  // An entry inserted before the build keeps its outcome: "/type" stays kw:valid although "type":
  // "string" alone gives kw:both, while the untouched "maxLength" is analysed as usual.
  KeywordMap map;
  map.insert_keyword_entry("/type", KeywordKind::keyword(ExpectedOutcomes::valid_only));
  build_keyword_map(json(R"({"type": "string", "maxLength": 3})"), Draft::draft4, map);
  EXPECT_EQ(dump(map), (Lines{"=node:both", "/maxLength=kw:both", "/type=kw:valid"}));
}

TEST(KeywordMapBuilder, UnresolvableReferencesStop) {
  struct Failure {
    const char* schema;
    const char* message;
  };
  // Fragment references report the decoded pointer without the "#", as "/$defs/{x}" from
  // "%7Bx%7D", while a non-local reference reports the whole reference text. A bad percent escape
  // stops with a decoding message instead. The reference nested under "items" shows the stop is
  // raised wherever the reference sits.
  const Failure cases[] = {
      {R"({"$ref": "#/missing"})", "Failed to resolve /missing"},
      {R"({"$ref": "#Pet"})", "Failed to resolve Pet"},
      {R"({"$ref": "common.json#/Pet"})", "Failed to resolve common.json#/Pet"},
      {R"({"items": {"$ref": "#/$defs/%7Bx%7D"}, "$defs": {}})", "Failed to resolve /$defs/{x}"},
      {R"({"$ref": "#/$defs/%FF"})", "Invalid percent encoding: invalid UTF-8 sequence at byte 7"},
  };
  // ADD_FAILURE runs only if the build returns normally; only InternalStop is caught, so any other
  // exception escapes to gtest and fails the test.
  for (const Failure& c : cases) {
    KeywordMap map;
    try {
      build_keyword_map(json(c.schema), Draft::draft2020_12, map);
      ADD_FAILURE() << "no stop for " << c.schema;
    } catch (const InternalStop& stop) {
      EXPECT_EQ(std::string(stop.what()), c.message);
    }
  }
}

TEST(KeywordMapBuilder, DeepNesting) {
  // Nesting beyond the analysis depth cap: the walk (an explicit stack) still reaches every level.
  JsonValue schema = JsonValue::object({{"type", JsonValue::string("string")}});
  // Each pass wraps the previous schema in a new object with a single "not", giving 3000 object
  // levels above the innermost {"type": "string"}.
  for (int i = 0; i < 3000; ++i) schema = JsonValue::object({{"not", schema}});
  KeywordMap map;
  build_keyword_map(schema, Draft::draft4, map);
  // A "not" keyword shares its key with its subschema's node entry, as the Keywords rows show. So
  // the expected size is 3001 node entries (the root, the 2999 levels below it and the innermost
  // object) plus one "type" entry, giving 3002.
  EXPECT_EQ(map.size(), 3002u);
}

}  // namespace
}  // namespace lumivore::kwtally

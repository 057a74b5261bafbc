/*
 * Tests the schema predicates used by the tally: which keywords are annotations, when a schema
 * accepts or rejects every instance, and when a list of typed branches covers every JSON type.
 * Each test is a table of JSON literals with expected answers, printed on failure. The
 * reference-following variant takes the root document and a SchemaSet chain seeded with the schema
 * tested, and must hand the chain back with only that one entry. The last test builds deeply
 * nested and fanning-out schemas, where visiting every path would take 2^200 or 2^60 steps, and
 * expects answers at once.
 */
#include "kwtally/schema_analysis.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_pointer.h"
#include "test_support.h"
#include "testing/hang_guard.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using lumivore::testing::json;

// One table row: schema literal text and the predicate's expected answer.
struct Case {
  const char* schema;
  bool expected;
};

// Matching is exact and case-sensitive: "x-" alone counts but "X-tag" does not, "$id" counts but
// Draft 4's "id" does not, and the empty key is no annotation.
TEST(SchemaAnalysis, AnnotationKeywords) {
  for (const char* key :
       {"x-", "x-tag", "$id", "title", "$defs", "example", "default", "$schema", "$anchor", "$comment", "examples",
        "readOnly", "writeOnly", "deprecated", "description", "definitions", "$vocabulary"}) {
    EXPECT_TRUE(is_annotation_keyword(key)) << key;
  }
  for (const char* key : {"x", "xml", "nullable", "format", "X-tag", "id", "$ref", "type", ""}) {
    EXPECT_FALSE(is_annotation_keyword(key)) << key;
  }
}

// Rows show the rules: "nullable": true alone accepts all, and a present "nullable" outweighs
// "x-nullable"; anyOf needs one always-valid branch and no sibling constraint; an empty allOf
// accepts all; oneOf needs exactly one always-valid branch with every other never valid, so an
// empty oneOf or two "{}" branches fail.
TEST(SchemaAnalysis, IsAlwaysValid) {
  const Case cases[] = {
      {"{}", true},
      {"true", true},
      {"false", false},
      {"1", false},
      {R"({"description": "x", "x-tag": 1})", true},
      {R"({"nullable": true})", true},
      {R"({"x-nullable": true, "title": "t"})", true},
      {R"({"nullable": true, "type": "string"})", false},
      {R"({"nullable": false})", false},
      {R"({"nullable": false, "x-nullable": true})", false},  // "nullable" present decides
      {R"({"x-nullable": false})", true},                     // an "x-" key is an annotation
      {R"({"additionalProperties": {}})", true},
      {R"({"additionalProperties": false})", false},
      {R"({"items": true, "unevaluatedItems": {"title": "t"}})", true},
      {R"({"properties": {}})", true},
      {R"({"properties": {"a": {}}})", false},
      {R"({"anyOf": [{"type": "string"}, {}]})", true},
      {R"({"anyOf": [{"type": "string"}, {"type": "integer"}]})", false},
      {R"({"anyOf": [{}], "type": "string"})", false},
      {R"({"allOf": [{}, true]})", true},
      {R"({"allOf": []})", true},
      {R"({"allOf": [{}, {"minimum": 1}]})", false},
      {R"({"oneOf": [{}, false]})", true},
      {R"({"oneOf": [{}, {"not": {}}, {"enum": []}]})", true},
      {R"({"oneOf": [{}, {}]})", false},
      {R"({"oneOf": [{}, {"type": "string"}]})", false},
      {R"({"oneOf": []})", false},
      {R"({"not": false, "title": "t"})", true},
      {R"({"not": false, "type": "string"})", false},
      {R"({"not": {"enum": []}})", true},  // a vacuous "not"
      {R"({"$ref": "#/a"})", false},       // the plain test does not follow references
  };
  // The schema text is streamed into the failure message so a failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(is_always_valid(json(c.schema)), c.expected) << c.schema;
}

TEST(SchemaAnalysis, TypesCoverAll) {
  // Parses a JSON array literal and passes its elements as the branch list.
  auto cover = [](const char* list) { return types_cover_all(json(list).elements()); };
  // All seven JSON type names, each on a branch with only annotations beside its type, cover
  // everything.
  EXPECT_TRUE(cover(R"([{"type": "null"}, {"type": "boolean"}, {"type": "integer"}, {"type": "number"},
                        {"type": "string"}, {"type": "array"}, {"type": "object", "title": "o"}])"));
  // Without an "integer" branch the cover fails, so "number" is not taken to stand for integers
  // here.
  EXPECT_FALSE(cover(R"([{"type": "null"}, {"type": "boolean"}, {"type": "number"},
                         {"type": "string"}, {"type": "array"}, {"type": "object"}])"));
  // A branch with a constraint besides its type adds nothing.
  EXPECT_FALSE(cover(R"([{"type": "null"}, {"type": "boolean"}, {"type": "integer"}, {"type": "number"},
                         {"type": "string", "minLength": 1}, {"type": "array"}, {"type": "object"}])"));
  // No branches cover nothing.
  EXPECT_FALSE(cover("[]"));
  // The anyOf rule of is_always_valid uses it.
  EXPECT_TRUE(is_always_valid(json(R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "integer"},
      {"type": "number"}, {"type": "string"}, {"type": "array"}, {"type": "object", "properties": {}}]})")));
}

// Rows show an enum or const is never valid when none of its values fits "type", with 1.0 counted
// as an integer; an unknown type name excludes nothing, while an empty type list excludes
// everything.
TEST(SchemaAnalysis, IsNeverValid) {
  const Case cases[] = {
      {"false", true},
      {"true", false},
      {"{}", false},
      {R"({"not": {}})", true},
      {R"({"not": true, "title": "t"})", true},
      {R"({"not": {}, "minimum": 1})", false},
      {R"({"enum": []})", true},
      {R"({"enum": ["a", 1], "type": "boolean"})", true},
      {R"({"enum": ["a", 1], "type": ["boolean", "null"]})", true},
      {R"({"enum": [1.0], "type": "integer"})", false},  // 1.0 is integral
      {R"({"enum": [1.5], "type": "integer"})", true},
      {R"({"enum": [1.5], "type": "number"})", false},
      {R"({"enum": ["a"], "type": "unknown"})", false},
      {R"({"enum": ["a"], "type": []})", true},
      {R"({"const": 1, "type": "string"})", true},
      {R"({"const": 1, "type": "integer"})", false},
      {R"({"const": null, "type": ["null"]})", false},
      {R"({"const": 1})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_never_valid(json(c.schema)), c.expected) << c.schema;
}

TEST(SchemaAnalysis, IsAlwaysValidWithRefs) {
  struct RefCase {
    const char* root;
    const char* pointer;  // the schema tested, inside the root
    bool expected;
  };
  // A reference beside only annotations is as valid as its target, followed through chains like A
  // to B; a cycle, a missing target, a non-string "$ref" or a constraint beside it gives false.
  const RefCase cases[] = {
      {R"({"$ref": "#/$defs/A", "$defs": {"A": {}}})", "/$defs/A", true},
      {R"({"s": {"$ref": "#/$defs/A"}, "$defs": {"A": {}}})", "/s", true},
      {R"({"s": {"$ref": "#/$defs/A", "x-note": 1, "title": "t"}, "$defs": {"A": {"$ref": "#/$defs/B"}, "B": true}})",
       "/s", true},
      // A cycle, a missing target, a constraint beside the reference.
      {R"({"s": {"$ref": "#/$defs/A"}, "$defs": {"A": {"$ref": "#/$defs/A"}}})", "/s", false},
      {R"({"s": {"$ref": "#/missing"}})", "/s", false},
      {R"({"s": {"$ref": "#/$defs/A", "type": "string"}, "$defs": {"A": {}}})", "/s", false},
      {R"({"s": {"$ref": "#/$defs/A", "items": {}}, "$defs": {"A": {}}})", "/s", false},
      {R"({"s": {"$ref": "#/$defs/A", "x-nullable": false}, "$defs": {"A": {}}})", "/s", true},
      {R"({"s": {"$ref": 5}})", "/s", false},
      // Percent-decoded; an invalid decoding is no target.
      {R"({"s": {"$ref": "#/$defs/caf%C3%A9"}, "$defs": {"café": {}}})", "/s", true},
      {R"({"s": {"$ref": "#/$defs/%FF"}, "$defs": {}})", "/s", false},
      // Subschema tests follow references too.
      {R"({"s": {"anyOf": [{"$ref": "#/$defs/A"}], "items": {"$ref": "#/$defs/A"}}, "$defs": {"A": {}}})", "/s", true},
  };
  for (const RefCase& c : cases) {
    JsonValue root = json(c.root);
    // A null result means the pointer names nothing; ASSERT ends the test instead of dereferencing
    // it.
    const JsonValue* s = resolve_pointer(root, c.pointer);
    ASSERT_NE(s, nullptr) << c.root;
    // The chain holds the schemas on the current reference path, starting with the one under test.
    SchemaSet chain{s};
    EXPECT_EQ(is_always_valid_with_refs(*s, root, chain), c.expected) << c.root;
    EXPECT_EQ(chain.size(), 1u);  // left as given
  }
}

// Schemas built to make naive recursion exponential must still be answered at once.
TEST(SchemaAnalysis, NoExponentialWork) {
  // Each level's subschema is asked twice: as an anyOf branch, and through the type-cover rule.
  JsonValue nested = json("{}");
  for (int i = 0; i < 200; ++i) {
    // The branch's only constraint beside "type" is "items", which holds the previous level.
    JsonValue branch = JsonValue::object({{"type", JsonValue::string("array")}, {"items", nested}});
    // "minimum" beside the anyOf stops any level from being always valid, so both predicates must
    // return false after walking all 200 levels.
    nested = JsonValue::object({{"anyOf", JsonValue::array({branch})}, {"minimum", JsonValue::integer(1)}});
  }
  // References fanning out: every definition refers twice to the next one.
  std::vector<JsonMember> defs;
  // D0 through D59 each hold an anyOf of two identical references to the next definition, so D0
  // reaches D60 by 2^60 distinct paths.
  for (int i = 0; i < 60; ++i) {
    std::string next = "#/$defs/D" + std::to_string(i + 1);
    JsonValue ref = JsonValue::object({{"$ref", JsonValue::string(next)}});
    defs.push_back({"D" + std::to_string(i), JsonValue::object({{"anyOf", JsonValue::array({ref, ref})}})});
  }
  // D60 restricts to strings, so nothing in the chain is always valid and the expected answer is
  // false.
  defs.push_back({"D60", JsonValue::object({{"type", JsonValue::string("string")}})});
  JsonValue root = JsonValue::object({{"$defs", JsonValue::object(defs)}});

  // Declared before the three calls so it spans all of them.
  const lumivore::testing::HangGuard hang_guard;
  EXPECT_FALSE(is_always_valid(nested));
  EXPECT_FALSE(is_never_valid(nested));
  const JsonValue* d0 = resolve_pointer(root, "/$defs/D0");
  SchemaSet chain{d0};
  // The chain is seeded with D0, the schema being asked about.
  EXPECT_FALSE(is_always_valid_with_refs(*d0, root, chain));
}

}  // namespace
}  // namespace lumivore::kwtally

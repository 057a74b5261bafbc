/*
 * Tests that render_annotated_schema turns a JSON schema into pretty-printed lines, each paired
 * with the KeywordMap entry found under that line's JSON pointer and with the schema keyword the
 * line belongs to. Maps are either built by hand with insert_keyword_entry or filled by
 * build_keyword_map for a given draft. The render helper flattens the lines to "text | kind"
 * strings so a whole output compares in one assertion. The cases pin which keys are dropped
 * (titles, descriptions, examples, defaults, the discriminator keyword and extension keys other
 * than "x-nullable"), that kept keys are sorted at each level, how commas and pointer segments
 * come out, and when a line's text is constant storage rather than a copy.
 */
#include "reports/html/annotated_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwtally/keyword_map_builder.h"
#include "kwtally/test_support.h"
#include "testing/json_literal.h"

namespace lumivore::reports {
namespace {

using kwtally::build_keyword_map;
using kwtally::EvaluationOutcome;
using kwtally::ExpectedOutcomes;
using kwtally::KeywordKind;
using kwtally::KeywordMap;

using jsonschema::Draft;

using kwtally::testing::kind_text;
using lumivore::testing::json;

// Each kept line as "text | pointer-kind" ("-" for no entry).
std::vector<std::string> render(const JsonValue& schema, const KeywordMap& map) {
  std::vector<std::string> out;
  // Range-for keeps the returned vector alive for the whole loop, so each line's text() is copied
  // into out while its storage still exists.
  for (const AnnotatedLine& line : render_annotated_schema(schema, map)) {
    out.push_back(std::string(line.text()) + " | " + (line.entry ? kind_text(line.entry->kind) : "-"));
  }
  return out;
}

// Builds a map with one entry per pointer, in the given order, so each test states exactly which
// pointers have entries; pointers left out render as "-".
KeywordMap map_of(std::initializer_list<std::pair<const char*, KeywordKind>> entries) {
  KeywordMap map;
  for (const auto& [key, kind] : entries) map.insert_keyword_entry(key, kind);
  return map;
}

// Two kinds reused across cases: kNode for a pointer that is itself a schema, kKw for a keyword;
// kind_text prints them as "node:both" and "kw:both".
constexpr KeywordKind kNode = KeywordKind::schema_node(ExpectedOutcomes::both);
constexpr KeywordKind kKw = KeywordKind::keyword(ExpectedOutcomes::both);

TEST(AnnotatedSchema, MemberLinesAndBracketsCarryTheirPointersEntries) {
  // The map holds the root schema and its "type" keyword; one member gives three lines, so each
  // brace and the member line are checked on their own.
  KeywordMap map = map_of({{"", kNode}, {"/type", kKw}});
  // Three valid outcomes counted on /type show that a line's entry exposes the counters as well as
  // the kind.
  map.count(*map.index_of("/type"), EvaluationOutcome::valid, 3);
  const auto lines = render_annotated_schema(json(R"({"type": "string"})"), map);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text(), "{");
  EXPECT_EQ(lines[1].text(), R"(  "type": "string")");
  EXPECT_EQ(lines[2].text(), "}");
  // Both braces of an object carry the entry of the object's own pointer, here the root "" entry.
  EXPECT_EQ(lines[0].entry->kind, kNode);
  EXPECT_EQ(lines[1].entry->valid, 3u);
  EXPECT_EQ(lines[2].entry->kind, kNode);
  // Bare brace text is constant storage; a member line built from key and value text is not.
  EXPECT_TRUE(lines[0].is_constant());
  EXPECT_FALSE(lines[1].is_constant());
}

// One table row: name labels the test instance, schema is JSON text, entries go into a fresh map
// in order, and expected holds every kept line as flattened by render.
struct Case {
  const char* name;
  const char* schema;
  std::vector<std::pair<const char*, KeywordKind>> entries;
  std::vector<std::string> expected;
};

// Lets gtest print a failing parameter by its name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnnotatedSchemaCases : public ::testing::TestWithParam<Case> {};

TEST_P(AnnotatedSchemaCases, Renders) {
  const Case& c = GetParam();
  KeywordMap map;
  for (const auto& [key, kind] : c.entries) map.insert_keyword_entry(key, kind);
  EXPECT_EQ(render(json(c.schema), map), c.expected);
}

// Kind given to the /example and /default entries below; in those cases the whole value is gone
// from the output together with its key line.
const KeywordKind kExample = KeywordKind::example();

// Commas follow each key's place among all keys sorted, before dropped keys are removed: in
// extension_dropped_whole "type" keeps a comma because "x-internal" sorted after it, and in the
// numbers case the "enum" array, sorted first, gains a comma while "pattern", sorted last, has
// none. Pointer segments are escaped as in JSON Pointer, "/" as "~1" and "~" as "~0". The naming
// lambda needs every case name to be unique.
INSTANTIATE_TEST_SUITE_P(
    Lines, AnnotatedSchemaCases,
    ::testing::Values(Case{"title_without_entry_dropped",
                           R"({"title": "T", "type": "integer"})",
                           {{"", kNode}, {"/type", kKw}},
                           {"{ | node:both", R"(  "type": "integer" | kw:both)", "} | node:both"}},
                      Case{"property_named_title_kept",
                           R"({"properties": {"title": {"type": "string"}}})",
                           {{"", kNode}, {"/properties/title", kNode}, {"/properties/title/type", kKw}},
                           {"{ | node:both", R"(  "properties": { | -)", R"(    "title": { | node:both)",
                            R"(      "type": "string" | kw:both)", "    } | node:both", "  } | -", "} | node:both"}},
                      Case{"extension_dropped_whole",
                           R"({"x-internal": {"a": 1}, "type": "object"})",
                           {{"", kNode}, {"/type", kKw}},
                           // "type" sorts first and keeps its comma: the remaining lines are not rewritten
                           {"{ | node:both", R"(  "type": "object", | kw:both)", "} | node:both"}},
                      Case{"x_nullable_and_named_extension_kept",
                           R"({"properties": {"x-rate": {}, "discriminator": {}}, "x-nullable": true})",
                           {},
                           {"{ | -", R"(  "properties": { | -)", R"(    "discriminator": {}, | -)",
                            R"(    "x-rate": {} | -)", "  }, | -", R"(  "x-nullable": true | -)", "} | -"}},
                      Case{"discriminator_keyword_dropped",
                           R"({"discriminator": {"propertyName": "k"}, "type": "object"})",
                           {{"/type", kKw}},
                           {"{ | -", R"(  "type": "object" | kw:both)", "} | -"}},
                      Case{"example_value_dropped_with_its_lines",
                           R"({"example": {"a": [1, 2]}, "type": "object"})",
                           {{"", kNode}, {"/example", kExample}, {"/type", kKw}},
                           {"{ | node:both", R"(  "type": "object" | kw:both)", "} | node:both"}},
                      Case{"default_scalar_dropped",
                           R"({"default": 5, "minimum": 1})",
                           {{"/default", kExample}, {"/minimum", kKw}},
                           {"{ | -", R"(  "minimum": 1 | kw:both)", "} | -"}},
                      Case{"examples_array_dropped",
                           R"({"examples": [{"a": 1}, 2], "type": "object"})",
                           {{"/type", kKw}},
                           {"{ | -", R"(  "type": "object" | kw:both)", "} | -"}},
                      Case{"escaped_pointer_for_slash_and_tilde_keys",
                           R"({"properties": {"a/b": {}, "c~d": {}}})",
                           {{"/properties/a~1b", kNode}, {"/properties/c~0d", kNode}},
                           {"{ | -", R"(  "properties": { | -)", R"(    "a/b": {}, | node:both)",
                            R"(    "c~d": {} | node:both)", "  } | -", "} | -"}},
                      Case{"numbers_keep_their_text_and_strings_escape",
                           R"({"maximum": 1.50, "pattern": "^a\"\\\n\u0001$", "enum": [1, "é"]})",
                           {{"/enum", kKw}, {"/enum/1", KeywordKind::member(ExpectedOutcomes::both)}},
                           {"{ | -", R"(  "enum": [ | kw:both)", "    1, | -", R"(    "é" | member:both)",
                            "  ], | kw:both", R"(  "maximum": 1.50, | -)", R"(  "pattern": "^a\"\\\n\u0001$" | -)",
                            "} | -"}},
                      Case{"empty_containers_and_scalar_root",
                           R"({"a": [], "b": {}})",
                           {},
                           {"{ | -", R"(  "a": [], | -)", R"(  "b": {} | -)", "} | -"}},
                      Case{"scalar_root", "true", {{"", kNode}}, {"true | node:both"}}),
    [](const auto& info) { return std::string(info.param.name); });

// 70 nested objects give 141 lines: the root brace, 69 lines of "a" opening an object, the
// innermost "a": 1 and 70 closing braces, indented two spaces per level.
TEST(AnnotatedSchema, DeepBracketLinesViewConstantTextUpTo128Spaces) {
  // 70 levels of nesting: indentation up to 140 spaces, beyond the constant storage.
  std::string text;
  for (int i = 0; i < 70; ++i) text += R"({"a":)";
  text += "1";
  for (int i = 0; i < 70; ++i) text += "}";
  const auto lines = render_annotated_schema(json(text), KeywordMap{});
  ASSERT_EQ(lines.size(), 141u);
  EXPECT_EQ(lines.back().text(), "}");
  EXPECT_TRUE(lines.back().is_constant());
  // Closing braces run from the deepest, at index 71, out to the root at the back, so lines[size -
  // 1 - d] closes depth d: size - 65 is depth 64 with 128 spaces, size - 66 is depth 65 with 130.
  const AnnotatedLine& deep_close = lines[lines.size() - 65];  // depth 64: exactly 128 spaces
  EXPECT_EQ(deep_close.text(), std::string(128, ' ') + "}");
  EXPECT_TRUE(deep_close.is_constant());
  const AnnotatedLine& deeper_close = lines[lines.size() - 66];  // 130 spaces: copied
  EXPECT_EQ(deeper_close.text(), std::string(130, ' ') + "}");
  EXPECT_FALSE(deeper_close.is_constant());
  // copies and moves keep the text readable
  std::vector<AnnotatedLine> copy = lines;
  EXPECT_EQ(copy[1].text(), lines[1].text());
}

TEST(AnnotatedSchema, BuiltMapOnRealisticSchema) {
  const JsonValue schema = json(R"({
    "type": "object", "required": ["id"], "description": "A pet",
    "properties": {"id": {"type": "integer", "minimum": 1, "example": 7},
                   "tag": {"$ref": "#/definitions/Tag"}},
    "definitions": {"Tag": {"type": "string", "maxLength": 5, "title": "tag"}}})");
  KeywordMap map;
  // Entries come from the draft-4 rules of build_keyword_map rather than by hand, so the
  // expectation pins what that builder assigns.
  build_keyword_map(schema, Draft::draft4, map);
  const auto lines = render(schema, map);
  // Keys are sorted at each level and the "description", "title" and "example" lines are gone;
  // "properties" and "required" get keyword entries while "definitions" has none, and the
  // "required" item gets a member entry.
  const std::vector<std::string> expected = {
      "{ | node:both",
      R"(  "definitions": { | -)",
      R"(    "Tag": { | node:both)",
      R"(      "maxLength": 5, | kw:both)",
      R"(      "type": "string" | kw:both)",  // the comma left with the title line
      "    } | node:both",
      "  }, | -",
      R"(  "properties": { | kw:both)",
      R"(    "id": { | node:both)",
      R"(      "minimum": 1, | kw:both)",
      R"(      "type": "integer" | kw:both)",
      "    }, | node:both",
      R"(    "tag": { | node:both)",
      R"(      "$ref": "#/definitions/Tag" | kw:both)",
      "    } | node:both",
      "  }, | kw:both",
      R"(  "required": [ | kw:both)",
      R"(    "id" | member:both)",
      "  ], | kw:both",
      R"(  "type": "object" | kw:both)",
      "} | node:both",
  };
  EXPECT_EQ(lines, expected);
}

TEST(AnnotatedSchema, EachLineCarriesTheKeywordWhoseMemberItIs) {
  // A property named "type" belongs to "properties"; lines inside a keyword's value carry the
  // keyword; a subschema's braces under "not" carry "not"; unknown keys and the root carry none.
  const JsonValue schema = json(R"({"type": "object", "not": {"minLength": 2}, "$defs": {"X": {}},
                                    "properties": {"type": {"enum": ["a", "b"]}}})");
  KeywordMap map;
  // Under this draft the "$defs" lines and the root braces belong to no keyword and print "-".
  build_keyword_map(schema, Draft::draft2020_12, map);
  std::vector<std::string> lines;
  for (const AnnotatedLine& line : render_annotated_schema(schema, map)) {
    // Lines outside any known keyword report SchemaKeyword::other; for the rest keyword_row
    // supplies the printed name.
    const std::string_view keyword =
        line.keyword == jsonschema::SchemaKeyword::other ? "-" : jsonschema::keyword_row(line.keyword).name;
    lines.push_back(std::string(line.text()) + " | " + std::string(keyword));
  }
  const std::vector<std::string> expected = {
      "{ | -",
      R"(  "$defs": { | -)",
      R"(    "X": {} | -)",
      "  }, | -",
      R"(  "not": { | not)",
      R"(    "minLength": 2 | minLength)",
      "  }, | not",
      R"(  "properties": { | properties)",
      R"(    "type": { | properties)",
      R"(      "enum": [ | enum)",
      R"(        "a", | enum)",
      R"(        "b" | enum)",
      "      ] | enum",
      "    } | properties",
      "  }, | properties",
      R"(  "type": "object" | type)",
      "} | -",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace lumivore::reports

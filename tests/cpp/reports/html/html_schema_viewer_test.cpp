/*
 * Tests the HTML schema viewer from cell states up to whole trees. It checks how a keyword entry's
 * valid and invalid counts become cell states and a row class, how annotated lines render as
 * numbered rows with an optional header, and how local "$ref" strings become anchor links tagged
 * with a viewer number. It also checks how render_schema_tree splits a schema into main lines and
 * named components, depending on its root reference and definitions. The render helper runs the
 * full path the later tests share: parse JSON, build a draft-4 keyword map, optionally record
 * outcomes, annotate, build the tree, then render component HTML.
 */
#include "reports/html/html_schema_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/json_literal.h"
#include "kwtally/keyword_map_builder.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using kwtally::ExpectedOutcomes;
using kwtally::KeywordEntry;
using kwtally::KeywordKind;
using kwtally::KeywordMap;
using lumivore::testing::json;

// Builds an entry with the given kind and outcome counts; any other fields keep their defaults.
KeywordEntry entry(KeywordKind kind, std::uint64_t valid, std::uint64_t invalid) {
  KeywordEntry e;
  e.kind = kind;
  e.valid = valid;
  e.invalid = invalid;
  return e;
}

// Turns the two cell states into text like "hit/miss" by using each state's integer value as an
// index, so it depends on the states being ordered hit, miss, na, empty.
std::string cells_text(LineCells c) {
  const char* names[] = {"hit", "miss", "na", "empty"};
  return std::string(names[int(c.valid)]) + "/" + names[int(c.invalid)];
}

TEST(HtmlSchemaViewer, CellsAndLineClasses) {
  const auto both = KeywordKind::keyword(ExpectedOutcomes::both);
  const auto valid_only = KeywordKind::keyword(ExpectedOutcomes::valid_only);
  const auto invalid_only = KeywordKind::keyword(ExpectedOutcomes::invalid_only);
  struct Case {
    std::optional<KeywordEntry> entry;
    const char* cells;
    const char* klass;
  };
  // A side is hit when its count is above zero and miss at zero. A side the kind does not expect
  // is na whatever its count, so invalid_only with 5 valid gives na/miss. The class is l-f when
  // every expected side is hit, l-p when one of two is, and l-n when none is. Unsupported keywords
  // stay na/na with l-na despite counts of 4, and a line with no entry gets empty cells and no
  // class.
  const Case cases[] = {
      {std::nullopt, "empty/empty", ""},
      {entry(both, 3, 0), "hit/miss", "l-p"},
      {entry(both, 0, 2), "miss/hit", "l-p"},
      {entry(both, 1, 1), "hit/hit", "l-f"},
      {entry(both, 0, 0), "miss/miss", "l-n"},
      {entry(valid_only, 3, 0), "hit/na", "l-f"},
      {entry(valid_only, 0, 0), "miss/na", "l-n"},
      {entry(invalid_only, 0, 2), "na/hit", "l-f"},
      {entry(invalid_only, 5, 0), "na/miss", "l-n"},
      {entry(KeywordKind::member(ExpectedOutcomes::both), 1, 0), "hit/miss", "l-p"},
      {entry(KeywordKind::schema_node(ExpectedOutcomes::valid_only), 1, 0), "hit/na", "l-f"},
      {entry(KeywordKind::example(), 0, 0), "miss/miss", "l-n"},
      {entry(KeywordKind::example(), 1, 1), "hit/hit", "l-f"},
      {entry(KeywordKind::unsupported(kwtally::UnsupportedReason::invalid_pattern), 4, 4), "na/na", "l-na"},
  };
  for (const Case& c : cases) {
    const LineCells cells = line_cells(c.entry);
    EXPECT_EQ(cells_text(cells), c.cells);
    // Several cases share a class, so the expected cells are printed to tell a failing case apart.
    EXPECT_EQ(line_class(cells), c.klass) << c.cells;
  }
}

TEST(HtmlSchemaViewer, RowsAndHeader) {
  const std::vector<AnnotatedLine> lines = {
      AnnotatedLine("{", std::nullopt),
      AnnotatedLine("  \"minLength\": 1,", entry(KeywordKind::keyword(ExpectedOutcomes::both), 3, 0)),
      AnnotatedLine("  \"x\": \"<b>\"", entry(KeywordKind::keyword(ExpectedOutcomes::valid_only), 3, 0)),
  };
  std::string out;
  // Rows are numbered from 1. The entry-less first line gets no class and empty cells, and the
  // second (both, 3 valid, 0 invalid) gets l-p with both counts shown. The third (valid_only)
  // shows n/a and has its <b> escaped. Viewer 7 never appears because no line holds a reference.
  render_schema_viewer(lines, true, 7, out);
  EXPECT_EQ(out,
            "<div class=\"sv\"><div class=\"sc\">"
            "<div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid</span>"
            "<span class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>"
            "<div class=\"sv-row\"><span class=\"ln\">1</span><span class=\"cell v empty\"></span>"
            "<span class=\"cell i empty\"></span><span class=\"cl\">{</span></div>"
            "<div class=\"sv-row l-p\"><span class=\"ln\">2</span><span class=\"cell v hit\">3</span>"
            "<span class=\"cell i miss\">0</span><span class=\"cl\">  \"minLength\": 1,</span></div>"
            "<div class=\"sv-row l-f\"><span class=\"ln\">3</span><span class=\"cell v hit\">3</span>"
            "<span class=\"cell i na\">n/a</span><span class=\"cl\">  \"x\": \"&lt;b&gt;\"</span></div>"
            "</div></div>");
  out.clear();
  // With the header flag false the head row is left out entirely.
  render_schema_viewer(lines, false, 7, out);
  EXPECT_EQ(out.find("sv-head"), std::string::npos);
}

TEST(HtmlSchemaViewer, LocalReferencesBecomeLinks) {
  struct Case {
    const char* line;
    std::uint64_t viewer;
    const char* code;
  };
  // The href is "#acc", the viewer number, "-ref-" and the pointer's last segment, with "~1"
  // decoded to "/", "%20" to a space and the JSON escape \" to a quote, then HTML-escaped. The
  // link text keeps the pointer as written, only HTML-escaped. For example, viewer 0 and
  // "#/definitions/a~1b<" give href "#acc0-ref-a/b&lt;".
  const Case cases[] = {
      {R"(    "$ref": "#/components/schemas/Pet",)", 4,
       R"(    "$ref": "<a class="ref-link" href="#acc4-ref-Pet">#/components/schemas/Pet</a>",)"},
      {R"("$ref": "#/definitions/a~1b<")", 0,
       R"("$ref": "<a class="ref-link" href="#acc0-ref-a/b&lt;">#/definitions/a~1b&lt;</a>")"},
      {R"("$ref": "#/components/schemas/Foo%20Bar")", 1,
       R"("$ref": "<a class="ref-link" href="#acc1-ref-Foo Bar">#/components/schemas/Foo%20Bar</a>")"},
      {R"("$ref": "#/definitions/q\"x")", 2,
       R"("$ref": "<a class="ref-link" href="#acc2-ref-q&quot;x">#/definitions/q\"x</a>")"},
      // any "#/" value links, whatever lies between
      {R"("$ref": "#/properties/id")", 3, R"("$ref": "<a class="ref-link" href="#acc3-ref-id">#/properties/id</a>")"},
      // no link: another file, a bare "#", an empty last segment, a non-string value
      {R"("$ref": "pet.json#/Pet")", 1, R"("$ref": "pet.json#/Pet")"},
      {R"("$ref": "#")", 1, R"("$ref": "#")"},
      {R"("$ref": "#/definitions/")", 1, R"("$ref": "#/definitions/")"},
      {R"("$ref": {)", 1, R"("$ref": {)"},
      {R"("a": "<&>")", 1, R"("a": "&lt;&amp;&gt;")"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh string so only this line's output is compared.
    std::string out;
    append_line_code(c.line, c.viewer, out);
    EXPECT_EQ(out, c.code) << c.line;
  }
}

// The rendered tree of `schema` with a keyword map built for it.
struct Rendered {
  // The split of the schema into main lines and components, with their annotated lines and keyword
  // totals.
  SchemaTree tree;
  // What render_ref_components wrote for the tree, with the header flag on.
  std::string html;
  // The parsed schema that both the keyword map and the tree were built from.
  JsonValue schema;
};

// The count callback, when given, runs after the map is built and before annotation, so outcomes
// it records reach the cells and component totals. The viewer argument becomes the number in every
// anchor id and href.
Rendered render(const char* text, std::uint64_t viewer = 0, void (*count)(KeywordMap&) = nullptr) {
  Rendered r;
  r.schema = json(text);
  KeywordMap map;
  kwtally::build_keyword_map(r.schema, jsonschema::Draft::draft4, map);
  if (count != nullptr) count(map);
  r.tree = render_schema_tree(render_annotated_schema(r.schema, map), r.schema);
  render_ref_components(r.tree, true, viewer, r.html);
  return r;
}

std::vector<std::string> texts(const std::vector<AnnotatedLine>& lines) {
  std::vector<std::string> out;
  for (const AnnotatedLine& line : lines) out.emplace_back(line.text());
  return out;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Restarting the search one past each match also counts overlapping matches.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlSchemaViewer, RootReferenceToTheOnlyDefinitionIsInline) {
  const Rendered r = render(R"({"$ref": "#/components/schemas/Pet",
    "components": {"schemas": {"Pet": {"type": "object", "required": ["id"],
                                       "properties": {"id": {"type": "integer", "pattern": "a[{]"}}}}}})");
  // A root "$ref" to the schema's only definition makes that definition the single component,
  // rendered inline rather than as a referenced list.
  ASSERT_EQ(r.tree.shape, SchemaTree::Shape::inline_component);
  ASSERT_EQ(r.tree.components.size(), 1u);
  const ComponentView& pet = r.tree.components[0];
  EXPECT_EQ(pet.name, "Pet");
  // Keys come out sorted, so "pattern" precedes "type" and "properties" precedes "required". The
  // "[{" inside the pattern string does not open a block.
  EXPECT_EQ(texts(pet.lines), (std::vector<std::string>{
                                  "{",
                                  R"(  "properties": {)",
                                  R"(    "id": {)",
                                  R"(      "pattern": "a[{]",)",
                                  R"(      "type": "integer")",
                                  "    }",
                                  "  },",
                                  R"(  "required": [)",
                                  R"(    "id")",
                                  "  ],",
                                  R"(  "type": "object")",
                                  "}",
                              }));
  // the bracket lines carry the key line's entry (the component's schema node)
  ASSERT_TRUE(pet.lines.front().entry.has_value());
  EXPECT_EQ(pet.lines.front().entry->kind.tag, kwtally::KeywordKindTag::schema_node);
  // keywords, not lines: "properties" and "required" count once though their closing lines carry
  // their entries too
  EXPECT_EQ(pet.total, 5u);
  // No outcomes were recorded, so none of the five keywords is covered.
  EXPECT_EQ(pet.covered, 0u);
  // Viewer 0 and the name Pet give the id acc0-ref-Pet, and the inline component keeps the header
  // row.
  EXPECT_NE(
      r.html.find(
          R"(<div class="ic" id="acc0-ref-Pet"><div class="ic-h"><svg class="ic-i" width="14" height="14"><use href="#icon-ref"/></svg><span class="ic-n">Pet</span></div><div class="sv"><div class="sc"><div class="sv-head">)"),
      std::string::npos);
  // An inline component has no section listing referenced components.
  EXPECT_EQ(r.html.find("ref-components-section"), std::string::npos);
}

TEST(HtmlSchemaViewer, RootReferenceAmongSeveralDefinitions) {
  const Rendered r = render(
      R"({"$ref": "#/definitions/B",
          "definitions": {"A": {"type": "string"}, "B": {"properties": {"a": {"$ref": "#/definitions/A"}}},
                          "C": {"minimum": 1}}})",
      4, [](KeywordMap& map) {
        // One valid and one invalid outcome on A's "type" cover its only keyword, giving "1 of 1
        // keywords" for A and "1 covered" in the summary.
        map.count(*map.index_of("/definitions/A/type"), kwtally::EvaluationOutcome::valid);
        map.count(*map.index_of("/definitions/A/type"), kwtally::EvaluationOutcome::invalid);
      });
  ASSERT_EQ(r.tree.shape, SchemaTree::Shape::multi_reference);
  // the root component first, then the others by name (C is held though nothing refers to it)
  ASSERT_EQ(r.tree.components.size(), 3u);
  EXPECT_EQ(r.tree.components[0].name, "B");
  EXPECT_EQ(r.tree.components[1].name, "A");
  EXPECT_EQ(r.tree.components[2].name, "C");
  EXPECT_NE(r.html.find(R"(<div class="multi-ref-schema"><div class="ic" id="acc4-ref-B">)"), std::string::npos);
  // The count of 2 leaves out B, which is shown as the root viewer.
  EXPECT_NE(
      r.html.find("<span>Referenced Components (2)</span><span class=\"ref-components-summary\">1 covered</span>"),
      std::string::npos);
  EXPECT_NE(
      r.html.find(
          R"(<details class="ref-component" id="acc4-ref-A"><summary class="ref-component-header"><span class="ref-component-name">A</span><span class="ref-component-stats">1 of 1 keywords</span>)"),
      std::string::npos);
  // B's "$ref" to A links to A's anchor under the same viewer number 4.
  EXPECT_NE(r.html.find(R"(href="#acc4-ref-A">#/definitions/A</a>)"), std::string::npos);
  EXPECT_EQ(occurrences(r.html, "sv-head"), 1u);  // component viewers carry no header
}

TEST(HtmlSchemaViewer, DefinitionsWithoutRootReferenceFollowTheMainLines) {
  // A nested property named "definitions" and brackets inside strings do not move the split.
  const Rendered r = render(R"({"type": "object",
    "properties": {"definitions": {"type": "string", "pattern": "^[a-z]{2}$"}, "x": {"$ref": "#/definitions/X"}},
    "definitions": {"X": {"pattern": "}}]]", "type": "string"}, "Y": {"enum": ["[", "{"]}}})");
  // Without a root reference the schema still counts as having components. Only the top-level
  // definitions leave the main lines, while the nested property named "definitions" stays.
  ASSERT_EQ(r.tree.shape, SchemaTree::Shape::with_components);
  EXPECT_EQ(texts(r.tree.lines), (std::vector<std::string>{
                                     "{",
                                     R"(  "properties": {)",
                                     R"(    "definitions": {)",
                                     R"(      "pattern": "^[a-z]{2}$",)",
                                     R"(      "type": "string")",
                                     "    },",
                                     R"(    "x": {)",
                                     R"(      "$ref": "#/definitions/X")",
                                     "    }",
                                     "  },",
                                     R"(  "type": "object")",
                                     "}",
                                 }));
  ASSERT_EQ(r.tree.components.size(), 2u);
  EXPECT_EQ(r.tree.components[0].name, "X");
  EXPECT_EQ(texts(r.tree.components[0].lines),
            (std::vector<std::string>{"{", R"(  "pattern": "}}]]",)", R"(  "type": "string")", "}"}));
  EXPECT_EQ(r.tree.components[1].name, "Y");
  EXPECT_EQ(texts(r.tree.components[1].lines),
            (std::vector<std::string>{"{", R"(  "enum": [)", R"(    "[",)", R"(    "{")", "  ]", "}"}));
  // The main lines render in their own viewer, with a header, ahead of the component list.
  EXPECT_NE(r.html.find(R"(<div class="with-components-schema"><div class="sv"><div class="sc"><div class="sv-head">)"),
            std::string::npos);
  EXPECT_NE(r.html.find("Referenced Components (2)"), std::string::npos);
}

TEST(HtmlSchemaViewer, PlainViewers) {
  // no definitions object at all
  Rendered r = render(R"({"type": "string"})");
  EXPECT_EQ(r.tree.shape, SchemaTree::Shape::plain);
  EXPECT_EQ(r.tree.lines.size(), 3u);
  // A plain tree renders as a bare viewer at the very start of the output, with no wrapper.
  EXPECT_EQ(r.html.find("<div class=\"sv\">"), 0u);
  // a root reference to a definition the schema does not hold
  const JsonValue gone = json(R"({"$ref": "#/definitions/Gone", "definitions": {"Other": {"type": "string"}}})");
  // A root reference naming no held definition falls back to plain. An empty map is enough here
  // since only the shape is checked.
  EXPECT_EQ(render_schema_tree(render_annotated_schema(gone, KeywordMap{}), gone).shape, SchemaTree::Shape::plain);
  // an empty definitions object: the main lines alone, no block
  r = render(R"({"type": "string", "definitions": {}})");
  // An empty definitions object still gives with_components, but with nothing to list no section
  // is rendered.
  EXPECT_EQ(r.tree.shape, SchemaTree::Shape::with_components);
  EXPECT_EQ(texts(r.tree.lines), (std::vector<std::string>{"{", R"(  "type": "string")", "}"}));
  EXPECT_EQ(r.html.find("ref-components-section"), std::string::npos);
}

}  // namespace
}  // namespace lumivore::openapi

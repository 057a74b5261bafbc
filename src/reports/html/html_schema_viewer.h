// The HTML report's schema viewer: a model's schema as numbered JSON lines, each with a valid and an
// invalid cell, and the definitions the schema holds shown apart as referenced components.
//
// A viewer is made in three steps: render_annotated_schema (annotated_schema.h) prints the schema with each
// line's KeywordEntry; render_schema_tree splits off the definitions that local-reference bundling
// put under "components"/"schemas" (or "definitions"); render_ref_components writes the result.
//
// Cells. For a keyword, member or schema-node entry the valid cell is a hit (its count) when valid
// is above 0, else a miss ("0"), and "n/a" when the entry cannot pass (invalid_only); the invalid
// cell likewise with invalid, "n/a" when it cannot fail (valid_only). An example entry has hit or
// miss cells without "n/a"; an unsupported entry two "n/a" cells; a line without an entry two empty
// cells. The row's class follows from the two cells (line_class).
//
// Reference links. The first `"$ref": "#/..."` of a line becomes a link to the component viewer of
// the same item: href "#acc{viewer}-ref-{name}", where the name is the reference's last segment read
// back the way bundling reads it (JSON string, percent-decoding, "~1"/"~0"), so the link matches the
// id of the component that bundling stored under that name.
//
// Splitting. The definitions block is the root object's member "components" (its "schemas") or
// "definitions", found at the root's own level only; a component is a member of that object whose
// key line sits directly inside it. Brackets are counted outside string literals, so a "pattern"
// such as "^[a-z]{2}$" does not move the count. A component's lines are "{" and "}" carrying the
// entry of its key line around its inner lines, re-indented by two spaces. The tree is:
//   - inline component: the root is a "$ref" to the only definition the schema holds;
//   - multi-reference: the root is a "$ref" to one of several definitions: that one, then the
//     others in name order;
//   - with components: no root reference: the main lines, then every definition in name order;
//   - plain: no definitions block, or a root reference to a definition that was not found.
//
// The viewer number, taken by every parameter item of a page, keeps link targets unique on the
// page; every viewer of one item (main lines and components) shares it. Writing never fails and
// escapes every text of the schema.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "kwtally/keyword_map.h"
#include "reports/html/annotated_schema.h"

namespace lumivore::reports {

enum class CellState : std::uint8_t { hit = 0, miss = 1, na = 2, empty = 3 };

struct LineCells {
  CellState valid = CellState::empty;
  CellState invalid = CellState::empty;
};

// The two cells of a line with `entry` (or without one).
LineCells line_cells(const std::optional<kwtally::KeywordEntry>& entry) noexcept;

// "" (both empty), "l-na", "l-p", "l-f" or "l-n".
std::string_view line_class(LineCells cells) noexcept;

// The escaped code of one line, its first local reference turned into a link for viewer `viewer`.
void append_line_code(std::string_view text, std::uint64_t viewer, std::string& out);

// One definition held in a schema. `name` views a member key of the schema value given to
// render_schema_tree, which must outlive the view.
struct ComponentView {
  std::string_view name;
  std::vector<AnnotatedLine> lines;
  // The keywords among its lines (each once: a closing line repeats its opening line's entry), and
  // those of them that are full.
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};

struct SchemaTree {
  enum class Shape : std::uint8_t { plain = 0, inline_component = 1, multi_reference = 2, with_components = 3 };
  Shape shape = Shape::plain;
  std::vector<AnnotatedLine> lines;  // plain: all lines; with_components: the main lines
  // inline_component: the root component; multi_reference: the root component, then the other
  // found ones by name; with_components: the found ones by name.
  std::vector<ComponentView> components;
};

SchemaTree render_schema_tree(std::vector<AnnotatedLine> lines, const JsonValue& schema);

// A viewer number left to the page script: the markup holds kViewerNumberMarker wherever the number
// goes (html_viewer_store.h). No escaped text can hold the marker, since escaping turns every "<"
// of a text into "&lt;".
inline constexpr std::uint64_t kViewerNumberLater = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::string_view kViewerNumberMarker = "<v>";

// `viewer` in decimal, or the marker for kViewerNumberLater.
void append_viewer_number(std::uint64_t viewer, std::string& out);

// The figures of a viewer that depend on the recorded traffic, left to the page script
// (html_viewer_store.h). Markup written with them left out reads as it would without traffic: every
// cell that could show a count shows a miss ("0"), every "covered" figure 0. The real figures are
// appended here in document order, so that equal schemas make equal markup whatever their counts.
struct LaterFigures {
  std::vector<std::uint64_t> cells;    // per cell written as a miss: its count
  std::vector<std::uint64_t> covered;  // per components block summary and per component's stats
};

// One viewer: the column header row when `header`, then every line. With `later`, its counts are
// left out of the markup and appended there.
void render_schema_viewer(std::span<const AnnotatedLine> lines, bool header, std::uint64_t viewer, std::string& out,
                          LaterFigures* later = nullptr);

// The whole tree; only the main viewer (or the root component's) carries the header when `header`.
// With `cuts`, the offsets in `out` between its pieces are appended: the wrapper's opening, the main
// (or root component's) viewer, the opening of the referenced-components block, each component, and
// the closing markup, so that pieces many viewers share can be stored once. With `later`, as in
// render_schema_viewer.
void render_ref_components(const SchemaTree& tree, bool header, std::uint64_t viewer, std::string& out,
                           std::vector<std::size_t>* cuts = nullptr, LaterFigures* later = nullptr);

// The first two steps for one model's schema and keyword map.
SchemaTree model_schema_tree(const JsonValue& schema, const kwtally::KeywordMap& map);

}  // namespace lumivore::reports

// How the definitions are cut out of the printed lines.
//
// The viewer works on the annotated lines, not on the schema value: each line already carries its
// KeywordEntry, and printing a definition again from the JsonValue would lose that pairing. So
// render_schema_tree reads the lines as text, in one pass that keeps a bracket depth (brackets
// outside string literals only) and a cursor in one of three states: main lines, inside the
// definitions block, inside one component. A component's key line is recognised at the block's
// names depth by its key printed the way the printer prints it (quoted_key), so no name has to be
// unescaped, and the component ends where the depth falls back to that level. The schema value is
// read only for the names, which fix the order of the components and of the root reference's
// target. The pass is linear in the number of lines.
#include "reports/html/html_schema_viewer.h"

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "reports/html/html_escape.h"
#include "reports/operation_report.h"
#include "url/percent_encoding.h"

namespace lumivore::reports {
namespace {

using jsonschema::SchemaKeyword;
using kwtally::ExpectedOutcomes;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;

std::string_view cell_class(CellState state) noexcept {
  switch (state) {
    case CellState::hit:
      return "hit";
    case CellState::miss:
      return "miss";
    case CellState::na:
      return "na";
    case CellState::empty:
      return "empty";
  }
  return "empty";
}

void append_cell(std::string_view which, CellState state, std::uint64_t count, std::string& out) {
  out += "<span class=\"cell ";
  out += which;
  out += ' ';
  out += cell_class(state);
  out += "\">";
  switch (state) {
    case CellState::hit:
      out += std::to_string(count);
      break;
    case CellState::miss:
      out += '0';
      break;
    case CellState::na:
      out += "n/a";
      break;
    case CellState::empty:
      break;
  }
  out += "</span>";
}

std::string_view trim_start(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The end of the JSON string literal whose opening quote is at `open` (the index of its closing
// quote), or npos when the line ends first.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Brackets opened minus brackets closed on a line, outside string literals.
int bracket_delta(std::string_view text) {
  int delta = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = closing_quote(text, i);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '{' || c == '[') {
      ++delta;
    } else if (c == '}' || c == ']') {
      --delta;
    }
  }
  return delta;
}

// The name a local reference's last segment stands for, read as bundling reads references: the
// JSON string literal's value, percent-decoded, then the segment's "~1" and "~0" undone.
std::string component_name_of(std::string_view literal_with_quotes) {
  JsonReadResult read = read_json(literal_with_quotes, 1);
  std::string_view raw = read.ok() && read.value().is_string() ? read.value().as_string() : literal_with_quotes;
  const std::string decoded = url::percent_decode(raw);
  const std::string_view segment = std::string_view(decoded).substr(decoded.rfind('/') + 1);
  std::optional<std::string> name = unescape_pointer_segment(segment);
  return name ? std::move(*name) : std::string(segment);
}

// The name a root "$ref" value refers to, read the same way; nullopt without a string "$ref".
std::optional<std::string> root_reference_name(const JsonValue& schema) {
  const JsonValue* ref = schema.find("$ref");
  if (ref == nullptr || !ref->is_string()) return std::nullopt;
  const std::string decoded = url::percent_decode(ref->as_string());
  const std::string_view segment = std::string_view(decoded).substr(decoded.rfind('/') + 1);
  std::optional<std::string> name = unescape_pointer_segment(segment);
  return name ? std::move(*name) : std::string(segment);
}

// Whether the trimmed line begins with `key_prefix` (a quoted key followed by ":").
bool opens_key(std::string_view line_text, std::string_view key_prefix) {
  return trim_start(line_text).starts_with(key_prefix);
}

std::string quoted_key(std::string_view name) {
  std::string key;
  append_json_string(key, name);
  key += ':';
  return key;
}

bool is_full_keyword(const std::optional<KeywordEntry>& entry) {
  return entry && entry->kind.tag == KeywordKindTag::keyword && classify_keyword(*entry) == KeywordState::full;
}

ComponentView make_component(std::string_view name, const AnnotatedLine& key_line,
                             std::span<const AnnotatedLine> inner) {
  ComponentView view;
  view.name = name;
  view.lines.reserve(inner.size() + 2);
  view.lines.emplace_back("{", key_line.entry, key_line.keyword);
  std::size_t indent = 0;
  if (!inner.empty()) {
    const std::string_view first = inner.front().text();
    indent = first.size() - trim_start(first).size();
  }
  std::string text;
  for (const AnnotatedLine& line : inner) {
    const std::string_view t = line.text();
    std::size_t cut = 0;
    while (cut < indent && cut < t.size() && t[cut] == ' ') ++cut;
    text.assign("  ");
    text.append(t.substr(cut));
    view.lines.emplace_back(text, line.entry, line.keyword);
  }
  view.lines.emplace_back("}", key_line.entry, key_line.keyword);
  // A keyword whose value spans lines has its entry on its opening and on its closing line; it
  // counts once.
  for (const AnnotatedLine& line : view.lines) {
    if (!line.entry || line.entry->kind.tag != KeywordKindTag::keyword) continue;
    const std::string_view code = trim_start(line.text());
    if (code.starts_with('}') || code.starts_with(']')) continue;
    ++view.total;
    if (is_full_keyword(line.entry)) ++view.covered;
  }
  return view;
}

// `figure` in the markup, or 0 there and `figure` in `later`.
void append_figure(std::uint64_t figure, LaterFigures* later, std::string& out) {
  if (later != nullptr) {
    later->covered.push_back(figure);
    figure = 0;
  }
  out += std::to_string(figure);
}

void append_component_block(std::span<const ComponentView> components, std::uint64_t viewer, std::string& out,
                            std::vector<std::size_t>* cuts, LaterFigures* later) {
  if (components.empty()) return;
  const auto cut = [&] {
    if (cuts != nullptr) cuts->push_back(out.size());
  };
  std::size_t covered = 0;
  for (const ComponentView& c : components) {
    if (c.total > 0 && c.covered == c.total) ++covered;
  }
  out +=
      "<details class=\"ref-components-section\"><summary class=\"ref-components-toggle\"><span>Referenced Components "
      "(";
  out += std::to_string(components.size());
  out += ")</span><span class=\"ref-components-summary\">";
  append_figure(covered, later, out);
  out +=
      " covered</span><svg class=\"toggle-icon\" width=\"12\" height=\"12\"><use "
      "href=\"#icon-arrow\"/></svg></summary>";
  out += "<div class=\"ref-components-list\">";
  for (const ComponentView& c : components) {
    cut();
    out += "<details class=\"ref-component\" id=\"acc";
    append_viewer_number(viewer, out);
    out += "-ref-";
    escape_html_attribute(c.name, out);
    out += "\"><summary class=\"ref-component-header\"><span class=\"ref-component-name\">";
    escape_html_text(c.name, out);
    out += "</span><span class=\"ref-component-stats\">";
    append_figure(c.covered, later, out);
    out += " of ";
    out += std::to_string(c.total);
    out +=
        " keywords</span><svg class=\"toggle-icon\" width=\"10\" height=\"10\"><use "
        "href=\"#icon-arrow\"/></svg></summary>";
    out += "<div class=\"ref-component-content\">";
    render_schema_viewer(c.lines, false, viewer, out, later);
    out += "</div></details>";
  }
  cut();
  out += "</div></details>";
}

// The inline block carries the component's link target too, so that a reference back to the root
// component (a recursive schema) leads somewhere.
void append_inline_component(const ComponentView& c, bool header, std::uint64_t viewer, std::string& out,
                             LaterFigures* later) {
  out += "<div class=\"ic\" id=\"acc";
  append_viewer_number(viewer, out);
  out += "-ref-";
  escape_html_attribute(c.name, out);
  out +=
      "\"><div class=\"ic-h\"><svg class=\"ic-i\" width=\"14\" height=\"14\"><use href=\"#icon-ref\"/></svg><span "
      "class=\"ic-n\">";
  escape_html_text(c.name, out);
  out += "</span></div>";
  render_schema_viewer(c.lines, header, viewer, out, later);
  out += "</div>";
}

// Where bundling put a schema's definitions: "components"/"schemas", else "definitions", a member
// of the root; the definitions' names in the JsonValue's member order, found by their quoted keys.
struct DefinitionsBlock {
  bool under_components = false;
  std::vector<std::string_view> names;
  std::unordered_map<std::string, std::size_t> by_key;  // quoted_key(name) -> its index in `names`
};

std::optional<DefinitionsBlock> definitions_block(const JsonValue& schema) {
  DefinitionsBlock block;
  const JsonValue* value = nullptr;
  if (const JsonValue* components = schema.find("components"); components != nullptr) {
    if (const JsonValue* schemas = components->find("schemas"); schemas != nullptr) {
      value = schemas;
      block.under_components = true;
    }
  }
  if (value == nullptr) value = schema.find("definitions");
  if (value == nullptr) return std::nullopt;
  if (value->is_object()) {
    for (const JsonMember& member : value->members()) {
      block.by_key.emplace(quoted_key(member.key), block.names.size());
      block.names.push_back(member.key);
    }
  }
  return block;
}

// The printed lines cut in two: the positions of the main lines, and each definition found among the
// lines (by its index in the block's names).
struct SplitLines {
  std::vector<std::size_t> main;
  std::vector<std::optional<ComponentView>> found;
};

// One walk over the lines, counting brackets (outside strings) before each line.
SplitLines split_lines(const std::vector<AnnotatedLine>& lines, const DefinitionsBlock& block) {
  const bool under_components = block.under_components;
  const std::string block_key = quoted_key(under_components ? "components" : "definitions");
  const std::string schemas_key = quoted_key("schemas");
  enum class Where { main, block, component } where = Where::main;
  long depth = 0;
  long block_depth = 0;  // depth at the block's key line
  long names_depth = 0;  // depth at which component key lines stand
  bool in_schemas = !under_components;
  std::size_t key_line = 0;   // the open component's key line
  std::size_t open_name = 0;  // its name's index
  SplitLines split;
  split.found.resize(block.names.size());
  split.main.reserve(lines.size());

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = lines[i].text();
    const long after = depth + bracket_delta(text);
    switch (where) {
      case Where::main:
        if (depth == 1 && opens_key(text, block_key)) {
          if (after > depth) {
            where = Where::block;
            block_depth = depth;
            names_depth = depth + (under_components ? 2 : 1);
            in_schemas = !under_components;
          }
        } else {
          split.main.push_back(i);
        }
        break;
      case Where::block: {
        if (in_schemas && depth == names_depth) {
          const std::string_view trimmed = trim_start(text);
          const std::size_t colon = trimmed.starts_with('"') ? closing_quote(trimmed, 0) : std::string_view::npos;
          if (colon != std::string_view::npos && colon + 1 < trimmed.size() && trimmed[colon + 1] == ':') {
            const auto named = block.by_key.find(std::string(trimmed.substr(0, colon + 2)));
            if (named != block.by_key.end()) {
              if (after > depth) {
                where = Where::component;
                key_line = i;
                open_name = named->second;
              } else {
                split.found[named->second] = make_component(block.names[named->second], lines[i], {});
              }
              break;
            }
          }
        }
        if (under_components && depth == block_depth + 1 && opens_key(text, schemas_key) && after > depth) {
          in_schemas = true;
        } else if (under_components && in_schemas && after <= block_depth + 1) {
          in_schemas = false;
        }
        if (after <= block_depth) where = Where::main;
        break;
      }
      case Where::component:
        if (after <= names_depth) {
          split.found[open_name] =
              make_component(block.names[open_name], lines[key_line],
                             std::span<const AnnotatedLine>(lines).subspan(key_line + 1, i - key_line - 1));
          where = Where::block;
        }
        break;
    }
    depth = after;
  }
  return split;
}

// The tree's shape follows from the root reference and the definitions found.
SchemaTree assemble_tree(std::vector<AnnotatedLine> lines, const JsonValue& schema, const DefinitionsBlock& block,
                         SplitLines split) {
  SchemaTree tree;
  const std::optional<std::string> root = root_reference_name(schema);
  std::optional<std::size_t> root_index;
  if (root) {
    for (std::size_t n = 0; n < block.names.size(); ++n) {
      if (block.names[n] == *root && split.found[n]) root_index = n;
    }
  }
  if (root && !root_index) {
    tree.lines = std::move(lines);
    return tree;
  }
  if (root) {
    tree.shape = block.names.size() == 1 ? SchemaTree::Shape::inline_component : SchemaTree::Shape::multi_reference;
    tree.components.push_back(std::move(*split.found[*root_index]));
    for (std::size_t n = 0; n < block.names.size(); ++n) {
      if (n != *root_index && split.found[n]) tree.components.push_back(std::move(*split.found[n]));
    }
    return tree;
  }
  tree.shape = SchemaTree::Shape::with_components;
  tree.lines.reserve(split.main.size());
  for (std::size_t i : split.main) tree.lines.push_back(std::move(lines[i]));
  for (std::optional<ComponentView>& c : split.found) {
    if (c) tree.components.push_back(std::move(*c));
  }
  return tree;
}

// What a viewer row shows, computed before its markup is written.
struct ViewerRow {
  const AnnotatedLine* line = nullptr;
  std::size_t number = 0;
  LineCells cells;
  std::uint64_t valid = 0;  // the counts the cells show
  std::uint64_t invalid = 0;
  std::string_view line_class;
  std::string_view keyword_class;
};

// The class that styles the lines of `keyword` apart (html_style_sheet.css), or none: a case here and
// a rule in the style sheet change how the page shows one keyword. None is styled apart yet.
std::string_view keyword_class(SchemaKeyword keyword) noexcept {
  switch (keyword) {
    default:
      return {};
  }
}

// With `later`, the cells read as they would without traffic and each miss among them gets its count
// in `later`.
ViewerRow viewer_row(const AnnotatedLine& line, std::size_t number, LaterFigures* later) {
  ViewerRow row;
  row.line = &line;
  row.number = number;
  row.cells = line_cells(line.entry);
  row.valid = line.entry ? line.entry->valid : 0;
  row.invalid = line.entry ? line.entry->invalid : 0;
  if (later != nullptr && line.entry) {
    std::optional<KeywordEntry> untouched = line.entry;
    untouched->valid = untouched->invalid = 0;
    row.cells = line_cells(untouched);
    if (row.cells.valid == CellState::miss) later->cells.push_back(row.valid);
    if (row.cells.invalid == CellState::miss) later->cells.push_back(row.invalid);
    row.valid = row.invalid = 0;
  }
  row.line_class = line_class(row.cells);
  row.keyword_class = keyword_class(line.keyword);
  return row;
}

void append_viewer_row(const ViewerRow& row, std::uint64_t viewer, std::string& out) {
  out += "<div class=\"sv-row";
  for (std::string_view klass : {row.line_class, row.keyword_class}) {
    if (klass.empty()) continue;
    out += ' ';
    out += klass;
  }
  out += "\"><span class=\"ln\">";
  out += std::to_string(row.number);
  out += "</span>";
  append_cell("v", row.cells.valid, row.valid, out);
  append_cell("i", row.cells.invalid, row.invalid, out);
  out += "<span class=\"cl\">";
  append_line_code(row.line->text(), viewer, out);
  out += "</span></div>";
}

}  // namespace

LineCells line_cells(const std::optional<KeywordEntry>& entry) noexcept {
  if (!entry) return {};
  const auto seen = [](std::uint64_t n) { return n > 0 ? CellState::hit : CellState::miss; };
  switch (entry->kind.tag) {
    case KeywordKindTag::keyword:
    case KeywordKindTag::member:
    case KeywordKindTag::schema_node: {
      const auto expected = ExpectedOutcomes(entry->kind.payload);
      return {expected == ExpectedOutcomes::invalid_only ? CellState::na : seen(entry->valid),
              expected == ExpectedOutcomes::valid_only ? CellState::na : seen(entry->invalid)};
    }
    case KeywordKindTag::example:
      return {seen(entry->valid), seen(entry->invalid)};
    case KeywordKindTag::unsupported:
      return {CellState::na, CellState::na};
  }
  return {};
}

std::string_view line_class(LineCells cells) noexcept {
  const CellState v = cells.valid;
  const CellState i = cells.invalid;
  const auto quiet = [](CellState s) { return s == CellState::na || s == CellState::empty; };
  if (v == CellState::empty && i == CellState::empty) return "";
  if (quiet(v) && quiet(i)) return "l-na";
  if (v == CellState::hit) return i == CellState::miss ? "l-p" : "l-f";
  if (v == CellState::miss) return i == CellState::hit ? "l-p" : "l-n";
  return i == CellState::hit ? "l-f" : "l-n";
}

void append_line_code(std::string_view text, std::uint64_t viewer, std::string& out) {
  constexpr std::string_view kRef = "\"$ref\":";
  const std::size_t at = text.find(kRef);
  if (at != std::string_view::npos) {
    std::size_t open = at + kRef.size();
    while (open < text.size() && text[open] == ' ') ++open;
    if (open < text.size() && text[open] == '"') {
      const std::size_t close = closing_quote(text, open);
      const std::string_view value =
          close == std::string_view::npos ? std::string_view() : text.substr(open + 1, close - open - 1);
      const std::size_t last_slash = value.rfind('/');
      if (value.size() > 1 && value.starts_with("#/") && last_slash + 1 < value.size()) {
        escape_html_text(text.substr(0, open + 1), out);
        out += "<a class=\"ref-link\" href=\"#acc";
        append_viewer_number(viewer, out);
        out += "-ref-";
        escape_html_attribute(component_name_of(text.substr(open, close - open + 1)), out);
        out += "\">";
        escape_html_text(value, out);
        out += "</a>";
        escape_html_text(text.substr(close), out);
        return;
      }
    }
  }
  escape_html_text(text, out);
}

SchemaTree render_schema_tree(std::vector<AnnotatedLine> lines, const JsonValue& schema) {
  const std::optional<DefinitionsBlock> block = definitions_block(schema);
  if (!block) return SchemaTree{SchemaTree::Shape::plain, std::move(lines), {}};
  SplitLines split = split_lines(lines, *block);
  return assemble_tree(std::move(lines), schema, *block, std::move(split));
}

void render_schema_viewer(std::span<const AnnotatedLine> lines, bool header, std::uint64_t viewer, std::string& out,
                          LaterFigures* later) {
  out += "<div class=\"sv\"><div class=\"sc\">";
  if (header) {
    out +=
        "<div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid</span>"
        "<span class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>";
  }
  std::size_t number = 0;
  for (const AnnotatedLine& line : lines) append_viewer_row(viewer_row(line, ++number, later), viewer, out);
  out += "</div></div>";
}

void append_viewer_number(std::uint64_t viewer, std::string& out) {
  if (viewer == kViewerNumberLater) {
    out += kViewerNumberMarker;
  } else {
    out += std::to_string(viewer);
  }
}

void render_ref_components(const SchemaTree& tree, bool header, std::uint64_t viewer, std::string& out,
                           std::vector<std::size_t>* cuts, LaterFigures* later) {
  const auto cut = [&] {
    if (cuts != nullptr) cuts->push_back(out.size());
  };
  switch (tree.shape) {
    case SchemaTree::Shape::plain:
      render_schema_viewer(tree.lines, header, viewer, out, later);
      return;
    case SchemaTree::Shape::inline_component:
      append_inline_component(tree.components.front(), header, viewer, out, later);
      return;
    case SchemaTree::Shape::multi_reference:
      out += "<div class=\"multi-ref-schema\">";
      cut();
      append_inline_component(tree.components.front(), header, viewer, out, later);
      cut();
      append_component_block(std::span<const ComponentView>(tree.components).subspan(1), viewer, out, cuts, later);
      cut();
      out += "</div>";
      return;
    case SchemaTree::Shape::with_components:
      out += "<div class=\"with-components-schema\">";
      cut();
      render_schema_viewer(tree.lines, header, viewer, out, later);
      cut();
      append_component_block(tree.components, viewer, out, cuts, later);
      cut();
      out += "</div>";
      return;
  }
}

SchemaTree model_schema_tree(const JsonValue& schema, const kwtally::KeywordMap& map) {
  return render_schema_tree(render_annotated_schema(schema, map), schema);
}

}  // namespace lumivore::reports

/*
 * Renders one API operation as an accordion entry of the HTML report: a row summing up its
 * coverage, and a detail stored as an inert data block. render_operation_entry first computes the
 * row's figures and collects the examples, takes the next entry number from the shared
 * HtmlPageNumbers, writes the row, then builds the detail, where each parameter's schema viewer
 * takes the next viewer number. The range of viewer numbers the detail used is written on the
 * content, so numbers.viewer must be read before the detail is built. Text from the document
 * reaches the page only through the escape functions.
 */
#include "reports/html/html_operation_entry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/ascii.h"
#include "reports/html/html_escape.h"
#include "reports/html/html_responses.h"
#include "reports/html/html_schema_viewer.h"
#include "reports/operation_report.h"
#include "reports/shown_percent.h"

namespace lumivore::reports {

using openapi::Operation;
using openapi::Parameter;
using openapi::ParameterLocation;
namespace {

using kwtally::EntryIndex;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

// Counted and full keywords of one keyword map.
struct KeywordFigure {
  std::uint64_t full = 0;
  std::uint64_t total = 0;
};

// Walks the entries by index, not in key order, since only the totals matter; full can never
// exceed total because an entry is only tested for full after it has been counted.
KeywordFigure keyword_figure(const KeywordMap& map) {
  KeywordFigure figure;
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    if (!is_counted_request_keyword(map.key(i), entry)) continue;
    ++figure.total;
    if (classify_keyword(entry) == KeywordState::full) ++figure.full;
  }
  return figure;
}

// The six location lists, in section order.
constexpr std::size_t kSections = 6;
// Indexed by the section numbers chosen in group_parameters_by_location: 0 path through 5 body.
constexpr std::array<std::string_view, kSections> kSectionTitles = {"Path Parameters", "Query Parameters", "Headers",
                                                                    "Cookies",         "Form Parameters",  "Body"};

std::array<std::vector<const Parameter*>, kSections> group_parameters_by_location(const Operation& operation) {
  std::array<std::vector<const Parameter*>, kSections> lists;
  for (const Parameter& p : operation.parameters) {
    // Starts at Body, so a parameter whose is_body() is true lands there whatever its location
    // says. Each list keeps the declaration order and points into operation.parameters, so it is
    // valid only while the operation is unchanged.
    std::size_t section = 5;
    if (!p.is_body()) {
      switch (p.location()) {
        case ParameterLocation::path:
          section = 0;
          break;
        case ParameterLocation::query:
          section = 1;
          break;
        case ParameterLocation::header:
          section = 2;
          break;
        case ParameterLocation::cookie:
          section = 3;
          break;
        case ParameterLocation::form_data:
          section = 4;
          break;
        case ParameterLocation::body:
          section = 5;
          break;
      }
    }
    lists[section].push_back(&p);
  }
  return lists;
}

void append_item_name(const Parameter& p, std::string& out) {
  out += "<span class=\"op-item-name\">";
  escape_html_text(p.name(), out);
  out += "</span>";
}

// The viewer of one item, as a slot that the page script fills from the page's stored pieces; the
// first of the entry carries the column header.
void append_item_viewer(const Parameter& p, bool& first_item, HtmlPageNumbers& numbers, std::string& out) {
  // The viewer gets the current page-wide number, and only the entry's first viewer gets the
  // column header; clearing the flag and advancing the counter afterwards gives every viewer on
  // the page its own number, in print order.
  numbers.viewers.append_slot(model_schema_tree(p.model().schema, p.model().keyword_map), first_item, numbers.viewer,
                              out);
  first_item = false;
  ++numbers.viewer;
}

void render_parameter_items(std::string_view title, const std::vector<const Parameter*>& list, bool& first_item,
                            HtmlPageNumbers& numbers, std::string& out) {
  // Every figure is computed before any markup, because the section header shows the sum ahead of
  // its items. Example: items at 3/4 and 0/0 give the header "3 of 4", then "3 / 4" marked bad and
  // "no keywords".
  std::vector<KeywordFigure> figures;
  figures.reserve(list.size());
  KeywordFigure sum;
  for (const Parameter* p : list) {
    figures.push_back(keyword_figure(p->model().keyword_map));
    sum.full += figures.back().full;
    sum.total += figures.back().total;
  }
  out += "<div class=\"op-section\"><span>";
  // The title comes from kSectionTitles and so is appended without escaping.
  out += title;
  out += "</span><span class=\"op-section-meta\"><b>";
  out += std::to_string(sum.full);
  out += " of ";
  out += std::to_string(sum.total);
  out += "</b> keywords covered</span></div>";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const KeywordFigure& f = figures[i];
    out += "<div class=\"op-item\">";
    append_item_name(*list[i], out);
    if (f.total == 0) {
      out += "<span class=\"op-item-meta muted\">no keywords</span>";
    } else {
      out += f.full == f.total ? "<span class=\"op-item-meta ok\">" : "<span class=\"op-item-meta bad\">";
      out += std::to_string(f.full);
      out += " / ";
      out += std::to_string(f.total);
      out += "</span>";
    }
    out += "</div>";
    append_item_viewer(*list[i], first_item, numbers, out);
  }
}

// Used for operations without hits: no figures are computed, each item is marked "no coverage
// data", yet it still gets a viewer and still takes a viewer number.
void render_schema_section(std::string_view title, const std::vector<const Parameter*>& list, bool& first_item,
                           HtmlPageNumbers& numbers, std::string& out) {
  out += "<div class=\"op-section\"><span>";
  out += title;
  out += "</span><span class=\"op-section-meta bad\">not covered</span></div>";
  for (const Parameter* p : list) {
    out += "<div class=\"op-item\">";
    append_item_name(*p, out);
    out += "<span class=\"op-item-meta bad\">no coverage data</span></div>";
    append_item_viewer(*p, first_item, numbers, out);
  }
}

// Each text's lines (line feeds, "\r\n" too, no empty last line), all separated by <br>.
void append_errors(const Operation& operation, std::string& out) {
  // Sorting the views byte-wise makes the output independent of the order of operation.errors.
  std::vector<std::string_view> texts(operation.errors.begin(), operation.errors.end());
  std::sort(texts.begin(), texts.end());
  out += "<div class=\"op-errors\">";
  bool first = true;
  for (std::string_view text : texts) {
    std::size_t start = 0;
    // An empty text adds nothing, and a text ending in a line feed gets no empty last line. A "\r"
    // is dropped only before a line feed. `first` spans all texts, so <br> also separates one text
    // from the next: "b\r\nc\n" and "a" give "a<br>b<br>c".
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      const bool last = end == std::string_view::npos;
      if (last) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!last && line.ends_with('\r')) line.remove_suffix(1);
      if (!first) out += "<br>";
      first = false;
      escape_html_text(line, out);
      start = end + 1;
    }
  }
  out += "</div>";
}

// The singular is used for exactly 1 only ("0 parameters", "1 parameter"), and a zero count is
// dimmed.
void append_stat_stack(std::uint64_t count, std::string_view one, std::string_view many, std::string& out) {
  out +=
      count == 0 ? "<div class=\"stat-stack dim\"><span class=\"n\">" : "<div class=\"stat-stack\"><span class=\"n\">";
  out += std::to_string(count);
  out += "</span><span class=\"l\">";
  out += count == 1 ? one : many;
  out += "</span></div>";
}

template <typename Float>
std::string shortest_fixed(Float value) {
  std::array<char, 400> buffer;
  // Fixed format without a precision gives the shortest text that reads back as the same value;
  // 400 bytes hold the longest such double text (309 integer digits, or about 326 characters for
  // the smallest subnormal). On failure the text is empty, so the result is "".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string_view text(buffer.data(), result.ec == std::errc() ? std::size_t(result.ptr - buffer.data()) : 0);
  if (text.ends_with(".0")) text.remove_suffix(2);
  return std::string(text);
}

// What an entry's row shows, computed before its markup is written, and the examples its detail
// lists.
struct OperationEntryView {
  OperationEntry entry;
  // Names the sprite symbol after the "icon-" prefix used in the row.
  std::string_view icon;  // "check", "half" or "x"
  std::uint64_t progress = 0;
  std::vector<ExampleEntry> examples;
};

// Keyword figures and the examples, one pass over each map in key order; then the state, the
// percent and the progress figure they give.
OperationEntryView operation_entry_view(const Operation& operation) {
  // Example entries go to the detail's list in key order and are never counted as keywords; every
  // other counted entry adds to the totals. The entry number is set later, by
  // render_operation_entry.
  OperationEntryView view;
  OperationEntry& entry = view.entry;
  entry.parameters = operation.parameters.size();
  entry.deprecated = operation.deprecated;
  for (const Parameter& p : operation.parameters) {
    const KeywordMap& map = p.model().keyword_map;
    for (EntryIndex i : map.ordered()) {
      const KeywordEntry& e = map.entry(i);
      if (e.kind.tag == KeywordKindTag::example) {
        view.examples.push_back(collect_example(p, map.key(i), e));
      } else if (is_counted_request_keyword(map.key(i), e)) {
        ++entry.total_keywords;
        if (classify_keyword(e) == KeywordState::full) ++entry.full_keywords;
      }
    }
  }

  // With no counted keywords the percent is 100, so an operation with hits, no errors and 0/0
  // keywords counts as covered.
  entry.percent = entry.total_keywords == 0
                      ? 100.0f
                      : static_cast<float>(100.0 * double(entry.full_keywords) / double(entry.total_keywords));
  // Errors always make the entry uncovered. Without hits it is partial only when shadowed_by is
  // set. Example: 3 of 8 full with hits gives 37.5 percent and partial; 0 of 8 gives 0 and
  // uncovered.
  if (!operation.errors.empty()) {
    entry.state = EntryState::uncovered;
  } else if (operation.hits == 0) {
    entry.state = operation.shadowed_by ? EntryState::partial : EntryState::uncovered;
  } else if (entry.full_keywords == entry.total_keywords) {
    entry.state = EntryState::covered;
  } else {
    entry.state = entry.percent > 0 ? EntryState::partial : EntryState::uncovered;
  }
  // Keeps the colour (--pct) and the progress figure in line with the state: an uncovered entry
  // always shows 0.
  if (entry.state == EntryState::uncovered) entry.percent = 0;
  view.icon = entry.state == EntryState::covered ? "check" : entry.state == EntryState::partial ? "half" : "x";
  // A whole number that reads neither 0 nor 100 while only some keywords are full.
  view.progress = entry.percent > 0 ? shown_steps(static_cast<std::uint64_t>(std::floor(entry.percent)), 100,
                                                  entry.full_keywords, entry.total_keywords)
                                    : 0;
  return view;
}

// The row: a hidden checkbox and the label that toggles it.
void append_entry_row(const OperationEntryView& view, http::Method method, std::string_view path, std::string& out) {
  const OperationEntry& entry = view.entry;
  // Unique per page because numbers.entry grows by one for each entry; the label's `for` ties it
  // to the checkbox, so the entry opens without script.
  const std::string toggle_id = "acc-toggle" + std::to_string(entry.number);
  out += "<div class=\"accordion\" data-covered=\"";
  out += entry_state_text(entry.state);
  // The style sheet hides entries by the data-covered state and data-deprecated.
  out += entry.deprecated ? "\" data-deprecated=\"true\">" : "\">";
  out += "<input type=\"checkbox\" id=\"";
  out += toggle_id;
  out += "\"><label for=\"";
  out += toggle_id;
  out += "\" class=\"accordion-header magnitude state-";
  out += entry_state_text(entry.state);
  if (entry.deprecated) out += " deprecated";
  out += "\" style=\"--pct: ";
  // shortest_css_number turns a non-finite percent into "0", so the custom property always stays
  // valid CSS.
  out += shortest_css_number(entry.percent);
  out += "\">";

  out += "<span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use href=\"#icon-";
  out += view.icon;
  out += "\"/></svg></span>";

  const std::string_view name = http::method_name(method);
  out += "<span class=\"method ";
  // The class takes the lowercased method name; the visible text keeps it as method_name returns
  // it.
  for (char c : name) out += ascii_lower(c);
  out += "\">";
  out += name;
  out += "</span>";

  out += "<span class=\"operation path\" data-search=\"";
  // The path is escaped as an attribute twice: once as the search text and once as the tooltip;
  // the visible text is built by append_path_markup.
  escape_html_attribute(path, out);
  out += "\" title=\"";
  escape_html_attribute(path, out);
  out += "\">";
  append_path_markup(path, out);
  out += "</span>";

  append_stat_stack(entry.parameters, "parameter", "parameters", out);
  append_stat_stack(entry.total_keywords, "keyword", "keywords", out);

  out +=
      "<div class=\"coverage-cell\"><div class=\"progress-bar\"><div class=\"progress-fill\"></div></div>"
      "<span class=\"progress-text\">";
  // Shows the progress figure, not entry.percent, so the text follows the rounding done by
  // shown_steps.
  out += std::to_string(view.progress);
  out += "<span class=\"unit\">%</span></span></div>";
  out +=
      "<span class=\"accordion-arrow\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
      "href=\"#icon-arrow\"/></svg></span>";
  out += "</label>";
}

// The detail: errors, then with hits the parameter sections and the traffic responses, without hits
// (when there is anything to show) the sections marked "not covered" and the expected responses.
std::string entry_detail(const Operation& operation, std::vector<ExampleEntry> examples, HtmlPageNumbers& numbers) {
  // Built apart from `out`, because append_entry_content must compare it and wrap it in a data
  // block. first_item is shared by every section, so only the entry's first viewer carries the
  // header. Without hits and with nothing to show, the detail is just the empty div.
  std::string detail = "<div class=\"op-detail\">";
  if (!operation.errors.empty()) append_errors(operation, detail);
  bool first_item = true;
  if (operation.hits > 0) {
    const auto lists = group_parameters_by_location(operation);
    for (std::size_t s = 0; s < kSections; ++s) {
      if (!lists[s].empty()) render_parameter_items(kSectionTitles[s], lists[s], first_item, numbers, detail);
    }
    render_traffic_responses(operation, std::move(examples), detail);
  } else if (!operation.parameters.empty() || !operation.responses.empty() || operation.has_default) {
    const auto lists = group_parameters_by_location(operation);
    for (std::size_t s = 0; s < kSections; ++s) {
      if (!lists[s].empty()) render_schema_section(kSectionTitles[s], lists[s], first_item, numbers, detail);
    }
    render_expected_responses(operation, detail);
  }
  detail += "</div>";
  return detail;
}

// The detail is written into the page as an inert data block; the page script puts it in place when
// the entry is first opened, so a large page holds few elements while it loads. Viewers
// `first_viewer` to `end_viewer` - 1 are the detail's.
void append_entry_content(const std::string& detail, std::uint64_t first_viewer, std::uint64_t end_viewer,
                          std::string& out) {
  // The viewers the detail holds, so that an address naming one of their components finds the entry.
  std::string viewers;
  // An inclusive range: viewers 4 to 6 (first 4, end 7) give "4-6"; with no viewers the attribute
  // is left out.
  if (end_viewer > first_viewer) {
    viewers = " data-v=\"" + std::to_string(first_viewer) + "-" + std::to_string(end_viewer - 1) + "\"";
  }
  out += "<div class=\"accordion-content\">";
  // Without script the data block stays inert: the entry says so rather than opening onto nothing.
  if (detail != "<div class=\"op-detail\"></div>") {
    out += "<noscript><div class=\"op-noscript\">This detail needs JavaScript to be shown.</div></noscript>";
  }
  append_data_block("text/x-lumivore-detail", viewers, detail, out);
  out += "</div></div>";
}

}  // namespace

// Non-finite values become "0", so a style attribute always holds a number.
std::string shortest_css_number(float value) { return std::isfinite(value) ? shortest_fixed(value) : "0"; }
std::string shortest_css_number(double value) { return std::isfinite(value) ? shortest_fixed(value) : "0"; }

void append_path_markup(std::string_view path, std::string& out) {
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t open = path.find('{', at);
    // When no "{" is left, close is npos as well and the loop ends.
    const std::size_t close = open == std::string_view::npos ? open : path.find('}', open + 1);
    if (close == std::string_view::npos) break;
    // Each "{...}" pair, braces included, is wrapped in a var span; a "{" with no later "}" stops
    // the loop and the rest is plain text. Example: "/a/{id}/b{" gives "/a/", a span "{id}", then
    // "/b{".
    escape_html_text(path.substr(at, open - at), out);
    out += "<span class=\"var\">";
    escape_html_text(path.substr(open, close - open + 1), out);
    out += "</span>";
    at = close + 1;
  }
  escape_html_text(path.substr(at), out);
}

std::string_view entry_state_text(EntryState state) noexcept {
  switch (state) {
    case EntryState::covered:
      return "covered";
    case EntryState::partial:
      return "partial";
    case EntryState::uncovered:
      return "uncovered";
  }
  // Reached only for a value outside the three enumerators, which then reads as uncovered.
  return "uncovered";
}

OperationEntry render_operation_entry(std::string& out, http::Method method, std::string_view path,
                                      const Operation& operation, HtmlPageNumbers& numbers) {
  OperationEntryView view = operation_entry_view(operation);
  // The entry number is taken before the row is written, since the row's toggle id is built from
  // it.
  view.entry.number = ++numbers.entry;
  append_entry_row(view, method, path, out);
  // Read before entry_detail advances the counter, so first_viewer to numbers.viewer is exactly
  // the range of the detail's viewers.
  const std::uint64_t first_viewer = numbers.viewer;
  const std::string detail = entry_detail(operation, std::move(view.examples), numbers);
  append_entry_content(detail, first_viewer, numbers.viewer, out);
  return view.entry;
}

}  // namespace lumivore::reports

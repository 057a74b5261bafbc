/*
 * Builds the terminal coverage report: each operation's parameters are sorted into missed, partial
 * and covered, each operation becomes a row with a percent and colour, and the rows are laid out
 * by a TerminalTable whose Operation column may fold and whose four figure columns are
 * right-aligned. render_text_report walks the operations once to collect rows and a running total,
 * appends the TOTAL row last and renders at the requested width. The optional listing walks the
 * operations a second time and applies the same skip_empty test, so it matches the table.
 */
#include "reports/text_report.h"

#include <fmt/core.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/internal_stop.h"
#include "http/method.h"
#include "reports/operation_report.h"
#include "reports/shown_percent.h"
#include "reports/terminal_table.h"
#include "reports/visible_text.h"

namespace lumivore::reports {

using openapi::ApiSpec;
using openapi::Operation;
using openapi::Parameter;
using openapi::parameter_location_text;
using openapi::ParameterLocation;
using openapi::PathEntry;
namespace {

// Shorter Operation cells are padded to this many columns, so that short reports keep a readable
// first column.
constexpr std::size_t kOperationMinWidth = 30;
// When the table is wider than the terminal, only the Operation column narrows (its text folds onto
// more lines), down to this many columns; the figures are never cut.
constexpr std::size_t kOperationFoldFloor = 20;
// Left spacing of each figure column; their right spacing is 0, so the last column ends flush with
// the table.
constexpr std::size_t kNumberSpacing = 3;

// Each parameter lands in exactly one of the three counts, so params() is the operation's
// parameter count.
struct ParameterClasses {
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t covered = 0;

  std::uint64_t params() const noexcept { return missed + partial + covered; }
};

bool is_missed(const Parameter& parameter) { return parameter.model().keyword_map.hits() == 0; }

// Every counted keyword full; stops at the first that is not.
bool all_keywords_full(const kwtally::KeywordMap& map) {
  // A map without counted keywords returns true, so a sent parameter without them counts as
  // covered.
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
    const kwtally::KeywordEntry& entry = map.entry(i);
    if (is_counted_request_keyword(map.key(i), entry) && classify_keyword(entry) != KeywordState::full) return false;
  }
  return true;
}

// Missed is tested first, so an unsent parameter is never counted covered by the vacuous true of
// all_keywords_full.
ParameterClasses classify_parameters(const Operation& operation) {
  ParameterClasses classes;
  for (const Parameter& parameter : operation.parameters) {
    if (is_missed(parameter)) {
      ++classes.missed;
    } else if (all_keywords_full(parameter.model().keyword_map)) {
      ++classes.covered;
    } else {
      ++classes.partial;
    }
  }
  return classes;
}

enum class Colour : std::uint8_t { none = 0, red = 31, green = 32, yellow = 33 };

// No percent (no parameters) or colour switched off gives no colour. Green needs 100 within double
// epsilon, so 99.99 is yellow and 79.99 red.
Colour colour_of(std::optional<double> percent, bool colored) {
  if (!colored || !percent) return Colour::none;
  if (std::abs(*percent - 100.0) < std::numeric_limits<double>::epsilon()) return Colour::green;
  if (*percent >= 80.0) return Colour::yellow;
  return Colour::red;
}

struct TextReportRow {
  std::optional<double> percent;
  Colour colour = Colour::none;  // of Missed, Partial and Cover alike
  bool is_total = false;
  http::Method method = http::Method::GET;
  std::string_view path;
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t params = 0;
};

// Covered is not stored. It is recovered later as params - missed - partial; for example 3 params,
// 1 missed and 1 partial give covered 1 and 33.33%.
TextReportRow make_row(bool is_total, http::Method method, std::string_view path, std::uint64_t missed,
                       std::uint64_t partial, std::uint64_t covered, bool colored) {
  TextReportRow row;
  row.is_total = is_total;
  row.method = method;
  row.path = path;
  row.missed = missed;
  row.partial = partial;
  row.params = missed + partial + covered;
  row.percent = coverage_percent(covered, row.params);
  row.colour = colour_of(row.percent, colored);
  return row;
}

// "ESC[<code>m<text>ESC[0m", or the text alone for no colour.
std::string coloured(std::string_view text, Colour colour) {
  if (colour == Colour::none) return std::string(text);
  // The enum value is the SGR code; the trailing reset keeps the colour off the padding that
  // follows.
  return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(colour), text);
}

std::string operation_label(const TextReportRow& row) {
  // The TOTAL row carries GET and an empty path only as fillers, and they are never shown.
  if (row.is_total) return "TOTAL";
  return fmt::format("{} {}", http::method_name(row.method), visible_text(row.path));
}

// The percent with exactly two decimals (correctly rounded, ties to even) and "%"; "-" without one.
// A row with some but not all parameters covered never reads 100.00% or 0.00%.
std::string format_cover_percent(const TextReportRow& row) {
  if (!row.percent) return "-";
  const std::uint64_t covered = row.params - row.missed - row.partial;
  // With step 0.01, 1 of 20000 covered (0.005%) shows 0.01%, and 19999 of 20000 (99.995%) shows
  // 99.99%.
  return fmt::format("{:.2f}%", shown_percent(*row.percent, 0.01, covered, row.params));
}

std::vector<std::string> text_report_table_header() { return {"Operation", "Params", "Missed", "Partial", "Cover"}; }

std::vector<std::string> text_report_table_row_cells(const TextReportRow& row) {
  // Only Missed, Partial and Cover are coloured; the label and Params stay plain.
  return {operation_label(row), fmt::format("{}", row.params), coloured(fmt::format("{}", row.missed), row.colour),
          coloured(fmt::format("{}", row.partial), row.colour), coloured(format_cover_percent(row), row.colour)};
}

TerminalTable build_text_report_table(const std::vector<TextReportRow>& rows) {
  TerminalTable table(5);
  table.set_min_width(0, kOperationMinWidth);
  table.set_foldable(0, kOperationFoldFloor);
  for (std::size_t column = 1; column < 5; ++column) {
    table.set_alignment(column, ColumnAlignment::right);
    table.set_spacing(column, kNumberSpacing, 0);
  }
  table.add_row(text_report_table_header());
  for (const TextReportRow& row : rows) table.add_row(text_report_table_row_cells(row));
  // The table holds the header plus rows, so index 1 is the first data row and rows.size() is the
  // TOTAL row. With TOTAL alone, both rules fall at index 1 and draw one line.
  table.add_rule(1);            // under the header
  table.add_rule(rows.size());  // above the TOTAL row (the last one)
  return table;
}

// The operations of `spec`'s paths in report order, with `visit(method, path, operation)`.
template <typename Visit>
void for_each_operation(const ApiSpec& spec, Visit visit) {
  // Order is the path table's, then each path item's method order.
  for (const PathEntry& entry : spec.paths()) {
    for (const auto& [method, operation] : entry.item) visit(method, std::string_view(entry.key), operation);
  }
}

void write_missing_parameters(std::string& out, const ApiSpec& spec, bool skip_empty) {
  bool heading = false;
  std::vector<ParameterLocation> locations;
  for_each_operation(spec, [&](http::Method method, std::string_view path, const Operation& operation) {
    // The same drop as in the table, so an operation hidden there is not listed. Operations
    // dropped by skip_covered have no missed parameters, so no such test is needed.
    if (skip_empty) {
      const ParameterClasses classes = classify_parameters(operation);
      if (classes.covered + classes.partial == 0) return;
    }
    // Locations in the order in which they first occur among the missed parameters.
    locations.clear();
    // Linear search over the few locations seen keeps first-occurrence order.
    for (const Parameter& parameter : operation.parameters) {
      if (!is_missed(parameter)) continue;
      const ParameterLocation location = parameter.location();
      bool known = false;
      for (ParameterLocation seen : locations) known = known || seen == location;
      if (!known) locations.push_back(location);
    }
    // The heading is written only before the first operation that has a missed parameter. Its
    // leading blank line follows the table, which ends without a line break.
    if (locations.empty()) return;
    if (!heading) {
      out += "\n\nUncovered Parameters:";
      heading = true;
    }
    out += fmt::format("\n{} {}:", http::method_name(method), visible_text(path));
    for (ParameterLocation location : locations) {
      out += fmt::format("\n    {}: ", parameter_location_text(location));
      bool first = true;
      for (const Parameter& parameter : operation.parameters) {
        if (!is_missed(parameter) || parameter.location() != location) continue;
        if (!first) out += ", ";
        append_visible_text(parameter.name(), out);
        first = false;
      }
      // Each location came from a missed parameter, so at least one name is written.
      if (first) internal_stop("Parameters list is never empty");
    }
  });
}

}  // namespace

std::string render_text_report(const ApiSpec& spec, const TextReportOptions& options) {
  std::vector<TextReportRow> rows;
  // One extra slot for the TOTAL row.
  rows.reserve(spec.operation_count() + 1);
  ParameterClasses total;
  for_each_operation(spec, [&](http::Method method, std::string_view path, const Operation& operation) {
    const ParameterClasses classes = classify_parameters(operation);
    // A dropped operation's covered parameters still count: a dropped A with 2 covered plus B with
    // 1 missed gives TOTAL params 3, missed 1, cover 66.67%. An operation without parameters also
    // meets this test and is dropped.
    if (options.skip_covered && classes.missed == 0 && classes.partial == 0) {
      total.covered += classes.covered;
      return;
    }
    if (options.skip_empty && classes.covered + classes.partial == 0) return;
    rows.push_back(make_row(false, method, path, classes.missed, classes.partial, classes.covered, options.colored));
    total.missed += classes.missed;
    total.partial += classes.partial;
    total.covered += classes.covered;
  });
  // TOTAL is always appended; with no operations its params are 0 and Cover reads "-".
  rows.push_back(make_row(true, http::Method::GET, {}, total.missed, total.partial, total.covered, options.colored));

  std::string out = build_text_report_table(rows).render(options.width);
  if (options.show_missing) write_missing_parameters(out, spec, options.skip_empty);
  return out;
}

}  // namespace lumivore::reports

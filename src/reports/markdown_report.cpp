/*
 * Renders the Markdown coverage comment. Each operation of the path table becomes a MarkdownRow of
 * covered/total pairs for four columns. The rows are summed into Figures, split into untested (no
 * hits) and tested lists, and each list is sorted. The output is the headline, status counts, a
 * fenced block of bar rows, zero-coverage warnings, the untested and tested tables (ten rows
 * shown, more folded) and a footer. Columns left out of options.columns are still summed but are
 * not shown in tables or bars. The finished text is checked as UTF-8 before it is returned.
 */
#include "reports/markdown_report.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "core/internal_stop.h"
#include "core/utf8.h"
#include "http/method.h"
#include "reports/operation_report.h"
#include "reports/report_version.h"
#include "reports/shown_percent.h"
#include "reports/visible_text.h"

namespace lumivore::reports {

using openapi::Operation;
using openapi::Parameter;
using openapi::PathEntry;
using openapi::Response;
namespace {

// Written as the first line of every report, ahead of the headline.
constexpr std::string_view kMarker = "<!-- lumivore-coverage-report -->";
constexpr std::string_view kProductSite = "https://github.com/lumivore/lumivore_plainfold";

constexpr std::string_view kTested = "\u2705";      // ✅
constexpr std::string_view kUntested = "\u274C";    // ❌
constexpr std::string_view kRed = "\U0001F534";     // 🔴
constexpr std::string_view kYellow = "\U0001F7E1";  // 🟡
constexpr std::string_view kGreen = "\U0001F7E2";   // 🟢
constexpr std::string_view kWarning = "\u26A0\uFE0F";
constexpr std::string_view kChart = "\U0001F4CA";  // 📊
constexpr std::string_view kFullCell = "\u2588";   // █
constexpr std::string_view kEmptyCell = "\u2591";  // ░
constexpr std::string_view kDash = "\u2014";       // —
constexpr std::string_view kEllipsis = "\u2026";   // …

// Bars are this many cells wide; write_markdown_bar_row scales by 20.0 to match.
constexpr std::size_t kBarCells = 20;
// A section shows kShownRows rows as a table, up to kFoldedRows more inside <details>, and only a
// count for the rest.
constexpr std::size_t kShownRows = 10;
constexpr std::size_t kFoldedRows = 40;

constexpr MarkdownColumn kColumnOrder[] = {MarkdownColumn::parameters, MarkdownColumn::keywords,
                                           MarkdownColumn::responses, MarkdownColumn::examples};

struct Pair {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;

  Pair& operator+=(const Pair& other) {
    covered += other.covered;
    total += other.total;
    return *this;
  }
};

// The covered/total pairs of the four columns, for one operation or for the whole report.
struct ColumnPairs {
  Pair parameters;
  Pair keywords;
  Pair responses;
  Pair examples;

  // The return after the switch serves only a value outside the four enumerators.
  const Pair& pair(MarkdownColumn column) const {
    switch (column) {
      case MarkdownColumn::parameters:
        return parameters;
      case MarkdownColumn::keywords:
        return keywords;
      case MarkdownColumn::responses:
        return responses;
      case MarkdownColumn::examples:
        return examples;
    }
    return parameters;
  }

  ColumnPairs& operator+=(const ColumnPairs& other) {
    parameters += other.parameters;
    keywords += other.keywords;
    responses += other.responses;
    examples += other.examples;
    return *this;
  }
};

// Parameters checked at all and keywords seen either way (full or partial): the zero-coverage
// warnings say "none were tested", which holds only while both are 0, not while none is covered.
struct Exercised {
  std::uint64_t parameters = 0;
  std::uint64_t keywords = 0;

  Exercised& operator+=(const Exercised& other) {
    parameters += other.parameters;
    keywords += other.keywords;
    return *this;
  }
};

struct MarkdownRow {
  http::Method method = http::Method::GET;
  std::string_view path;
  std::uint64_t hits = 0;
  ColumnPairs columns;
  Exercised exercised;
};

// The enumerator order is the severity and sort order. sort_tested_rows lists red rows first, and
// write_tested_section takes the smallest value as a section's worst status.
enum class RowStatus : std::uint8_t { red = 0, yellow = 1, green = 2, none = 3 };

// covered / total below the threshold (false for a NaN threshold). REQUIRES: total > 0.
bool below_threshold(const Pair& parameters, double weak_threshold) {
  // Example: 2 of 5 parameters covered with threshold 0.5 gives 0.5 > 0.4, so the row is below the
  // threshold; 3 of 5 gives 0.6, so it is not.
  return weak_threshold > static_cast<double>(parameters.covered) / static_cast<double>(parameters.total);
}

// An operation without parameters gets none, which sorts last among tested rows. One with
// parameters but none covered is red whatever the threshold.
RowStatus row_status(const MarkdownRow& row, double weak_threshold) {
  if (row.columns.parameters.total == 0) return RowStatus::none;
  if (row.columns.parameters.covered == 0) return RowStatus::red;
  if (below_threshold(row.columns.parameters, weak_threshold)) return RowStatus::yellow;
  return RowStatus::green;
}

std::string_view status_symbol(RowStatus status) {
  switch (status) {
    case RowStatus::red:
      return kRed;
    case RowStatus::yellow:
      return kYellow;
    default:
      return kGreen;
  }
}

MarkdownRow build_row(http::Method method, std::string_view path, const Operation& operation) {
  // All pairs start at zero; each parameter and response adds to them below.
  MarkdownRow row{method, path, operation.hits, {}, {}};
  for (const Parameter& parameter : operation.parameters) {
    const kwtally::KeywordMap& map = parameter.model().keyword_map;
    const ParameterKeywordCounts counts = count_parameter_keywords(map);
    row.columns.keywords += Pair{counts.full, counts.counted};
    row.columns.examples += Pair{counts.examples_used, counts.examples};
    // A parameter counts as covered only when its map was hit and every counted keyword is full.
    // Every parameter adds 1 to the total.
    row.columns.parameters += Pair{map.hits() > 0 && counts.all_full() ? 1u : 0u, 1};
    // exercised is looser than covered: a parameter counts once its map was hit at all, and
    // keywords count when full or partial. The zero-coverage warnings test these figures.
    row.exercised += Exercised{map.hits() > 0 ? 1u : 0u, counts.full + counts.partial};
  }
  for (const Response& response : operation.responses) row.columns.responses += Pair{response.hits > 0 ? 1u : 0u, 1};
  // When the operation has a default response, it counts as one more response.
  if (operation.has_default) row.columns.responses += Pair{operation.default_response.hits > 0 ? 1u : 0u, 1};
  return row;
}

// Untested rows list DELETE first, then PATCH, POST and GET; every other method shares the last
// rank.
int method_rank(http::Method method) {
  switch (method) {
    case http::Method::DELETE:
      return 0;
    case http::Method::PATCH:
      return 1;
    case http::Method::POST:
      return 2;
    case http::Method::GET:
      return 3;
    default:
      return 4;
  }
}

void sort_untested_rows(std::vector<const MarkdownRow*>& rows) {
  // Within a rank, rows are ordered by path. stable_sort keeps the path-table order for rows whose
  // rank and path are both equal, such as two methods that share rank 4.
  std::stable_sort(rows.begin(), rows.end(), [](const MarkdownRow* a, const MarkdownRow* b) {
    const int ra = method_rank(a->method);
    const int rb = method_rank(b->method);
    if (ra != rb) return ra < rb;
    return a->path < b->path;
  });
}

void sort_tested_rows(std::vector<const MarkdownRow*>& rows, double weak_threshold) {
  // Tested rows run red, yellow, green, then rows without parameters, each group ordered by path.
  std::stable_sort(rows.begin(), rows.end(), [weak_threshold](const MarkdownRow* a, const MarkdownRow* b) {
    const RowStatus sa = row_status(*a, weak_threshold);
    const RowStatus sb = row_status(*b, weak_threshold);
    if (sa != sb) return sa < sb;
    return a->path < b->path;
  });
}

std::string_view column_label(MarkdownColumn column) {
  switch (column) {
    case MarkdownColumn::parameters:
      return "Parameters";
    case MarkdownColumn::keywords:
      return "Keywords";
    case MarkdownColumn::responses:
      return "Responses";
    case MarkdownColumn::examples:
      return "Examples";
  }
  return "";
}

void append_repeated(std::string& out, std::string_view piece, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) out += piece;
}

// `text` right-aligned in `width` characters (code points).
void append_right_aligned(std::string& out, std::string_view text, std::size_t width) {
  // Width is counted in code points, so the multi-byte dash lines up with ASCII figures.
  const std::size_t characters = count_code_points(text);
  if (characters < width) out.append(width - characters, ' ');
  out += text;
}

// Halves away from zero, as std::round does.
std::uint64_t rounded_share(std::uint64_t covered, std::uint64_t total, double scale) {
  // Example: 1 of 3 scaled by 20.0 gives 6.67, which rounds to 7 cells; scaled by 100.0 it gives
  // 33.3, which rounds to 33. Both callers pass only a total above 0.
  const double ratio = static_cast<double>(covered) / static_cast<double>(total);
  return static_cast<std::uint64_t>(std::round(ratio * scale));
}

void write_markdown_bar_row(std::string& out, std::string_view label, const Pair& pair, std::size_t pad_width) {
  out += label;
  // A column with nothing defined shows an empty bar and a dash in place of both the figures and
  // the percent.
  if (pair.total == 0) {
    append_repeated(out, kEmptyCell, kBarCells);
    out += "  ";
    append_right_aligned(out, kDash, pad_width);
    out += '\n';
    return;
  }
  const std::size_t full =
      static_cast<std::size_t>(std::min<std::uint64_t>(rounded_share(pair.covered, pair.total, 20.0), kBarCells));
  append_repeated(out, kFullCell, full);
  append_repeated(out, kEmptyCell, kBarCells - full);
  out += "  ";
  append_right_aligned(out, fmt::format("{}/{}", pair.covered, pair.total), pad_width);
  out += "  ";
  const std::uint64_t percent =
      shown_steps(rounded_share(pair.covered, pair.total, 100.0), 100, pair.covered, pair.total);
  append_right_aligned(out, fmt::format("{}", percent), 4);
  out += "%\n";
}

struct Figures {
  std::uint64_t operations = 0;
  std::uint64_t tested = 0;
  std::uint64_t untested = 0;
  // Counts tested operations that have parameters and whose covered share is below the threshold,
  // including those with none covered.
  std::uint64_t weak = 0;  // k
  ColumnPairs columns;
  Exercised exercised;
};

void write_zero_coverage_warnings(std::string& out, const Figures& figures) {
  // Tested against exercised, not covered: a parameter that was hit but is not fully covered is
  // enough to suppress the warning.
  if (figures.columns.parameters.total > 0 && figures.exercised.parameters == 0) {
    out += fmt::format("> {} **Parameter coverage is 0%** {} {} parameters defined but none were tested.\n", kWarning,
                       kDash, figures.columns.parameters.total);
  }
  if (figures.columns.keywords.total > 0 && figures.exercised.keywords == 0) {
    out += fmt::format("> {} **Keyword coverage is 0%** {} {} keywords defined but none were tested.\n", kWarning,
                       kDash, figures.columns.keywords.total);
  }
}

void write_column_cells(std::string& out, MarkdownColumns columns) {
  out += "| | Method | Path";
  for (MarkdownColumn column : kColumnOrder) {
    if (columns.contains(column)) {
      out += " | ";
      out += column_label(column);
    }
  }
  // Alignment row: the status column and the figure columns are centered; method and path keep the
  // default alignment.
  out += " |\n|:---:|--------|------";
  for (MarkdownColumn column : kColumnOrder) {
    if (columns.contains(column)) out += "|:---:";
  }
  out += "|\n";
}

// `text` as a code span in a table cell. Control characters are shown as escapes (a line break would
// end the table); "|" is escaped, since a table splits its cells at a bare pipe even inside a code
// span; the fence is one backtick longer than the longest run of backticks inside, and a text that
// begins or ends with a backtick (or with a space at both ends) is padded with one space on each
// side, which the reader strips again.
void append_code_span(std::string_view text, std::string& out) {
  std::string body;
  for (char c : visible_text(text)) {
    // The backslash goes into body before the fence is measured, so it ends up inside the code
    // span.
    if (c == '|') body += '\\';
    body += c;
  }
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : body) {
    // Example: "a``b" has a longest run of 2, so the fence is "```" with no padding. "`x" has a
    // run of 1 and begins with a backtick, so it becomes "`` `x ``".
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = !body.empty() &&
                   (body.front() == '`' || body.back() == '`' ||
                    (body.front() == ' ' && body.back() == ' ' && body.find_first_not_of(' ') != std::string::npos));
  out += fence;
  if (pad) out += ' ';
  out += body;
  if (pad) out += ' ';
  out += fence;
}

// "| {symbol} | `{method}` | {path as a code span}"
void write_row_start(std::string& out, std::string_view symbol, http::Method method, std::string_view path) {
  out += fmt::format("| {} | `{}` | ", symbol, http::method_name(method));
  append_code_span(path, out);
}

void write_untested_row(std::string& out, std::span<const MarkdownRow* const> rows, MarkdownColumns columns) {
  write_column_cells(out, columns);
  for (const MarkdownRow* row : rows) {
    write_row_start(out, kUntested, row->method, row->path);
    for (MarkdownColumn column : kColumnOrder) {
      if (columns.contains(column)) out += fmt::format(" | 0/{}", row->columns.pair(column).total);
    }
    out += " |\n";
  }
}

void write_tested_row(std::string& out, std::span<const MarkdownRow* const> rows, MarkdownColumns columns,
                      double weak_threshold) {
  write_column_cells(out, columns);
  for (const MarkdownRow* row : rows) {
    write_row_start(out, status_symbol(row_status(*row, weak_threshold)), row->method, row->path);
    for (MarkdownColumn column : kColumnOrder) {
      if (!columns.contains(column)) continue;
      const Pair& pair = row->columns.pair(column);
      out += fmt::format(" | {}/{}", pair.covered, pair.total);
    }
    out += " |\n";
  }
}

// The first ten rows as a table; then up to forty more folded into a <details> block; then a remark
// for the rest. `write_table` writes one whole table of the rows given.
template <typename WriteTable>
void write_rows_folded(std::string& out, std::span<const MarkdownRow* const> rows,
                       const std::optional<std::string>& report_url, WriteTable write_table) {
  // Example: 55 rows show 10 in the table, 40 folded, and 5 only in the remark. 12 rows show 10
  // and fold 2, with no remark.
  write_table(rows.first(std::min(rows.size(), kShownRows)));
  if (rows.size() <= kShownRows) return;
  const std::size_t shown = std::min(rows.size() - kShownRows, kFoldedRows);
  // Compared before subtracting, so the count cannot wrap below zero.
  const std::size_t rest = rows.size() > kShownRows + kFoldedRows ? rows.size() - kShownRows - kFoldedRows : 0;
  out += fmt::format("\n<details>\n<summary>{} more</summary>\n\n", shown);
  write_table(rows.subspan(kShownRows, shown));
  out += "\n</details>\n";
  if (rest > 0) {
    if (report_url) {
      out += fmt::format("\n{} and {} more {} [view full report]({})\n", kEllipsis, rest, kDash, *report_url);
    } else {
      out += fmt::format("\n{} and {} more\n", kEllipsis, rest);
    }
  }
}

void write_untested_section(std::string& out, std::span<const MarkdownRow* const> rows,
                            const std::optional<std::string>& report_url, MarkdownColumns columns) {
  out += fmt::format("### {} Untested ({})\n\n", kUntested, rows.size());
  write_rows_folded(out, rows, report_url,
                    [&](std::span<const MarkdownRow* const> part) { write_untested_row(out, part, columns); });
}

void write_tested_section(std::string& out, std::span<const MarkdownRow* const> rows,
                          const std::optional<std::string>& report_url, MarkdownColumns columns,
                          double weak_threshold) {
  // Starting at none and taking the minimum picks the most severe status. A section where no row
  // has parameters stays at none, which status_symbol shows as green.
  RowStatus worst = RowStatus::none;
  for (const MarkdownRow* row : rows) worst = std::min(worst, row_status(*row, weak_threshold));
  out += fmt::format("### {} Tested ({})\n\n", status_symbol(worst), rows.size());
  write_rows_folded(out, rows, report_url, [&](std::span<const MarkdownRow* const> part) {
    write_tested_row(out, part, columns, weak_threshold);
  });
}

void write_markdown_footer(std::string& out, const std::optional<std::string>& report_url,
                           const std::optional<std::string>& sub_text) {
  // The link and its separator appear only with a report URL.
  if (report_url) out += fmt::format("{} [View full report]({}) | ", kChart, *report_url);
  out += fmt::format("Powered by [Lumivore]({}) v{}\n", kProductSite, kLumivoreVersion);
  if (sub_text) out += fmt::format("\n<sub>{}</sub>\n", *sub_text);
}

void write_headline(std::string& out, const Figures& f, bool is_pull_request) {
  const std::string_view word = f.operations == 1 ? "operation" : "operations";
  // Cases are tried in order and the first match wins: all untested, some untested, no parameter
  // covered anywhere, weak rows, then all tested. With zero operations, only the last branch
  // matches, giving "All 0 operations tested."
  if (f.operations > 0 && f.untested == f.operations) {
    out += is_pull_request
               ? fmt::format("## Merging this PR will leave all {} {} untested. Please review.\n", f.operations, word)
               : fmt::format("## All {} {} untested. Please review.\n", f.operations, word);
  } else if (f.untested > 0) {
    out += is_pull_request ? fmt::format("## Merging this PR will leave {} of {} {} untested. Please review.\n",
                                         f.untested, f.operations, word)
                           : fmt::format("## {} of {} {} untested. Please review.\n", f.untested, f.operations, word);
  } else if (f.columns.parameters.total > 0 && f.columns.parameters.covered == 0) {
    out +=
        is_pull_request
            ? fmt::format("## Merging this PR leaves all {} {} tested {} but 0% parameter coverage. Please review.\n",
                          f.operations, word, kDash)
            : fmt::format("## All {} {} tested {} but 0% parameter coverage. Please review.\n", f.operations, word,
                          kDash);
  } else if (f.weak > 0) {
    out += is_pull_request
               ? fmt::format("## Merging this PR leaves all {} {} tested {} {} with partial coverage. Please review.\n",
                             f.operations, word, kDash, f.weak)
               : fmt::format("## All {} {} tested {} {} with partial coverage. Please review.\n", f.operations, word,
                             kDash, f.weak);
  } else {
    out += fmt::format("## All {} {} tested.\n", f.operations, word);
  }
}

}  // namespace

std::string_view markdown_column_name(MarkdownColumn column) noexcept {
  switch (column) {
    case MarkdownColumn::parameters:
      return "parameters";
    case MarkdownColumn::keywords:
      return "keywords";
    case MarkdownColumn::responses:
      return "responses";
    case MarkdownColumn::examples:
      return "examples";
  }
  return "";
}

std::string MarkdownColumns::text() const {
  std::string out;
  for (MarkdownColumn column : kColumnOrder) {
    if (!contains(column)) continue;
    if (!out.empty()) out += ", ";
    out += markdown_column_name(column);
  }
  return out;
}

std::string render_markdown_report(std::span<const PathEntry> paths, const MarkdownReportOptions& options) {
  std::vector<MarkdownRow> rows;
  for (const PathEntry& entry : paths) {
    // Rows are built in path-table order, and each entry's item yields its method and operation
    // pairs.
    for (const auto& [method, operation] : entry.item) rows.push_back(build_row(method, entry.key, operation));
  }

  Figures figures;
  std::vector<const MarkdownRow*> untested;
  std::vector<const MarkdownRow*> tested;
  bool weak_without_coverage = false;  // a weak row without any covered parameter
  for (const MarkdownRow& row : rows) {
    ++figures.operations;
    figures.columns += row.columns;
    figures.exercised += row.exercised;
    // Untested rows still add their totals to the figures, so the bars count their parameters and
    // responses as uncovered.
    if (row.hits == 0) {
      untested.push_back(&row);
      continue;
    }
    tested.push_back(&row);
    // Only tested rows can be weak. weak_without_coverage switches the partial count's symbol to
    // red.
    if (row.columns.parameters.total > 0 && below_threshold(row.columns.parameters, options.weak_threshold)) {
      ++figures.weak;
      if (row.columns.parameters.covered == 0) weak_without_coverage = true;
    }
  }
  figures.tested = tested.size();
  figures.untested = untested.size();
  sort_untested_rows(untested);
  sort_tested_rows(tested, options.weak_threshold);
  // weak counts only tested rows, so this subtraction cannot wrap.
  const std::uint64_t well_tested = figures.tested - figures.weak;

  std::string out;
  out += kMarker;
  out += '\n';
  write_headline(out, figures, options.is_pull_request);
  out += '\n';
  if (figures.untested == 0 && figures.weak == 0) {
    out += fmt::format("`{} {}` tested\n", kTested, well_tested);
  } else {
    // The two trailing spaces make a Markdown hard line break between the count lines.
    if (figures.untested > 0) out += fmt::format("`{} {}` untested  \n", kUntested, figures.untested);
    if (figures.weak > 0) {
      out += fmt::format("`{} {}` partial  \n", weak_without_coverage ? kRed : kYellow, figures.weak);
    }
    if (well_tested > 0) out += fmt::format("`{} {}` tested\n", kTested, well_tested);
  }
  out += '\n';

  // Bars, padded to the widest "covered/total" among the lines that show one.
  const Pair operations{figures.tested, figures.operations};
  // Width starts from the Operations figure, or 1 for the lone dash shown when there are no
  // operations. Example: 12/150 and 3/7 give 6.
  std::size_t pad_width =
      figures.operations == 0 ? 1 : fmt::formatted_size("{}/{}", operations.covered, operations.total);
  for (MarkdownColumn column : kColumnOrder) {
    const Pair& pair = figures.columns.pair(column);
    if (options.columns.contains(column) && pair.total > 0) {
      pad_width = std::max(pad_width, fmt::formatted_size("{}/{}", pair.covered, pair.total));
    }
  }
  out += "```\n";
  write_markdown_bar_row(out, "Operations  ", operations, pad_width);
  // Index i of kLabels matches kColumnOrder, and each label is padded to the width of "Operations
  // ".
  constexpr std::string_view kLabels[] = {"Parameters  ", "Keywords    ", "Responses   ", "Examples    "};
  for (std::size_t i = 0; i < std::size(kColumnOrder); ++i) {
    if (options.columns.contains(kColumnOrder[i])) {
      write_markdown_bar_row(out, kLabels[i], figures.columns.pair(kColumnOrder[i]), pad_width);
    }
  }
  out += "```\n";
  // Written after the fence closes, so the warnings render as block quotes and not as code.
  write_zero_coverage_warnings(out, figures);
  out += '\n';

  if (!untested.empty()) {
    out += "---\n\n";
    write_untested_section(out, untested, options.report_url, options.columns);
    out += '\n';
  }
  if (!tested.empty()) {
    write_tested_section(out, tested, options.report_url, options.columns, options.weak_threshold);
    out += '\n';
  }
  out += "---\n\n";
  write_markdown_footer(out, options.report_url, options.sub_text);

  // Stops with an internal error if any part wrote bytes that are not valid UTF-8.
  if (!is_valid_utf8(out)) internal_stop("markdown output is always valid UTF-8");
  return out;
}

}  // namespace lumivore::reports

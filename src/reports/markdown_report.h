// The Markdown coverage report: a summary meant to be posted as a pull-request comment.
//
// render_markdown_report writes, in order: the marker line "<!-- lumivore-coverage-report -->" (by
// which a bot finds its earlier comment again), a one-line verdict, the counts of untested, weakly
// covered and tested operations, a code block of text bars (operations, then the chosen columns),
// warnings for dimensions with no coverage at all, a table of the untested and one of the tested
// operations (ten rows shown, up to forty more folded into a <details> block, a remark for the rest),
// and a footer with the optional link to the full report, the product credit and an optional note.
//
// Figures are counted per operation straight from the map (no OperationReport is built), with the
// request-side keyword classification of operation_report.h: parameters covered and total (a
// parameter is covered when it was hit and every counted keyword is full), keywords full and total,
// declared responses hit and total (the default one included when declared; unexpected statuses never
// count), examples used and total.
//
// Untested operations (no hits) are listed by method rank (DELETE, PATCH, POST, GET, then the rest
// alike) and path; tested ones by status (red: none of its parameters covered, yellow: its share of
// covered parameters is below the weak threshold, green, none: no parameters) and path. Both sorts are
// stable and compare paths byte-wise.
//
// Bars show a percent rounded to a whole number, which never reads 100 while something is uncovered
// nor 0 while something is covered (shown_percent.h).
//
// Report URL and note are inserted verbatim (no escaping). Paths come from the document and go into
// code spans in table cells: their control characters are shown as "\x1b" escapes, "|" is escaped
// and a path holding backticks gets a longer fence, so that no path breaks the table. The map
// is read in place and not changed; the caller has recorded pending interactions and holds the map
// for the call. The result is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "openapi/model/api_spec.h"

namespace lumivore::reports {

// One optional column of the report (a bar line and a table column each).
enum class MarkdownColumn : std::uint8_t { parameters = 1, keywords = 2, responses = 4, examples = 8 };

// "parameters", "keywords", "responses", "examples".
std::string_view markdown_column_name(MarkdownColumn column) noexcept;

// A set of MarkdownColumn in one byte. Members always come out in bit order (parameters, keywords,
// responses, examples), whatever order they were added in.
class MarkdownColumns {
 public:
  static constexpr std::uint8_t kAllBits = 0x0F;

  constexpr MarkdownColumns() noexcept = default;
  constexpr explicit MarkdownColumns(std::uint8_t bits) noexcept : bits_(bits & kAllBits) {}
  static constexpr MarkdownColumns all() noexcept { return MarkdownColumns(kAllBits); }

  constexpr std::uint8_t bits() const noexcept { return bits_; }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr bool contains(MarkdownColumn column) const noexcept { return (bits_ & std::uint8_t(column)) != 0; }
  constexpr void insert(MarkdownColumn column) noexcept { bits_ |= std::uint8_t(column); }

  // The member names in bit order joined by ", " ("parameters, keywords, responses, examples" for
  // all; "" for none).
  std::string text() const;

  friend constexpr bool operator==(MarkdownColumns, MarkdownColumns) = default;

 private:
  std::uint8_t bits_ = 0;
};

struct MarkdownReportOptions {
  // The address of the full report: a link in the footer and in the remark on rows left out.
  std::optional<std::string> report_url;
  // A closing note, written as "<sub>note</sub>" after the footer.
  std::optional<std::string> sub_text;
  // A tested operation whose covered share of parameters is below this is weak (1.0: every tested
  // operation that has an uncovered parameter). No range is enforced; NaN makes nothing weak.
  double weak_threshold = 1.0;
  MarkdownColumns columns = MarkdownColumns::all();
  // Phrases the headline as the outcome of merging a pull request.
  bool is_pull_request = false;
};

// The report for `paths` (an ApiSpec's path table, in its order). Never fails on map content; a
// broken method table stops as iterating it does.
std::string render_markdown_report(std::span<const openapi::PathEntry> paths, const MarkdownReportOptions& options);

}  // namespace lumivore::reports

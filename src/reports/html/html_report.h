// render_html_report: the coverage of one map as a single self-contained HTML page.
//
// The page carries its style sheet, script and icons inline (html_assets.h); the only outside
// resource it loads is a web-font stylesheet. Its parts, in order: head (title, favicon, font
// links, styles), the icon sprite, the header (title, "API Coverage Report", generation time), five
// metric cards from coverage_summary, the filter bar (search, state filters with their counts,
// expand/collapse), the operation groups holding one entry per operation (html_operation_entry.h),
// the footer with the module's version, and the script.
//
// Metric cards: operations seen, parameters full, keywords full, examples seen and responses seen,
// each over its total. A card is neutral ("—", "not declared") with a total of 0, uncovered ("0")
// with nothing covered, covered ("100") with everything covered, else partial, showing the percent
// truncated to one decimal (2 of 3 gives "66.6", never rounded up; computed on the integers, so no
// floating-point error shows). Its ring and colour follow `--pct`, the percent covered * 100 / total
// as a 64-bit float (2 of 3 gives 66.66666666666667).
//
// Groups: an operation goes to the group of its first tag that is not blank (slug: the tag's runs
// of ASCII letters and digits, lower-cased, joined by "-"), else of the first path segment that is
// not empty, "api", a version ("v1" to "v3") or a parameter, else "other". Groups are ordered by
// slug bytes, "other" last; each shows its operation counts by state and the share of full keywords
// among its entries' counted keywords (100 when they have none).
//
// Entry details wait in inert data blocks and schema viewers are stored as shared pieces at the end of
// the page (html_viewer_store.h), their counts beside them in each slot, put in place by the page
// script when an entry is first shown or all are expanded: a page of a thousand operations stays a
// few megabytes whatever the traffic, opens at once, and reads the same. Without script, an entry
// says that its detail needs it.
//
// The page is built in one growing text and changes nothing in the map; the caller has recorded
// pending interactions first. Two pages of the same coverage differ only in the generation time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "openapi/record/api_coverage.h"
#include "openapi/model/operation.h"

namespace lumivore::reports {

inline constexpr std::string_view kDefaultHtmlReportTitle = "Lumivore Report";

struct HtmlReportOptions {
  // The page title; kDefaultHtmlReportTitle when absent.
  std::optional<std::string> title;
};

// The page, generated now (UTC, to the second).
std::string render_html_report(const openapi::ApiSpec& spec, const HtmlReportOptions& options);
// The page as generated at `generated_at`.
std::string render_html_report(const openapi::ApiSpec& spec, const HtmlReportOptions& options,
                               std::chrono::system_clock::time_point generated_at);
inline std::string render_html_report(const openapi::ApiCoverage& coverage, const HtmlReportOptions& options,
                                      std::chrono::system_clock::time_point generated_at) {
  return render_html_report(coverage.spec(), options, generated_at);
}

// ---- parts, exposed for their tests

enum class MetricKind : std::uint8_t { neutral = 0, uncovered = 1, covered = 2, partial = 3 };

struct MetricState {
  MetricKind kind = MetricKind::neutral;
  // partial: the percent truncated to tenths (666 for 66.6), kept within 1 to 999 (shown_percent.h)
  std::uint32_t display_tenths = 0;
  bool has_counts = false;  // covered and partial
  bool compact = false;     // the digits of covered and total number 9 or more
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::string_view text;         // the unit with counts, else "not declared" or the card's empty text
  std::string_view state_class;  // "state-neutral", "state-uncovered", "state-covered", "state-partial"
  double exact_percent = 0;      // covered * 100 / total; 0 for neutral and uncovered
};

MetricState metric_state(std::uint64_t covered, std::uint64_t total, std::string_view unit,
                         std::string_view empty_text);

struct OperationGroupKey {
  std::string name;
  std::string slug;
};

// The group of an operation with `tags` under path key `path`.
OperationGroupKey operation_group_key(const std::vector<std::string>& tags, std::string_view path);

}  // namespace lumivore::reports

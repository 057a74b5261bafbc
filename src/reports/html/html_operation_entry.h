// One operation's entry in the HTML report: a collapsible row and its detail.
//
// The row shows the state icon, the method, the path (its "{...}" parameters set apart), the
// number of parameters and of counted keywords, and a progress bar; it opens (a hidden checkbox, no
// script needed) onto the detail: recorded errors, one section per parameter location with each
// parameter's schema viewer, then the responses and examples (html_responses.h).
//
// Keyword figures count the entries of kind keyword of every parameter's keyword map, except the
// one keyed exactly "/$ref", and judge them full by the classification of operation_report.h. The
// per-parameter figures of the detail use the same rule, so a section's "x of y" always adds up to
// the row's figure.
//
// State and percent:
//   - percent = 100 * full / total as a 32-bit float (100 with no keywords);
//   - "uncovered" when the operation has recorded errors; with no hits "partial" when another
//     template shadows it, else "uncovered"; otherwise "covered" when every keyword is full,
//     "partial" when the percent is above 0, else "uncovered";
//   - an uncovered entry shows percent 0; the progress figure is the percent's integer part, kept
//     between 1 and 99 while only some keywords are full (shown_percent.h).
//
// The detail: errors first (each text's lines, the texts in byte order, lines separated by <br>);
// then with hits every non-empty location section (parameter figures and viewers) and the
// traffic responses; without hits, when there is a parameter or a declared or default response,
// the sections marked "not covered" and the expected responses. The detail waits in a data block
// for the page script; a non-empty one is preceded by a <noscript> note that it needs script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/method.h"
#include "openapi/model/operation.h"
#include "reports/html/html_viewer_store.h"

namespace lumivore::reports {

// The running state of one page: the last entry number given (entries count from 1), the next
// schema-viewer number (viewers count from 0, one per parameter item), and the viewer pieces that the
// entries' slots refer to (html_viewer_store.h).
struct HtmlPageNumbers {
  std::int32_t entry = 0;
  std::uint64_t viewer = 0;
  HtmlViewerStore viewers;
};

enum class EntryState : std::uint8_t { covered, partial, uncovered };

// "covered", "partial" or "uncovered": the state as the page's classes and filters name it.
std::string_view entry_state_text(EntryState state) noexcept;

struct OperationEntry {
  std::uint64_t parameters = 0;
  std::uint64_t total_keywords = 0;
  std::uint64_t full_keywords = 0;
  EntryState state = EntryState::uncovered;
  float percent = 0;
  std::int32_t number = 0;
  bool deprecated = false;
};

// Writes the entry of `operation` (under `method` and its path key `path`) to `out`.
OperationEntry render_operation_entry(std::string& out, http::Method method, std::string_view path,
                                      const openapi::Operation& operation, HtmlPageNumbers& numbers);

// The path's markup: escaped text, each "{" with a later "}" opening a `var` span through that "}".
void append_path_markup(std::string_view path, std::string& out);

// The shortest decimal text that reads back as the same float or double, without exponent and
// without a trailing ".0" ("0", "50", "66.666664", "66.66666666666667").
std::string shortest_css_number(float value);
std::string shortest_css_number(double value);

}  // namespace lumivore::reports

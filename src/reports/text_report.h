// The terminal coverage report: parameter coverage per operation as a table, for a console.
//
// render_text_report writes one line per operation, in path-table order and method insertion order:
//
//   Operation                        Params   Missed   Partial    Cover
//   -------------------------------------------------------------------
//   GET /pets                             3        1         1   33.33%
//   -------------------------------------------------------------------
//   TOTAL                                 3        1         1   33.33%
//
// A parameter (request-body models included) is missed when it was never sent (hit count 0),
// covered when it was sent and every counted keyword is full (request-side classification of
// operation_report.h; one without counted keywords is covered once sent), partial otherwise. Cover
// is covered / params with two decimals, "-" without parameters.
//
// Options: skip_covered drops operations with nothing missed or partial (their covered parameters
// still count in the TOTAL); skip_empty drops operations none of whose parameters was sent (they count
// nowhere, and the listing passes them over too); colored paints Missed, Partial and Cover green
// (100%), yellow (80% or more) or red with ANSI escapes; width fits the table to the terminal (see
// terminal_table.h): a narrower terminal folds only the Operation column, down to 20 columns, and a
// table that still does not fit is left wider, so that no figure is ever cut; a wider one gives the
// Operation column all the extra room;
// show_missing appends, per operation, the parameters never sent, grouped by location:
//
//   Uncovered Parameters:
//   GET /pets:
//       query: limit, offset
//       header: X-Trace
//
// Paths and parameter names come from the document: their control characters are shown as "\x1b"
// escapes (visible_text.h), so that the report's colours are the only escape sequences it writes. A
// row with some but not all parameters covered never reads 100.00% or 0.00% (shown_percent.h).
//
// The map is read in place and not changed; the caller has recorded pending interactions and holds
// the map for the call.
#pragma once

#include <cstdint>
#include <string>

#include "openapi/record/api_coverage.h"

namespace lumivore::reports {

struct TextReportOptions {
  std::uint64_t width = 80;   // terminal columns the table is fitted to
  bool show_missing = false;  // append the listing of parameters never sent
  bool colored = false;       // ANSI colours on Missed, Partial and Cover
  bool skip_covered = false;  // drop operations with nothing missed or partial
  bool skip_empty = false;    // drop operations none of whose parameters was sent
};

// The report text (no final line break). Never fails on map content or options; a broken method
// table stops as iterating it does.
std::string render_text_report(const openapi::ApiSpec& spec, const TextReportOptions& options);
inline std::string render_text_report(const openapi::ApiCoverage& coverage, const TextReportOptions& options) {
  return render_text_report(coverage.spec(), options);
}

}  // namespace lumivore::reports

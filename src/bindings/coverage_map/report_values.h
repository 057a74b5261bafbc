// Report values as Python objects: the dicts and lists that the statistics and report methods of
// CoverageMap return.
//
// Every record becomes a dict whose keys are inserted in the report's fixed order; a member that the
// JSON report leaves out is not a key at all (never None). The keys, their order and the members left
// out come from the one field list that the JSON report text reads too (reports/report_fields.h). Counts are ints,
// texts strs, 64-bit floats floats with the same value, 32-bit floats (avg_elapsed_ms, elapsed_total_seconds) floats
// holding exactly the 32-bit value (0.1f is 0.10000000149011612 here, "0.1" in the JSON text); an absent percent is
// None; a timeline is a list of (time, count) tuples.
//
// Conversions run while the caller holds the map (report texts borrow from it) and the interpreter.
// An object the interpreter cannot create stops the call as an internal failure, the pending error
// reported as unraisable; an exception raised while setting an item propagates (PythonErrorSet), and
// what was built so far is released.
#pragma once

#include <vector>

#include "bindings/python/python_ref.h"
#include "reports/coverage_gaps.h"
#include "reports/coverage_summary.h"
#include "reports/json_report.h"
#include "reports/operation_report.h"

namespace lumivore::bindings {

// {"method", "path", "operation_id"?, "hits", "warnings"?, "coverage", "parameters"?, "responses"?,
//  "unexpected_responses"?, "errors"}
PyRef operation_report_to_python(const reports::OperationReport& report);
PyRef operation_reports_to_python(const std::vector<reports::OperationReport>& reports);

// {"$schema", "version", "lumivore_version", "schema_location"?, "generated_at", "summary", "operations"}
PyRef coverage_report_to_python(const reports::CoverageReport& report);

// The statistic dict: "operations", "parameters", "keywords", "examples", "responses",
// "response_keywords", each a dict of counts (and its timeline).
PyRef statistic_to_python(const reports::CoverageSummary& summary);

// One dict per gap: "kind", "method", "path", then by kind "status_code", or "location" and
// "parameter" (and "schema_path", "satisfiability" for the keyword kinds); every value a str.
PyRef coverage_gaps_to_python(const std::vector<reports::CoverageGap>& gaps);

// One dict per keyword: "method", "path", "location", "parameter", "schema_path", "state",
// "satisfiability", all str.
PyRef uncovered_keywords_to_python(const std::vector<reports::UncoveredKeyword>& keywords);

// One dict per failure: "dimension" (str), "actual" (float), "minimum" (float).
PyRef threshold_failures_to_python(const std::vector<reports::ThresholdFailure>& failures);

}  // namespace lumivore::bindings

// The JSON report: the versioned, machine-readable form of the coverage.
//
// A CoverageReport is a document header (schema URL, report version "1.0", the module's version, the
// document location, the generation time), a summary summed from the operation reports, and every
// operation's OperationReport (operation_report.h) in path-table order, methods in insertion order.
// The summary counts as the reports do (a parameter is covered by the hit-count rule), which is not
// the whole-map summary of coverage_summary.h.
//
// write_json_report writes compact JSON (no white space, no trailing newline), members in the
// report's fixed order, absent members left out: "schema_location" without a location;
// "operation_id", and the "warnings", "parameters", "responses" and "unexpected_responses" arrays
// when empty (an operation's "errors" is always there); "valid"/"invalid"/"reason" of a keyword when
// absent; "avg_elapsed_ms" when a response has no hits; "bodies" and "keywords" when empty. Every
// "percent" is written, null when the total is 0 (or the value is not finite); percents are written
// as the shortest text of their 64-bit value, avg_elapsed_ms as the shortest text of its 32-bit
// value ("233.33333", not "233.3333282470703").
//
// The report's texts borrow from the map like the operation reports do; build and write it while
// holding the map.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/model/api_spec.h"
#include "reports/operation_report.h"

namespace lumivore::reports {

// Where the report schema is published; its path ends "/schemas/coverage-report.v1.json".
inline constexpr std::string_view kReportSchemaUrl = "https://lumivore.dev/schemas/coverage-report.v1.json";
inline constexpr std::string_view kReportVersion = "1.0";

struct ReportSummary {
  DimensionStats operations;  // covered = operations hit at least once
  DimensionStatsWithPartial parameters;
  DimensionStatsWithPartial keywords;
  DimensionStats examples;
  DimensionStats responses;
  ReachStats response_keywords;
};

struct CoverageReport {
  std::string_view schema = kReportSchemaUrl;
  std::string_view version = kReportVersion;
  std::string_view lumivore_version;
  // The document location the map was built with, without a URL's user information and query
  // (url/shown_location.h).
  std::optional<std::string> schema_location;
  std::string generated_at;
  ReportSummary summary;
  std::vector<OperationReport> operations;
};

// The RFC 3339 UTC text of `time`: "2025-03-07T09:05:00Z", with "." and the nanoseconds without
// trailing zeros only when the sub-second part is not zero ("2025-03-07T09:05:00.1234567Z"). A time
// whose year does not fit four digits stops with "system time is valid".
std::string format_generated_at(std::chrono::system_clock::time_point time);

// The report of `spec`, generated at `now`.
CoverageReport build_json_report(const openapi::ApiSpec& spec, std::chrono::system_clock::time_point now);
// The same, generated at the current time of the system clock.
CoverageReport build_json_report(const openapi::ApiSpec& spec);

// The compact JSON text of `report`.
std::string write_json_report(const CoverageReport& report);

// build_json_report, then write_json_report.
std::string render_json_report(const openapi::ApiSpec& spec);

}  // namespace lumivore::reports

// What the recorded traffic has not covered yet, as flat sorted lists, and the threshold checks.
//
// coverage_gaps walks every operation (path-table order, methods in insertion order) and lists, per
// operation: the operation itself when it was never hit; each declared response, then the declared
// default, that was never returned; each parameter model (request bodies included) that was never
// sent, and for a model that was sent, each unused example and each keyword that lacks an outcome it
// can have (table below). A never-hit operation still lists its response and parameter gaps. The list
// is sorted stably by (path, method name, kind, parameter name, schema path); a response's status and
// a parameter's location are not part of the key, so response gaps keep their declared order.
//
// Keyword entries (kind keyword, key neither "" nor exactly "/$ref"; not-applicable counts ignored),
// by valid count v, invalid count i and expected outcomes:
//   v = 0, i = 0                 keyword_miss                 (any expected outcomes)
//   v = 0, i > 0                 keyword_needs_valid          unless the keyword cannot pass
//   v > 0, i = 0                 keyword_needs_invalid        unless the keyword cannot fail
//   v > 0, i > 0                 nothing
//
// uncovered_keywords lists the same keyword states for every parameter model, sent or not (miss,
// needs_valid, needs_invalid), sorted stably by (path, method name, parameter name, schema path).
//
// Both lists borrow their texts from the map; consume them while holding it. The caller has recorded
// pending interactions first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/method.h"
#include "kwtally/keyword_entry.h"
#include "openapi/model/api_spec.h"
#include "openapi/model/parameter.h"
#include "reports/coverage_summary.h"
#include "reports/gap_sort_key.h"

namespace lumivore::reports {

// "operation_unseen", "response_uncovered", "parameter_uncovered", "keyword_miss",
// "keyword_needs_valid", "keyword_needs_invalid", "example_unseen".
std::string_view gap_kind_text(GapKind kind) noexcept;

// The satisfiability texts of expected outcomes: both "Normal", valid_only "Positive", invalid_only
// "Negative".
std::string_view satisfiability_text(kwtally::ExpectedOutcomes expected) noexcept;

struct CoverageGap {
  GapKind kind = GapKind::operation_unseen;
  http::Method method = http::Method::GET;
  kwtally::ExpectedOutcomes satisfiability = kwtally::ExpectedOutcomes::both;  // keyword kinds only
  std::string_view path;                                                       // the operation's path key
  std::string status;  // response_uncovered: "200", "2XX", "default"
  openapi::ParameterLocation location = openapi::ParameterLocation::path;  // parameter, keyword and example kinds
  std::string_view parameter;    // parameter, keyword and example kinds: name or body media type
  std::string_view schema_path;  // keyword kinds: the entry's key
};

std::vector<CoverageGap> coverage_gaps(const openapi::ApiSpec& spec);

enum class UncoveredKeywordState : std::uint8_t { miss = 0, needs_invalid = 1, needs_valid = 2 };
// "miss", "needs_invalid", "needs_valid".
std::string_view uncovered_keyword_state_text(UncoveredKeywordState state) noexcept;

struct UncoveredKeyword {
  std::string_view method;  // upper-case name
  std::string_view path;
  std::string_view parameter;
  std::string_view schema_path;
  openapi::ParameterLocation location = openapi::ParameterLocation::path;
  UncoveredKeywordState state = UncoveredKeywordState::miss;
  kwtally::ExpectedOutcomes satisfiability = kwtally::ExpectedOutcomes::both;
};

std::vector<UncoveredKeyword> uncovered_keywords(const openapi::ApiSpec& spec);

// ---- threshold checks

enum class CoverageDimension : std::uint8_t {
  operations = 0,
  parameters = 1,
  keywords = 2,
  examples = 3,
  responses = 4,
  response_keywords = 5,
};
// The dimension's name as written: "operations", ..., "response_keywords".
std::string_view coverage_dimension_text(CoverageDimension dimension) noexcept;

// Minimum percentages; an absent one is not checked.
struct CoverageThresholds {
  std::optional<double> operations;
  std::optional<double> parameters;
  std::optional<double> keywords;
  std::optional<double> examples;
  std::optional<double> responses;
  std::optional<double> response_keywords;
};

struct ThresholdFailure {
  double actual = 0;
  double minimum = 0;
  CoverageDimension dimension = CoverageDimension::operations;
};

// Compares the summary's figures, in dimension order, with the configured minimums: operations
// seen/total, parameters full/total, keywords full/total, examples seen/total, responses seen/total,
// response keywords reached/total. A dimension whose total is 0 is skipped; one fails exactly when
// minimum > actual (so equal passes, NaN never fails, no range is enforced). When the document has no
// operations at all, every dimension with a positive minimum fails with actual 0.
std::vector<ThresholdFailure> check_thresholds(const CoverageSummary& summary, const CoverageThresholds& thresholds);

}  // namespace lumivore::reports

// The whole-map coverage summary and its timelines.
//
// coverage_summary counts the whole map in one pass by its own rules: it is what the statistics
// return, what the threshold checks compare and what the HTML report's cards show. It is not the sum
// of the operation reports (the JSON report's summary is); the differences:
//   - parameters are judged by their root schema's outcomes, not by their hit counts: a parameter
//     whose root schema (the schema-node entry "") passed counts positive, one whose root failed
//     negative; when the root was evaluated at all it is full if every counted keyword is full (also
//     when it has none), else partial. A parameter whose root was never evaluated adds only to the
//     total, whatever its hit count;
//   - keywords add positive (valid > 0) and negative (invalid > 0) to the report's full, partial and
//     total (classification of operation_report.h);
//   - responses add elapsed_total_seconds, the 32-bit sum over declared and default responses;
//   - there are timelines and no percents.
//
// Timelines record when items became covered: keywords at their completion time, examples at the
// completion time of a used example, parameters at their keyword map's completion time (when every
// counted keyword is full), responses and operations at their first-seen time. A time of 0 means
// never and adds no point. After the walk every timeline is normalised: ascending by time, one point
// per distinct time, counts of equal times added (saturating).
//
// A summary owns its timelines and nothing of the map; it is made fresh by each call. The caller has
// recorded pending interactions first and holds the map for the call.
#pragma once

#include <cstdint>
#include <vector>

#include "openapi/model/api_spec.h"

namespace lumivore::reports {

struct TimelinePoint {
  double time = 0;  // seconds since 1970
  std::uint64_t count = 0;

  friend bool operator==(const TimelinePoint&, const TimelinePoint&) = default;
};

// Sorts ascending by time, stably, comparing times in IEEE 754 total order.
void sort_timeline(std::vector<TimelinePoint>& points);

struct Timeline {
  std::vector<TimelinePoint> points;

  void push(double time, std::uint64_t count) { points.push_back({time, count}); }
  // Leaves 0 or 1 points unchanged; otherwise sort_timeline, then folds every point whose time
  // equals (==) the last kept point's time into it, adding counts with saturation at UINT64_MAX.
  void normalize();
};

// Items counted once covered: operations hit at least once, examples with valid > 0.
struct SeenSummary {
  Timeline timeline;
  std::uint64_t seen = 0;
  std::uint64_t total = 0;
};
using OperationsSummary = SeenSummary;
using ExamplesSummary = SeenSummary;

// Items graded by outcome (the rules above): parameters and keywords.
struct GradedSummary {
  Timeline timeline;
  std::uint64_t positive = 0;
  std::uint64_t negative = 0;
  std::uint64_t partial = 0;
  std::uint64_t full = 0;
  std::uint64_t total = 0;
};
using ParametersSummary = GradedSummary;
using KeywordsSummary = GradedSummary;

struct ResponsesSummary {
  Timeline timeline;
  std::uint64_t seen = 0;
  std::uint64_t total = 0;
  float elapsed_total_seconds = 0;  // added in 32-bit floating point, in visiting order
};

struct ResponseKeywordsSummary {
  std::uint64_t reached = 0;
  std::uint64_t violated = 0;
  std::uint64_t total = 0;
};

struct CoverageSummary {
  OperationsSummary operations;
  ParametersSummary parameters;
  KeywordsSummary keywords;
  ExamplesSummary examples;
  ResponsesSummary responses;
  ResponseKeywordsSummary response_keywords;
};

// Walks every operation in path-table order and, within a path, method insertion order. A broken
// method table stops with an InternalStop; no map content makes it fail otherwise.
CoverageSummary coverage_summary(const openapi::ApiSpec& spec);

}  // namespace lumivore::reports

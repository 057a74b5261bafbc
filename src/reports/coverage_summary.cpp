/*
 * Builds a CoverageSummary in one walk over every operation of an ApiSpec. summarize_parameter and
 * summarize_response add each model's counts and timeline points into the shared summary, and the
 * operation's own counts are added after them. Timelines are only appended to during the walk.
 * normalize then sorts and merges each one once at the end, using a total-order key so that every
 * double, NaN included, has a place.
 */
#include "reports/coverage_summary.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "reports/operation_report.h"

namespace lumivore::reports {

using openapi::ApiSpec;
using openapi::MediaTypeModel;
using openapi::Operation;
using openapi::Parameter;
using openapi::PathEntry;
using openapi::Response;
namespace {

using kwtally::EntryIndex;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

// IEEE 754 total order as a signed integer key: negative numbers have every bit but the sign
// flipped, so -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double value) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // bits >> 63 is all ones for a negative value and 0 otherwise; shifted right as unsigned, it
  // becomes a mask of every bit except the sign. For example, -0.0 is 0x8000000000000000 and maps
  // to -1, just below +0.0 at 0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// `counted` and `full` count only this parameter's keywords so its full or partial grade can be
// judged after the loop; the root flags are ORed across entries.
void summarize_parameter(const Parameter& parameter, CoverageSummary& summary) {
  const KeywordMap& map = parameter.model().keyword_map;
  bool root_passed = false;
  bool root_failed = false;
  std::uint64_t counted = 0;
  std::uint64_t full = 0;
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    const std::string_view key = map.key(i);
    switch (entry.kind.tag) {
      case KeywordKindTag::keyword: {
        if (!is_counted_request_keyword(key, entry)) break;
        ++counted;
        KeywordsSummary& keywords = summary.keywords;
        ++keywords.total;
        // A completion time of 0 means never completed and adds no point.
        if (entry.completed_at != 0) keywords.timeline.push(entry.completed_at, 1);
        if (entry.valid > 0) ++keywords.positive;
        if (entry.invalid > 0) ++keywords.negative;
        switch (classify_keyword(entry)) {
          case KeywordState::full:
            ++keywords.full;
            ++full;
            break;
          case KeywordState::partial:
            ++keywords.partial;
            break;
          default:
            break;
        }
        break;
      }
      case KeywordKindTag::example:
        ++summary.examples.total;
        if (entry.valid > 0) {
          ++summary.examples.seen;
          if (entry.completed_at != 0) summary.examples.timeline.push(entry.completed_at, 1);
        }
        break;
      case KeywordKindTag::schema_node:
        // Only the root schema node (key "") decides whether the parameter was evaluated; nested
        // schema nodes are ignored.
        if (key.empty()) {
          root_passed = root_passed || entry.valid > 0;
          root_failed = root_failed || entry.invalid > 0;
        }
        break;
      default:
        break;
    }
  }
  ParametersSummary& parameters = summary.parameters;
  ++parameters.total;
  // A parameter with no counted keywords has 0 == 0 and counts as all full.
  const bool all_full = full == counted;
  if (all_full && map.completed_at() != 0) parameters.timeline.push(map.completed_at(), 1);
  if (root_passed) ++parameters.positive;
  if (root_failed) ++parameters.negative;
  // A parameter whose root never passed nor failed adds only to the total, even if its keywords
  // have outcomes.
  if (root_passed || root_failed) {
    if (all_full) {
      ++parameters.full;
    } else {
      ++parameters.partial;
    }
  }
}

void summarize_response(const Response& response, CoverageSummary& summary) {
  ResponsesSummary& responses = summary.responses;
  ++responses.total;
  // Added for every response, seen or not, and summed in a float.
  responses.elapsed_total_seconds += response.elapsed_total;
  if (response.hits > 0) {
    ++responses.seen;
    if (response.first_seen != 0) responses.timeline.push(response.first_seen, 1);
  }
  ResponseKeywordsSummary& keywords = summary.response_keywords;
  for (const MediaTypeModel& model : response.content) {
    const KeywordMap& map = model.keyword_map;
    for (EntryIndex i = 0; i < map.size(); ++i) {
      const KeywordEntry& entry = map.entry(i);
      const std::string_view key = map.key(i);
      // Uses the same filter as the gap lists: keyword entries only, without the root key or
      // "/$ref". A keyword counts as reached once it has any valid or invalid outcome.
      if (entry.kind.tag != KeywordKindTag::keyword || key.empty() || key == "/$ref") continue;
      ++keywords.total;
      if (entry.valid > 0 || entry.invalid > 0) ++keywords.reached;
      if (entry.invalid > 0) ++keywords.violated;
    }
  }
}

}  // namespace

// Sorts by the total-order key rather than by operator<, so NaN times have a defined place and the
// comparison stays a strict weak order.
void sort_timeline(std::vector<TimelinePoint>& points) {
  std::stable_sort(points.begin(), points.end(), [](const TimelinePoint& a, const TimelinePoint& b) {
    return total_order_key(a.time) < total_order_key(b.time);
  });
}

void Timeline::normalize() {
  if (points.size() <= 1) return;
  sort_timeline(points);
  std::size_t kept = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Times are merged with ==, so -0 and +0, which end up adjacent after sorting, fold into the
    // first, and NaN times are never merged. For example, times 5, 3, 5 with counts 1, 1, 2 become
    // 3:1 and 5:3.
    if (points[i].time == points[kept].time) {
      // room is how far the kept count can grow before UINT64_MAX; adding at most that much
      // saturates the count instead of wrapping it.
      const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - points[kept].count;
      points[kept].count += std::min(room, points[i].count);
    } else {
      points[++kept] = points[i];
    }
  }
  // kept indexes the last kept point, so kept + 1 points remain.
  points.resize(kept + 1);
}

CoverageSummary coverage_summary(const ApiSpec& spec) {
  CoverageSummary summary;
  for (const PathEntry& path : spec.paths()) {
    for (const auto entry : path.item) {
      const Operation& operation = entry.operation;
      for (const Parameter& parameter : operation.parameters) summarize_parameter(parameter, summary);
      for (const Response& response : operation.responses) summarize_response(response, summary);
      if (operation.has_default) summarize_response(operation.default_response, summary);
      ++summary.operations.total;
      if (operation.hits > 0) {
        ++summary.operations.seen;
        if (operation.first_seen != 0) summary.operations.timeline.push(operation.first_seen, 1);
      }
    }
  }
  // response_keywords has no timeline; the five timelines are normalized only after every
  // operation has pushed its points.
  summary.operations.timeline.normalize();
  summary.parameters.timeline.normalize();
  summary.keywords.timeline.normalize();
  summary.examples.timeline.normalize();
  summary.responses.timeline.normalize();
  return summary;
}

}  // namespace lumivore::reports

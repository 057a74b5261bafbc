// Each keyword map is walked once, in entry order (the order the builder made, which is cheap to
// scan), and the few entries that a report lists are sorted by schema path afterwards with one stable
// byte-wise sort, instead of walking the map's key order. Counts and lists come out of the same
// walk, so a figure and the list beside it can never disagree. count_parameter_keywords is the same
// walk without the lists, for readers that need only the figures; a change to what counts must be
// made in both, through is_counted_request_keyword and classify_keyword.
//
// The request side judges a keyword by the outcomes it can have (full, partial, miss); the response
// side only asks whether a body keyword was reached and whether traffic violated it: a response body
// comes from the server under test, so its keywords are conformance checks, not inputs a test steers.
// Averages stay in 32-bit floats, as the counters keep them, so every report shows the same figure.
//
// OperationReports hands out one report at a time in the document's path order, so a large document
// never holds all of its reports at once; each borrows its texts from the map it reads.
#include "reports/operation_report.h"

#include <algorithm>
#include <string>

#include "http/method.h"

namespace lumivore::reports {

using openapi::ApiSpec;
using openapi::MediaTypeModel;
using openapi::Operation;
using openapi::Parameter;
using openapi::PathEntry;
using openapi::Response;
using openapi::status_pattern_text;
using openapi::StatusPattern;
using openapi::UnexpectedResponse;
using openapi::UnroutableReason;
namespace {

using kwtally::EntryIndex;
using kwtally::ExpectedOutcomes;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;
using kwtally::UnsupportedReason;

constexpr std::string_view kRefKey = "/$ref";

// Report lists are sorted once after collection; stable, byte-wise (string_view compares as
// unsigned bytes, a prefix first).
template <typename T>
void sort_by_schema_path(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.schema_path < b.schema_path; });
}

std::optional<float> average_elapsed_ms(float elapsed_total, std::uint64_t hits) {
  if (hits == 0) return std::nullopt;
  // In 32-bit floating point throughout, as the counters are kept.
  const float average = elapsed_total / static_cast<float>(hits);
  return average * 1000.0f;
}

ResponseReport declared_response_report(std::string status, const Response& response) {
  ResponseReport report;
  report.status = std::move(status);
  report.hits = response.hits;
  report.avg_elapsed_ms = average_elapsed_ms(response.elapsed_total, response.hits);
  report.bodies.reserve(response.content.size());
  for (const MediaTypeModel& model : response.content) report.bodies.push_back(build_body_report(model));
  return report;
}

// One walk of the parameter's keyword map: its report, and its example counts into `examples`.
ParameterReport parameter_report(const Parameter& parameter, DimensionStats& examples) {
  const KeywordMap& map = parameter.model().keyword_map;
  ParameterReport report;
  report.location = parameter.location();
  report.is_body = parameter.is_body();
  report.name = parameter.name();
  report.hits = map.hits();
  std::uint64_t full = 0;
  std::uint64_t partial = 0;
  std::uint64_t counted = 0;
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    const std::string_view key = map.key(i);
    if (entry.kind.tag == KeywordKindTag::example) {
      ++examples.total;
      if (entry.valid > 0) ++examples.covered;
      continue;
    }
    if (entry.kind.tag == KeywordKindTag::unsupported) {
      KeywordReport listed{key, KeywordState::unsupported, std::nullopt, std::nullopt, std::nullopt};
      listed.reason = UnsupportedReason(entry.kind.payload) == UnsupportedReason::invalid_pattern
                          ? std::string_view("invalid_pattern")
                          : std::string_view("untraceable_media_type");
      report.keywords.push_back(listed);
      continue;
    }
    if (!is_counted_request_keyword(key, entry)) continue;
    ++counted;
    switch (classify_keyword(entry)) {
      case KeywordState::full:
        ++full;
        break;
      case KeywordState::partial:
        ++partial;
        report.keywords.push_back({key, KeywordState::partial, entry.valid, entry.invalid, std::nullopt});
        break;
      default:
        report.keywords.push_back({key, KeywordState::miss, std::nullopt, std::nullopt, std::nullopt});
        break;
    }
  }
  sort_by_schema_path(report.keywords);
  report.coverage = {full, partial, counted};
  return report;
}

}  // namespace

std::optional<double> coverage_percent(std::uint64_t covered, std::uint64_t total) noexcept {
  if (total == 0) return std::nullopt;
  return static_cast<double>(covered) / static_cast<double>(total) * 100.0;
}

std::string_view keyword_state_text(KeywordState state) noexcept {
  switch (state) {
    case KeywordState::full:
      return "full";
    case KeywordState::partial:
      return "partial";
    case KeywordState::miss:
      return "miss";
    case KeywordState::unsupported:
      return "unsupported";
  }
  return "unsupported";
}

std::string_view response_keyword_state_text(ResponseKeywordState state) noexcept {
  switch (state) {
    case ResponseKeywordState::not_reached:
      return "not_reached";
    case ResponseKeywordState::conforming:
      return "conforming";
    case ResponseKeywordState::violating:
      return "violating";
    case ResponseKeywordState::mixed:
      return "mixed";
  }
  return "mixed";
}

std::string_view operation_warning_type_text(OperationWarning::Kind kind) noexcept {
  return kind == OperationWarning::Kind::shadowed ? "shadowed" : "unroutable";
}

bool is_counted_request_keyword(std::string_view key, const KeywordEntry& entry) noexcept {
  return entry.kind.tag == KeywordKindTag::keyword && key != kRefKey;
}

KeywordState classify_keyword(const KeywordEntry& entry) noexcept {
  const auto expected = ExpectedOutcomes(entry.kind.payload);
  if (entry.valid > 0 && (entry.invalid > 0 || expected == ExpectedOutcomes::valid_only)) return KeywordState::full;
  if (entry.valid == 0 && entry.invalid > 0 && expected == ExpectedOutcomes::invalid_only) return KeywordState::full;
  if (entry.valid == 0 && entry.invalid == 0) return KeywordState::miss;
  return KeywordState::partial;
}

ParameterKeywordCounts count_parameter_keywords(const KeywordMap& map) {
  ParameterKeywordCounts counts;
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    if (entry.kind.tag == KeywordKindTag::example) {
      ++counts.examples;
      if (entry.valid > 0) ++counts.examples_used;
      continue;
    }
    if (!is_counted_request_keyword(map.key(i), entry)) continue;
    ++counts.counted;
    switch (classify_keyword(entry)) {
      case KeywordState::full:
        ++counts.full;
        break;
      case KeywordState::partial:
        ++counts.partial;
        break;
      default:
        break;
    }
  }
  return counts;
}

std::string declared_status_text(const StatusPattern& pattern) { return std::string(status_pattern_text(pattern)); }

BodyReport build_body_report(const MediaTypeModel& model) {
  const KeywordMap& map = model.keyword_map;
  BodyReport report;
  report.media_type = model.media_type.essence();
  report.hits = map.hits();
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    const std::string_view key = map.key(i);
    if (entry.kind.tag != KeywordKindTag::keyword || key.empty() || key == kRefKey) continue;
    ++report.coverage.total;
    if (entry.valid > 0 || entry.invalid > 0) ++report.coverage.reached;
    if (entry.invalid > 0) {
      ++report.coverage.violated;
      const auto state = entry.valid > 0 ? ResponseKeywordState::mixed : ResponseKeywordState::violating;
      report.keywords.push_back({key, state, entry.valid, entry.invalid});
    }
  }
  sort_by_schema_path(report.keywords);
  return report;
}

OperationReport build_operation_report(std::string_view method, std::string_view path, const Operation& operation,
                                       std::optional<UnroutableReason> unroutable) {
  OperationReport report;
  report.method = method;
  report.path = path;
  if (operation.operation_id) report.operation_id = std::string_view(*operation.operation_id);
  report.hits = operation.hits;

  OperationCoverage& coverage = report.coverage;
  report.parameters.reserve(operation.parameters.size());
  for (const Parameter& parameter : operation.parameters) {
    ParameterReport entry = parameter_report(parameter, coverage.examples);
    coverage.keywords += entry.coverage;
    ++coverage.parameters.total;
    if (entry.hits > 0) {
      if (entry.coverage.covered == entry.coverage.total) {
        ++coverage.parameters.covered;
      } else {
        ++coverage.parameters.partial;
      }
    }
    report.parameters.push_back(std::move(entry));
  }

  auto add_declared = [&](std::string status, const Response& response) {
    ResponseReport entry = declared_response_report(std::move(status), response);
    ++coverage.responses.total;
    if (entry.hits > 0) ++coverage.responses.covered;
    for (const BodyReport& body : entry.bodies) coverage.response_keywords += body.coverage;
    report.responses.push_back(std::move(entry));
  };
  report.responses.reserve(operation.responses.size() + (operation.has_default ? 1 : 0));
  for (const Response& response : operation.responses) add_declared(declared_status_text(response.status), response);
  if (operation.has_default) add_declared("default", operation.default_response);

  report.unexpected_responses.reserve(operation.unexpected_responses.size());
  for (const UnexpectedResponse& unexpected : operation.unexpected_responses) {
    ResponseReport entry;
    entry.status = std::to_string(unexpected.status);
    entry.hits = unexpected.hits;
    entry.avg_elapsed_ms = average_elapsed_ms(unexpected.elapsed_total, unexpected.hits);
    report.unexpected_responses.push_back(std::move(entry));
  }

  // A shadowed operation that has been hit evidently is reachable: no warning then.
  if (operation.shadowed_by && operation.hits == 0) {
    report.warnings.push_back({OperationWarning::Kind::shadowed, *operation.shadowed_by, {}});
  }
  if (unroutable) report.warnings.push_back({OperationWarning::Kind::unroutable, {}, *unroutable});

  report.errors.assign(operation.errors.begin(), operation.errors.end());
  std::sort(report.errors.begin(), report.errors.end());
  return report;
}

std::optional<UnroutableReason> unroutable_reason_of(const ApiSpec& spec, std::string_view path_key) {
  const auto& unroutable = spec.routes.unroutable;
  if (unroutable.empty()) return std::nullopt;
  const auto found = unroutable.find(std::string(path_key));
  if (found == unroutable.end()) return std::nullopt;
  return found->second;
}

std::optional<OperationReport> OperationReports::next() {
  const std::span<const PathEntry> paths = spec_->paths();
  while (path_ < paths.size()) {
    const PathEntry& entry = paths[path_];
    if (!at_) {
      at_.emplace(entry.item.begin());
      reason_ = unroutable_reason_of(*spec_, entry.key);
    }
    if (*at_ != entry.item.end()) {
      const auto operation = **at_;
      ++*at_;
      return build_operation_report(http::method_name(operation.method), entry.key, operation.operation, reason_);
    }
    at_.reset();
    ++path_;
  }
  return std::nullopt;
}

}  // namespace lumivore::reports

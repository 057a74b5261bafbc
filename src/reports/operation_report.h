// The operation report model: what one operation's counters say, as plain values.
//
// build_operation_report reads one Operation in place and gives its identity, warnings, five coverage
// figures, one entry per parameter (request-body models included) listing the keywords that still
// lack coverage, one entry per declared and per unexpected response listing the body keywords that
// saw violations, and the recorded error texts. The JSON report, the Python report values and the
// report methods all read this model.
//
// Lifetime. A report borrows its texts from the map (method and path from the caller, operation id,
// names, schema paths, media types, error texts); only the response status texts are owned. A
// report is consumed (written out, converted) while the caller still holds the map, and never kept
// beyond that hold. Building changes nothing in the map.
//
// The request-side keyword classification lives here too, so that every report that counts request
// keywords (summary, Markdown, terminal table, HTML) judges them the same way:
//   - only entries of kind keyword are counted, except the one keyed exactly "/$ref";
//   - full: valid > 0 and (invalid > 0 or the keyword cannot fail), or valid = 0, invalid > 0 and the
//     keyword cannot pass;
//   - miss: neither valid nor invalid;
//   - partial: everything else (seen one way only, and that way alone does not complete it).
//
// Percent rule of every figure: covered / total * 100 in 64-bit floating point, the division first;
// absent when total is 0 (29 of 100 gives 28.999999999999996).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kwtally/keyword_entry.h"
#include "kwtally/keyword_map.h"
#include "openapi/model/api_spec.h"
#include "openapi/model/operation.h"
#include "openapi/model/parameter.h"
#include "openapi/model/response.h"
#include "openapi/routing/route_table.h"

namespace lumivore::reports {

// ---- figures

// covered / total * 100, the division first; nullopt when total is 0.
std::optional<double> coverage_percent(std::uint64_t covered, std::uint64_t total) noexcept;

struct DimensionStats {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::optional<double> percent() const noexcept { return coverage_percent(covered, total); }
  // Adds the counts of a part (an entry to its operation, an operation to the whole document).
  DimensionStats& operator+=(const DimensionStats& part) noexcept {
    covered += part.covered;
    total += part.total;
    return *this;
  }
};

struct DimensionStatsWithPartial {
  std::uint64_t covered = 0;
  std::uint64_t partial = 0;
  std::uint64_t total = 0;
  // covered over total.
  std::optional<double> percent() const noexcept { return coverage_percent(covered, total); }
  DimensionStatsWithPartial& operator+=(const DimensionStatsWithPartial& part) noexcept {
    covered += part.covered;
    partial += part.partial;
    total += part.total;
    return *this;
  }
};

struct ReachStats {
  std::uint64_t reached = 0;
  std::uint64_t violated = 0;
  std::uint64_t total = 0;
  // reached over total.
  std::optional<double> percent() const noexcept { return coverage_percent(reached, total); }
  ReachStats& operator+=(const ReachStats& part) noexcept {
    reached += part.reached;
    violated += part.violated;
    total += part.total;
    return *this;
  }
};

// ---- enumerations

enum class KeywordState : std::uint8_t { full = 0, partial = 1, miss = 2, unsupported = 3 };
// "full", "partial", "miss", "unsupported".
std::string_view keyword_state_text(KeywordState state) noexcept;

enum class ResponseKeywordState : std::uint8_t { not_reached = 0, conforming = 1, violating = 2, mixed = 3 };
// "not_reached", "conforming", "violating", "mixed".
std::string_view response_keyword_state_text(ResponseKeywordState state) noexcept;

struct OperationWarning {
  enum class Kind : std::uint8_t { shadowed = 0, unroutable = 1 };
  Kind kind = Kind::shadowed;
  std::string_view shadowed_by;  // shadowed: the template key that takes the operation's requests
  openapi::UnroutableReason reason = openapi::UnroutableReason::multiple_params_in_segment;  // unroutable only
};
// "shadowed", "unroutable".
std::string_view operation_warning_type_text(OperationWarning::Kind kind) noexcept;

// ---- request-side classification

// Whether the entry at `key` counts as a request keyword: kind keyword and key not exactly "/$ref".
bool is_counted_request_keyword(std::string_view key, const kwtally::KeywordEntry& entry) noexcept;

// full, partial or miss of a counted keyword entry (see above).
KeywordState classify_keyword(const kwtally::KeywordEntry& entry) noexcept;

// The counted keywords and the examples of one parameter's keyword map.
struct ParameterKeywordCounts {
  std::uint64_t full = 0;
  std::uint64_t partial = 0;
  std::uint64_t counted = 0;        // full + partial + miss
  std::uint64_t examples_used = 0;  // example entries with valid > 0
  std::uint64_t examples = 0;
  // Whether every counted keyword is full (also when there is none).
  bool all_full() const noexcept { return full == counted; }
};
ParameterKeywordCounts count_parameter_keywords(const kwtally::KeywordMap& map);

// ---- report records

struct KeywordReport {
  std::string_view schema_path;  // the keyword's key in the parameter's keyword map
  KeywordState state = KeywordState::miss;
  std::optional<std::uint64_t> valid;      // present exactly for partial
  std::optional<std::uint64_t> invalid;    // present exactly for partial
  std::optional<std::string_view> reason;  // unsupported only: "invalid_pattern" / "untraceable_media_type"
};

struct ParameterReport {
  openapi::ParameterLocation location = openapi::ParameterLocation::path;
  bool is_body = false;   // a request-body model: `name` is its media type ("media_type" in reports)
  std::string_view name;  // the parameter's name, or the body model's media type text
  std::uint64_t hits = 0;
  DimensionStatsWithPartial coverage;   // covered = full keywords, total = counted keywords
  std::vector<KeywordReport> keywords;  // partial, miss and unsupported, by schema path
};

struct ResponseKeywordReport {
  std::string_view schema_path;
  ResponseKeywordState state = ResponseKeywordState::violating;  // violating or mixed
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
};

struct BodyReport {
  std::string_view media_type;  // the essence: type "/" subtype, parameters left out
  std::uint64_t hits = 0;
  ReachStats coverage;
  std::vector<ResponseKeywordReport> keywords;  // keywords with an invalid outcome, by schema path
};

struct ResponseReport {
  std::string status;  // "200", "2XX", "default"; for an unexpected response the code ("404", "7")
  std::uint64_t hits = 0;
  // Summed elapsed seconds / hits * 1000 in 32-bit floating point; absent when hits is 0.
  std::optional<float> avg_elapsed_ms;
  std::vector<BodyReport> bodies;  // one per media type; empty for an unexpected response
};

struct OperationCoverage {
  DimensionStatsWithPartial parameters;  // covered, partial, every parameter
  DimensionStatsWithPartial keywords;    // full, partial, counted
  DimensionStats examples;               // used, all example entries
  DimensionStats responses;              // declared (and default) responses hit, declared
  ReachStats response_keywords;          // summed over the declared responses' bodies
};

struct OperationReport {
  std::string_view method;  // as the caller gave it
  std::string_view path;    // the path key, base path in front
  std::optional<std::string_view> operation_id;
  std::uint64_t hits = 0;
  std::vector<OperationWarning> warnings;  // at most one of each kind, shadowed first
  OperationCoverage coverage;
  std::vector<ParameterReport> parameters;
  std::vector<ResponseReport> responses;             // declared in order, then "default"
  std::vector<ResponseReport> unexpected_responses;  // first-seen order
  std::vector<std::string_view> errors;              // sorted by their bytes
};

// ---- building

// status_pattern_text as a string a report keeps ("200", "2XX", "XXX"). The default response is
// written "default" by its callers instead.
std::string declared_status_text(const openapi::StatusPattern& pattern);

// The report of `operation`. `method` and `path` are kept unchanged; `unroutable` is the reason the
// route table holds for the path key, if any.
OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const openapi::Operation& operation,
                                       std::optional<openapi::UnroutableReason> unroutable);

// The report of one declared (or default) response's media type.
BodyReport build_body_report(const openapi::MediaTypeModel& model);

// The reason the route table holds for `path_key`, or nullopt.
std::optional<openapi::UnroutableReason> unroutable_reason_of(const openapi::ApiSpec& spec, std::string_view path_key);

// Every operation's report, in path-table order and, within a path, method insertion order, with the
// method's upper-case name. Walks once; not restartable. The ApiSpec must outlive the iterator and
// stay unchanged while it runs.
class OperationReports {
 public:
  explicit OperationReports(const openapi::ApiSpec& spec) noexcept : spec_(&spec) {}

  // The next report, or nullopt at the end. A broken method table stops with an InternalStop
  // ("Invalid method index", "Missing operation", "This operation was inserted").
  std::optional<OperationReport> next();

 private:
  using ItemIterator = decltype(std::declval<const openapi::PathItem&>().begin());

  const openapi::ApiSpec* spec_;
  std::size_t path_ = 0;                             // the path whose operations `at_` walks
  std::optional<ItemIterator> at_;                   // absent before the path's first operation
  std::optional<openapi::UnroutableReason> reason_;  // of the current path, looked up once
};

}  // namespace lumivore::reports

/*
 * Turns the hit counts and keyword tallies stored in an ApiSpec into flat report lists and gate
 * results. coverage_gaps and uncovered_keywords walk the same path table and keyword maps. Both
 * use is_gap_keyword and missing_outcome, so the two lists judge a keyword entry alike, and both
 * stable-sort what they found. check_thresholds reads only a CoverageSummary computed elsewhere.
 * The text functions map each enumerator to the name the reports write.
 */
#include "reports/coverage_gaps.h"

#include <algorithm>

#include "reports/operation_report.h"

namespace lumivore::reports {

using openapi::ApiSpec;
using openapi::Operation;
using openapi::Parameter;
using openapi::PathEntry;
using openapi::Response;
namespace {

using kwtally::EntryIndex;
using kwtally::ExpectedOutcomes;
using kwtally::KeywordEntry;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

// The keyword entries that gaps and uncovered keywords consider: kind keyword, not the schema root,
// not the document-level "$ref" entry.
bool is_gap_keyword(std::string_view key, const KeywordEntry& entry) noexcept {
  // Only entries tagged keyword qualify; example entries are handled separately by
  // add_parameter_gaps, and schema nodes are never listed.
  return entry.kind.tag == KeywordKindTag::keyword && !key.empty() && key != "/$ref";
}

// The state a keyword entry lacks, or nullopt when it has every outcome it can have.
// A partial entry lacks the outcome it has not seen.
std::optional<UncoveredKeywordState> missing_outcome(const KeywordEntry& entry) noexcept {
  // Only miss and partial produce a state; full and any other classification give nullopt. For
  // partial, a seen valid count means the invalid side is lacking: valid 3 and invalid 0 gives
  // needs_invalid, while valid 0 and invalid 2 gives needs_valid.
  switch (classify_keyword(entry)) {
    case KeywordState::miss:
      return UncoveredKeywordState::miss;
    case KeywordState::partial:
      return entry.valid == 0 ? UncoveredKeywordState::needs_valid : UncoveredKeywordState::needs_invalid;
    default:
      return std::nullopt;
  }
}

// Maps the three uncovered states one to one onto the keyword gap kinds; the trailing return is
// reached only for a value outside the enumerators.
GapKind gap_kind_of(UncoveredKeywordState state) noexcept {
  switch (state) {
    case UncoveredKeywordState::miss:
      return GapKind::keyword_miss;
    case UncoveredKeywordState::needs_valid:
      return GapKind::keyword_needs_valid;
    case UncoveredKeywordState::needs_invalid:
      return GapKind::keyword_needs_invalid;
  }
  return GapKind::keyword_miss;
}

// Appends one parameter model's gaps, starting from a copy of the operation's base so method and
// path carry over. The single `gap` object is reused for every pushed entry, so each push
// overwrites only the fields its kind needs.
void add_parameter_gaps(const CoverageGap& base, const Parameter& parameter, std::vector<CoverageGap>& gaps) {
  const KeywordMap& map = parameter.model().keyword_map;
  CoverageGap gap = base;
  gap.location = parameter.location();
  gap.parameter = parameter.name();
  // A map with no hits yields one parameter_uncovered entry and no keyword or example gaps,
  // whatever its entries' counts.
  if (map.hits() == 0) {
    gap.kind = GapKind::parameter_uncovered;
    gaps.push_back(gap);
    return;
  }
  for (EntryIndex i = 0; i < map.size(); ++i) {
    const KeywordEntry& entry = map.entry(i);
    const std::string_view key = map.key(i);
    // Examples are tested before the keyword filter because is_gap_keyword rejects them. An
    // example with no valid use is listed with an empty schema path, which clears any path an
    // earlier keyword gap in this loop left in the reused object.
    if (entry.kind.tag == KeywordKindTag::example) {
      if (entry.valid == 0) {
        gap.kind = GapKind::example_unseen;
        gap.schema_path = {};
        gaps.push_back(gap);
      }
      continue;
    }
    if (!is_gap_keyword(key, entry)) continue;
    if (const auto state = missing_outcome(entry)) {
      gap.kind = gap_kind_of(*state);
      gap.schema_path = key;
      // The entry's kind payload is read as its expected outcomes, which the report shows through
      // satisfiability_text.
      gap.satisfiability = ExpectedOutcomes(entry.kind.payload);
      gaps.push_back(gap);
    }
  }
}

}  // namespace

std::string_view gap_kind_text(GapKind kind) noexcept {
  switch (kind) {
    case GapKind::operation_unseen:
      return "operation_unseen";
    case GapKind::response_uncovered:
      return "response_uncovered";
    case GapKind::parameter_uncovered:
      return "parameter_uncovered";
    case GapKind::keyword_miss:
      return "keyword_miss";
    case GapKind::keyword_needs_valid:
      return "keyword_needs_valid";
    case GapKind::keyword_needs_invalid:
      return "keyword_needs_invalid";
    case GapKind::example_unseen:
      return "example_unseen";
  }
  // Reached only for a value outside the enumerators.
  return "example_unseen";
}

// valid_only and invalid_only name one-sided keywords; both, and any value outside the
// enumerators, fall through to "Normal".
std::string_view satisfiability_text(ExpectedOutcomes expected) noexcept {
  switch (expected) {
    case ExpectedOutcomes::valid_only:
      return "Positive";
    case ExpectedOutcomes::invalid_only:
      return "Negative";
    case ExpectedOutcomes::both:
      break;
  }
  return "Normal";
}

std::string_view uncovered_keyword_state_text(UncoveredKeywordState state) noexcept {
  switch (state) {
    case UncoveredKeywordState::miss:
      return "miss";
    case UncoveredKeywordState::needs_invalid:
      return "needs_invalid";
    case UncoveredKeywordState::needs_valid:
      return "needs_valid";
  }
  return "miss";
}

std::string_view coverage_dimension_text(CoverageDimension dimension) noexcept {
  switch (dimension) {
    case CoverageDimension::operations:
      return "operations";
    case CoverageDimension::parameters:
      return "parameters";
    case CoverageDimension::keywords:
      return "keywords";
    case CoverageDimension::examples:
      return "examples";
    case CoverageDimension::responses:
      return "responses";
    case CoverageDimension::response_keywords:
      return "response_keywords";
  }
  return "response_keywords";
}

// Gaps are pushed per operation in this order: the operation, its declared responses, the default
// response, then each parameter's gaps. After the stable sort, entries with equal keys (two
// response gaps, for instance) keep that order.
std::vector<CoverageGap> coverage_gaps(const ApiSpec& spec) {
  std::vector<CoverageGap> gaps;
  for (const PathEntry& path : spec.paths()) {
    for (const auto entry : path.item) {
      const Operation& operation = entry.operation;
      CoverageGap base;
      base.method = entry.method;
      base.path = path.key;
      // A never-hit operation adds its own entry and still lists its response and parameter gaps.
      // base.kind stays set here, but every later copy overwrites it.
      if (operation.hits == 0) {
        base.kind = GapKind::operation_unseen;
        gaps.push_back(base);
      }
      for (const Response& response : operation.responses) {
        if (response.hits != 0) continue;
        CoverageGap gap = base;
        gap.kind = GapKind::response_uncovered;
        gap.status = declared_status_text(response.status);
        gaps.push_back(std::move(gap));
      }
      // The default response is stored apart from the declared list and counts only when
      // has_default is set; its gap uses the literal status "default".
      if (operation.has_default && operation.default_response.hits == 0) {
        CoverageGap gap = base;
        gap.kind = GapKind::response_uncovered;
        gap.status = "default";
        gaps.push_back(std::move(gap));
      }
      for (const Parameter& parameter : operation.parameters) add_parameter_gaps(base, parameter, gaps);
    }
  }
  // gap_sort_key ignores parameter and schema path for kinds that do not use them, so values left
  // over in a reused gap never change the order.
  std::stable_sort(gaps.begin(), gaps.end(), [](const CoverageGap& a, const CoverageGap& b) {
    return gap_sort_key(a.kind, a.method, a.path, a.parameter, a.schema_path) <
           gap_sort_key(b.kind, b.method, b.path, b.parameter, b.schema_path);
  });
  return gaps;
}

// Unlike coverage_gaps, this does not check the map's hit count, so keywords of parameters that
// were never sent are listed too. Each record keeps the Method enumerator beside the output,
// because the output carries only the method's name text and compare_method_names takes the
// enumerator.
std::vector<UncoveredKeyword> uncovered_keywords(const ApiSpec& spec) {
  struct Sortable {
    UncoveredKeyword keyword;
    http::Method method;
  };
  std::vector<Sortable> found;
  for (const PathEntry& path : spec.paths()) {
    for (const auto entry : path.item) {
      const std::string_view method = http::method_name(entry.method);
      for (const Parameter& parameter : entry.operation.parameters) {
        const KeywordMap& map = parameter.model().keyword_map;
        for (EntryIndex i = 0; i < map.size(); ++i) {
          const KeywordEntry& keyword = map.entry(i);
          const std::string_view key = map.key(i);
          if (!is_gap_keyword(key, keyword)) continue;
          if (const auto state = missing_outcome(keyword)) {
            found.push_back({{method, path.key, parameter.name(), key, parameter.location(), *state,
                              ExpectedOutcomes(keyword.kind.payload)},
                             entry.method});
          }
        }
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Sortable& a, const Sortable& b) {
    // Records compare by path, then method, then parameter name, then schema path, with texts
    // compared by string_view::compare. Unlike the gap list, there is no kind field between method
    // and parameter.
    if (const int c = a.keyword.path.compare(b.keyword.path); c != 0) return c < 0;
    if (const auto c = http::compare_method_names(a.method, b.method); c != 0) return c < 0;
    if (const int c = a.keyword.parameter.compare(b.keyword.parameter); c != 0) return c < 0;
    return a.keyword.schema_path < b.keyword.schema_path;
  });
  std::vector<UncoveredKeyword> keywords;
  keywords.reserve(found.size());
  // Copies the records out in sorted order and drops the method enumerator, which was used only
  // for ordering.
  for (const Sortable& item : found) keywords.push_back(item.keyword);
  return keywords;
}

// Pairs each dimension with its minimum and its covered and total counts, in CoverageDimension
// order, so failures come out in that order.
std::vector<ThresholdFailure> check_thresholds(const CoverageSummary& summary, const CoverageThresholds& thresholds) {
  struct Figure {
    CoverageDimension dimension;
    // A reference into `thresholds`, valid only for this call.
    const std::optional<double>& minimum;
    std::uint64_t covered;
    std::uint64_t total;
  };
  const Figure figures[] = {
      {CoverageDimension::operations, thresholds.operations, summary.operations.seen, summary.operations.total},
      {CoverageDimension::parameters, thresholds.parameters, summary.parameters.full, summary.parameters.total},
      {CoverageDimension::keywords, thresholds.keywords, summary.keywords.full, summary.keywords.total},
      {CoverageDimension::examples, thresholds.examples, summary.examples.seen, summary.examples.total},
      {CoverageDimension::responses, thresholds.responses, summary.responses.seen, summary.responses.total},
      {CoverageDimension::response_keywords, thresholds.response_keywords, summary.response_keywords.reached,
       summary.response_keywords.total},
  };
  // A document without a single operation measures nothing: a gate that asks for coverage must not
  // pass on it, so every positive minimum fails at 0 % instead of being skipped for its empty total.
  const bool no_operations = summary.operations.total == 0;
  std::vector<ThresholdFailure> failures;
  for (const Figure& figure : figures) {
    // An absent minimum leaves the dimension unchecked.
    if (!figure.minimum) continue;
    if (no_operations) {
      // With no operations, a minimum of 0 or less passes, while a minimum of 50 fails as {actual
      // 0, minimum 50}.
      if (*figure.minimum > 0.0) failures.push_back({0.0, *figure.minimum, figure.dimension});
      continue;
    }
    const std::optional<double> actual = coverage_percent(figure.covered, figure.total);
    // When coverage_percent returns no value, the dimension is skipped instead of failed.
    if (!actual) continue;
    // A dimension fails only when the minimum exceeds the actual. A minimum of 80 against 75
    // records {75, 80, dimension}, 75 against 75 passes, and a NaN on either side compares false
    // and passes.
    if (*figure.minimum > *actual) failures.push_back({*actual, *figure.minimum, figure.dimension});
  }
  return failures;
}

}  // namespace lumivore::reports

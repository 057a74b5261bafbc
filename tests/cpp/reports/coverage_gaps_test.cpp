/*
 * Checks the gap lists and threshold checks built from an API spec's coverage counters. Each
 * fixture test loads the items API, clears its maps, sets hit counts and keyword maps, mostly on
 * GET /items/{id}, and then calls coverage_gaps or uncovered_keywords. The lines helper flattens
 * each gap into one string so that whole ordered lists can be compared. The CheckThresholds tests
 * fill a CoverageSummary by hand, pass it with minimums to check_thresholds, and read each failure
 * back as dimension, actual percentage and minimum.
 */
#include "reports/coverage_gaps.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/report_test_support.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using kwtally::ExpectedOutcomes;
using testing::example;
using testing::kw;
using testing::make_map;
using testing::node;

// "KIND METHOD PATH [status|location parameter [schema_path satisfiability]]"
std::vector<std::string> lines(const std::vector<CoverageGap>& gaps) {
  std::vector<std::string> out;
  for (const CoverageGap& g : gaps) {
    std::string line =
        std::string(gap_kind_text(g.kind)) + " " + std::string(http::method_name(g.method)) + " " + std::string(g.path);
    // The suffix depends on the kind. Operation gaps add nothing and response gaps add the status
    // text. Parameter and example gaps add the location and parameter name. Every other kind,
    // which here means the keyword kinds, also adds the schema path and satisfiability, matching
    // the expected strings below.
    switch (g.kind) {
      case GapKind::operation_unseen:
        break;
      case GapKind::response_uncovered:
        line += " " + g.status;
        break;
      case GapKind::parameter_uncovered:
      case GapKind::example_unseen:
        line += " " + std::string(parameter_location_text(g.location)) + " " + std::string(g.parameter);
        break;
      default:
        line += " " + std::string(parameter_location_text(g.location)) + " " + std::string(g.parameter) + " " +
                std::string(g.schema_path) + " " + std::string(satisfiability_text(g.satisfiability));
        break;
    }
    out.push_back(line);
  }
  return out;
}

class CoverageGapsTest : public ::testing::Test {
 protected:
  // Runs before each test, after spec_ is loaded, so every test starts from the items API with its
  // maps cleared.
  void SetUp() override { testing::clear_maps(spec_); }
  Operation& get() { return testing::operation(spec_, "/items/{id}", Method::GET); }
  ApiSpec spec_ = testing::load_items_api();
};

// Nothing is hit, so every declared response and parameter is listed. The keyword map set on id
// belongs to a model never hit and adds no keyword or example gap. The order sorts by path, then
// method name (GET before POST), then kind, then status or parameter name, which is why
// "application/json" precedes "id".
TEST_F(CoverageGapsTest, NeverHitOperationsListResponsesAndParametersButNoKeywords) {
  get().parameters[0].model().keyword_map = make_map({{"/type", kw()}, {"/example", example()}});
  EXPECT_EQ(lines(coverage_gaps(spec_)), (std::vector<std::string>{
                                             "operation_unseen GET /items/{id}",
                                             "response_uncovered GET /items/{id} 200",
                                             "response_uncovered GET /items/{id} 4XX",
                                             "response_uncovered GET /items/{id} default",
                                             "parameter_uncovered GET /items/{id} path id",
                                             "parameter_uncovered GET /items/{id} query q",
                                             "operation_unseen POST /items/{id}",
                                             "response_uncovered POST /items/{id} 201",
                                             "parameter_uncovered POST /items/{id} body application/json",
                                             "parameter_uncovered POST /items/{id} path id",
                                             "operation_unseen DELETE /plain",
                                         }));
}

// Each row puts one /type keyword with valid count v and invalid count i on a model hit once. No
// counts is a miss whatever the expectation. Invalid-only counts need a valid case unless only
// invalid outcomes are expected, and valid-only counts need an invalid case unless only valid ones
// are. One of each leaves no gap. The expectation shows as satisfiability: both is Normal,
// valid_only Positive and invalid_only Negative.
TEST_F(CoverageGapsTest, KeywordTable) {
  struct Case {
    std::uint64_t v, i;
    ExpectedOutcomes e;
    const char* gap;  // "" for none
  };
  const Case cases[] = {
      {0, 0, ExpectedOutcomes::both, "keyword_miss Normal"},
      {0, 0, ExpectedOutcomes::valid_only, "keyword_miss Positive"},
      {0, 0, ExpectedOutcomes::invalid_only, "keyword_miss Negative"},
      {0, 2, ExpectedOutcomes::both, "keyword_needs_valid Normal"},
      {0, 2, ExpectedOutcomes::valid_only, "keyword_needs_valid Positive"},
      {0, 2, ExpectedOutcomes::invalid_only, ""},
      {3, 0, ExpectedOutcomes::both, "keyword_needs_invalid Normal"},
      {3, 0, ExpectedOutcomes::invalid_only, "keyword_needs_invalid Negative"},
      {3, 0, ExpectedOutcomes::valid_only, ""},
      {1, 1, ExpectedOutcomes::both, ""},
      {1, 1, ExpectedOutcomes::valid_only, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + "/" + std::to_string(c.i) + " e=" + std::to_string(int(c.e)));
    get().parameters[0].model().keyword_map = make_map({{"/type", kw(c.e), c.v, c.i}}, 1);
    std::vector<std::string> keyword_gaps;
    for (const CoverageGap& g : coverage_gaps(spec_)) {
      // The operation stays unhit, so this filter drops its operation, response and parameter gaps
      // and keeps only id's keyword gaps, which appear because the model itself was hit.
      if (g.parameter == "id" && g.method == Method::GET && g.kind != GapKind::parameter_uncovered) {
        keyword_gaps.push_back(std::string(gap_kind_text(g.kind)) + " " +
                               std::string(satisfiability_text(g.satisfiability)));
      }
    }
    EXPECT_EQ(keyword_gaps, std::string(c.gap).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.gap});
  }
}

// With the model hit once and every entry at zero counts, only the nested $ref becomes a
// keyword_miss. The root entries and the top-level "/$ref" produce nothing, in coverage_gaps or in
// uncovered_keywords.
TEST_F(CoverageGapsTest, RootAndDocumentReferenceNeverYieldGapsDeeperReferencesDo) {
  get().hits = 1;
  get().parameters[0].model().keyword_map =
      make_map({{"", kw()}, {"/$ref", kw()}, {"/properties/a/$ref", kw()}, {"", node()}}, 1);
  get().parameters[1].model().keyword_map = make_map({}, 1);
  const std::vector<CoverageGap> gaps = coverage_gaps(spec_);
  std::vector<std::string> keyword_gaps;
  for (const CoverageGap& g : gaps) {
    if (g.method == Method::GET && g.kind == GapKind::keyword_miss) keyword_gaps.emplace_back(g.schema_path);
  }
  EXPECT_EQ(keyword_gaps, (std::vector<std::string>{"/properties/a/$ref"}));
  const std::vector<UncoveredKeyword> uncovered = uncovered_keywords(spec_);
  ASSERT_EQ(uncovered.size(), 1u);
  EXPECT_EQ(uncovered[0].schema_path, "/properties/a/$ref");
}

// Every GET counter is set so nothing remains. Both /type entries have both outcomes, /max needs
// only a valid case, and the example was seen once. POST and DELETE stay unhit, so only GET gaps
// are rejected.
TEST_F(CoverageGapsTest, FullyCoveredModelYieldsNothing) {
  get().hits = 1;
  for (auto& r : get().responses) r.hits = 1;
  get().default_response.hits = 1;
  get().parameters[0].model().keyword_map =
      make_map({{"/type", kw(), 1, 1}, {"/max", kw(ExpectedOutcomes::valid_only), 1, 0}, {"/ex", example(), 1, 0}}, 2);
  get().parameters[1].model().keyword_map = make_map({{"/type", kw(), 4, 4}}, 1);
  for (const CoverageGap& g : coverage_gaps(spec_)) EXPECT_NE(g.method, Method::GET) << gap_kind_text(g.kind);
}

TEST_F(CoverageGapsTest, SortedByPathMethodNameKindParameterSchemaPath) {
  // The declaration order differs from the expected one, so the list only matches if the gaps are
  // sorted. Methods sort by name (DELETE, GET, PATCH, POST) and statuses as text (201, 5XX,
  // default). Kind decides before parameter, which puts z's keyword gaps ahead of header a's
  // needs_invalid.
  ApiSpec spec = load_api_document(lumivore::testing::json(R"({"openapi": "3.0.0", "paths": {
      "/a": {"post": {"responses": {}}, "patch": {"responses": {}}, "get": {"responses": {}},
             "delete": {"responses": {}}},
      "/b": {"get": {
        "parameters": [{"name": "z", "in": "query", "schema": {}}, {"name": "a", "in": "header", "schema": {}},
                       {"name": "a", "in": "query", "schema": {}}],
        "responses": {"5XX": {"description": ""}, "201": {"description": ""}, "default": {"description": ""}}}}}})"),
                                   std::nullopt, std::nullopt);
  testing::clear_maps(spec);
  Operation& b = testing::operation(spec, "/b", Method::GET);
  // For z, /y has no counts (miss), /x has only an invalid count (needs_valid) and /e is an
  // example never seen. For header a, /x has only a valid count (needs_invalid). Both models are
  // hit while the operation stays unseen.
  b.parameters[0].model().keyword_map = make_map({{"/y", kw()}, {"/x", kw(), 0, 1}, {"/e", example()}}, 1);
  b.parameters[1].model().keyword_map = make_map({{"/x", kw(), 1, 0}, {"/e", example()}}, 1);
  // parameters[2] never hit
  EXPECT_EQ(lines(coverage_gaps(spec)), (std::vector<std::string>{
                                            "operation_unseen DELETE /a",
                                            "operation_unseen GET /a",
                                            "operation_unseen PATCH /a",
                                            "operation_unseen POST /a",
                                            "operation_unseen GET /b",
                                            "response_uncovered GET /b 201",
                                            "response_uncovered GET /b 5XX",
                                            "response_uncovered GET /b default",
                                            "parameter_uncovered GET /b query a",
                                            "keyword_miss GET /b query z /y Normal",
                                            "keyword_needs_valid GET /b query z /x Normal",
                                            "keyword_needs_invalid GET /b header a /x Normal",
                                            "example_unseen GET /b header a",
                                            "example_unseen GET /b query z",
                                        }));
}

// Unlike coverage_gaps, uncovered_keywords also lists keywords of never-hit models, here q's
// /minLength and POST's /x, as miss. /ok has both outcomes and is left out. Within a parameter,
// entries sort by schema path, so /maximum precedes /type.
TEST_F(CoverageGapsTest, UncoveredKeywordsIncludeNeverHitModelsAndSort) {
  get().parameters[1].model().keyword_map = make_map({{"/minLength", kw(ExpectedOutcomes::valid_only)}});
  get().parameters[0].model().keyword_map =
      make_map({{"/type", kw(), 1, 0}, {"/maximum", kw(), 0, 1}, {"/ok", kw(), 1, 1}}, 1);
  testing::operation(spec_, "/items/{id}", Method::POST).parameters[0].model().keyword_map = make_map({{"/x", kw()}});
  std::vector<std::string> got;
  for (const UncoveredKeyword& k : uncovered_keywords(spec_)) {
    got.push_back(std::string(k.method) + " " + std::string(k.path) + " " +
                  std::string(parameter_location_text(k.location)) + " " + std::string(k.parameter) + " " +
                  std::string(k.schema_path) + " " + std::string(uncovered_keyword_state_text(k.state)) + " " +
                  std::string(satisfiability_text(k.satisfiability)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "GET /items/{id} path id /maximum needs_valid Normal",
                     "GET /items/{id} path id /type needs_invalid Normal",
                     "GET /items/{id} query q /minLength miss Positive",
                     "POST /items/{id} path id /x miss Normal",
                 }));
}

// Builds thresholds positionally in dimension order, and every omitted minimum stays empty and is
// not checked.
CoverageThresholds thresholds(std::optional<double> operations, std::optional<double> parameters = {},
                              std::optional<double> keywords = {}, std::optional<double> examples = {},
                              std::optional<double> responses = {}, std::optional<double> response_keywords = {}) {
  return {operations, parameters, keywords, examples, responses, response_keywords};
}

// Each failure as "dimension actual minimum".
std::vector<std::string> failure_texts(const CoverageSummary& summary, const CoverageThresholds& thresholds) {
  std::vector<std::string> texts;
  for (const ThresholdFailure& f : check_thresholds(summary, thresholds)) {
    // fmt prints doubles in shortest round-trip form, so 50.0 appears as 50 and two thirds as
    // 66.66666666666666.
    texts.push_back(fmt::format("{} {} {}", coverage_dimension_text(f.dimension), f.actual, f.minimum));
  }
  return texts;
}

// The summary gives operations 1 of 2 seen (50%), parameters 1 of 4 full (25%), keywords 3 of 3
// full (100%), no examples, responses 0 of 2 seen (0%) and response keywords 2 of 3 reached (about
// 66.67%). A minimum fails only when the actual is strictly below it. So 50 passes at 50, negative
// and NaN minimums never fail, and the empty examples total is skipped even at 100.
TEST(CheckThresholds, ComparesInDimensionOrderAndSkipsEmptyTotals) {
  CoverageSummary s;
  s.operations.seen = 1;
  s.operations.total = 2;
  s.parameters.full = 1;
  s.parameters.total = 4;
  s.keywords.full = 3;
  s.keywords.total = 3;
  s.examples.total = 0;
  s.responses.seen = 0;
  s.responses.total = 2;
  s.response_keywords.reached = 2;
  s.response_keywords.total = 3;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    CoverageThresholds thresholds;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"nothing configured", {}, {}},
      {"equal passes", thresholds(50.0), {}},
      {"just above fails", thresholds(50.1), {"operations 50 50.1"}},
      {"negative never fails", thresholds(-5.0), {}},
      {"NaN never fails", thresholds(nan, nan), {}},
      {"empty total skipped", thresholds({}, {}, {}, 100.0), {}},
      {"above 100 fails", thresholds({}, {}, 100.5), {"keywords 100 100.5"}},
      {"several, in dimension order",
       thresholds(60, 30, 100, {}, 1, 70),
       {"operations 50 60", "parameters 25 30", "responses 0 1", "response_keywords 66.66666666666666 70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_texts(s, c.thresholds), c.failures);
  }
}

// With every total zero, positive minimums fail with an actual of 0 instead of being skipped like
// the empty examples total above. A zero minimum still passes because 0 is not below 0.
TEST(CheckThresholds, NoOperationsFailsEveryPositiveMinimum) {
  const CoverageSummary empty;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    CoverageThresholds thresholds;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"nothing configured", {}, {}},
      {"positive minimums fail at 0",
       thresholds(80, {}, 0.5, {}, {}, 1),
       {"operations 0 80", "keywords 0 0.5", "response_keywords 0 1"}},
      {"zero, negative and NaN pass", thresholds(0, -1, nan), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_texts(empty, c.thresholds), c.failures);
  }
}

}  // namespace
}  // namespace lumivore::openapi

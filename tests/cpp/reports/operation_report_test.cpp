/*
 * Tests how the report for one API operation is built. Percentages come from covered and total
 * counts, each request keyword gets a state, and build_operation_report turns the keyword maps and
 * hits of parameters and bodies into listed keywords and coverage figures. A fixture loads the
 * items API and clears its keyword maps. Each test then sets counts on an operation, mostly GET
 * /items/{id}, before building its report. Further tests cover warnings, error order, request body
 * models, iteration with OperationReports and the text of status patterns.
 */
#include "reports/operation_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/internal_stop.h"
#include "testing/report_test_support.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using kwtally::ExpectedOutcomes;
using kwtally::UnsupportedReason;
using testing::example;
using testing::kw;
using testing::make_map;
using testing::node;
using testing::unsupported;

TEST(CoveragePercent, DivisionFirstAndAbsentForNoTotal) {
  // The division comes before the scaling: 29.0 / 100.0 is 0.29 in double, and times 100 that
  // gives 28.999999999999996, not 29.
  EXPECT_EQ(coverage_percent(29, 100), 28.999999999999996);
  EXPECT_EQ(coverage_percent(1, 3), 33.33333333333333);
  EXPECT_EQ(coverage_percent(2, 2), 100.0);
  EXPECT_EQ(coverage_percent(0, 5), 0.0);
  // A zero total gives no percentage at all, even when the covered count is nonzero, as the next
  // line shows.
  EXPECT_FALSE(coverage_percent(0, 0).has_value());
  EXPECT_FALSE(coverage_percent(7, 0).has_value());
}

// The table bears out these rules. With no counts, a keyword is a miss. Under both, it is full
// only when valid and invalid are each above zero, and partial with one side only. Under
// valid_only it needs valid > 0, and only invalid counts make it partial. Under invalid_only it is
// the mirror, and extra valid counts do not lower it.
TEST(ClassifyKeyword, ByCountsAndExpectedOutcomes) {
  struct Case {
    std::uint64_t valid, invalid;
    ExpectedOutcomes expected;
    KeywordState state;
  };
  const Case cases[] = {
      {0, 0, ExpectedOutcomes::both, KeywordState::miss},
      {0, 0, ExpectedOutcomes::valid_only, KeywordState::miss},
      {0, 0, ExpectedOutcomes::invalid_only, KeywordState::miss},
      {3, 0, ExpectedOutcomes::both, KeywordState::partial},
      {0, 2, ExpectedOutcomes::both, KeywordState::partial},
      {1, 1, ExpectedOutcomes::both, KeywordState::full},
      {2, 0, ExpectedOutcomes::valid_only, KeywordState::full},
      {0, 2, ExpectedOutcomes::valid_only, KeywordState::partial},
      {0, 2, ExpectedOutcomes::invalid_only, KeywordState::full},
      {2, 0, ExpectedOutcomes::invalid_only, KeywordState::partial},
      {1, 1, ExpectedOutcomes::invalid_only, KeywordState::full},
  };
  for (const Case& c : cases) {
    kwtally::KeywordEntry entry;
    entry.valid = c.valid;
    entry.invalid = c.invalid;
    entry.kind = kwtally::KeywordKind::keyword(c.expected);
    // On failure, the message shows the counts and the expected-outcome value, so the failing row
    // can be found.
    EXPECT_EQ(classify_keyword(entry), c.state) << c.valid << "/" << c.invalid << " e=" << int(c.expected);
  }
}

// SetUp clears every keyword map, so each test starts from zero counts. get_item returns a
// reference into spec_, so edits to it feed the next report_of call.
class OperationReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_maps(spec_); }
  Operation& get_item() { return testing::operation(spec_, "/items/{id}", Method::GET); }
  // The method text and path are fixed to GET /items/{id}, whatever operation is passed.
  OperationReport report_of(const Operation& op, std::optional<UnroutableReason> reason = std::nullopt) {
    return build_operation_report("GET", "/items/{id}", op, reason);
  }
  ApiSpec spec_ = testing::load_items_api();
};

TEST_F(OperationReportTest, ParameterKeywordsAreListedSortedAndCounted) {
  Operation& op = get_item();
  op.hits = 2;
  op.parameters[0].model().keyword_map = make_map(
      {
          {"", node(), 2, 1},
          {"/$ref", kw(), 0, 0},                                   // never counted, never listed
          {"/type", kw(), 3, 0},                                   // partial: listed with both counts
          {"/maximum", kw(), 0, 0},                                // miss: listed without counts
          {"/minLength", kw(ExpectedOutcomes::valid_only), 1, 0},  // full
          {"/not", kw(ExpectedOutcomes::invalid_only), 0, 4},      // full
          {"/enum", kw(), 1, 1},                                   // full
          {"/enum/0", testing::member(), 0, 0},                    // members never count
          {"/pattern", unsupported(UnsupportedReason::invalid_pattern)},
          {"/example", example(), 0, 2},  // an example used needs valid > 0
          {"/default", example(), 1, 0},
      },
      /*hits=*/2);
  // Only five entries are counted: /type, /maximum, /minLength, /not and /enum. The root, /$ref,
  // the enum member, the unsupported /pattern and both examples are left out. That gives covered
  // 3, partial 1 (/type) and total 5.
  const OperationReport report = report_of(op);
  ASSERT_EQ(report.parameters.size(), 2u);
  const ParameterReport& id = report.parameters[0];
  EXPECT_EQ(id.name, "id");
  EXPECT_EQ(id.location, ParameterLocation::path);
  EXPECT_FALSE(id.is_body);
  EXPECT_EQ(id.hits, 2u);
  EXPECT_EQ(id.coverage.covered, 3u);
  EXPECT_EQ(id.coverage.partial, 1u);
  EXPECT_EQ(id.coverage.total, 5u);
  // Full keywords are not listed; the miss, the unsupported and the partial keyword are. They are
  // sorted by schema path, so /maximum, /pattern, /type.
  ASSERT_EQ(id.keywords.size(), 3u);
  EXPECT_EQ(id.keywords[0].schema_path, "/maximum");
  EXPECT_EQ(id.keywords[0].state, KeywordState::miss);
  // A miss carries no counts, so both optionals stay empty rather than holding zero.
  EXPECT_FALSE(id.keywords[0].valid.has_value());
  EXPECT_FALSE(id.keywords[0].invalid.has_value());
  EXPECT_EQ(id.keywords[1].schema_path, "/pattern");
  EXPECT_EQ(id.keywords[1].state, KeywordState::unsupported);
  EXPECT_EQ(id.keywords[1].reason, "invalid_pattern");
  EXPECT_FALSE(id.keywords[1].valid.has_value());
  EXPECT_EQ(id.keywords[2].schema_path, "/type");
  EXPECT_EQ(id.keywords[2].state, KeywordState::partial);
  EXPECT_EQ(id.keywords[2].valid, 3u);
  EXPECT_EQ(id.keywords[2].invalid, 0u);

  // Operation figures: "id" is partial (hit, not all full); "q" was never hit.
  EXPECT_EQ(report.coverage.parameters.covered, 0u);
  EXPECT_EQ(report.coverage.parameters.partial, 1u);
  EXPECT_EQ(report.coverage.parameters.total, 2u);
  EXPECT_EQ(report.coverage.keywords.covered, 3u);
  EXPECT_EQ(report.coverage.keywords.total, 5u);
  // Only /default has valid > 0, so one of the two examples counts as used; /example has invalid
  // counts only.
  EXPECT_EQ(report.coverage.examples.covered, 1u);
  EXPECT_EQ(report.coverage.examples.total, 2u);
  EXPECT_EQ(report.operation_id, "getItem");

  // The shared tally that the other reports use agrees with the report.
  const ParameterKeywordCounts counts = count_parameter_keywords(op.parameters[0].model().keyword_map);
  EXPECT_EQ(counts.full, 3u);
  EXPECT_EQ(counts.partial, 1u);
  EXPECT_EQ(counts.counted, 5u);
  EXPECT_EQ(counts.examples_used, 1u);
  EXPECT_EQ(counts.examples, 2u);
  EXPECT_FALSE(counts.all_full());
}

// Whether a parameter is covered, partial or neither depends first on its hits. A hit parameter
// with no counted keyword (only /$ref, or none) is covered, yet has no percentage because its
// total is 0.
TEST_F(OperationReportTest, ParameterClassesFollowHitsNotKeywordCounts) {
  struct Case {
    const char* name;
    std::uint64_t hits;
    std::vector<testing::EntrySpec> entries;
    std::uint64_t covered, partial;
    bool has_percent;
  };
  const Case cases[] = {
      {"only $ref, validated once: covered", 1, {{"/$ref", kw(), 1, 0}}, 1, 0, false},
      {"no keywords at all, hit: covered", 3, {}, 1, 0, false},
      {"hits 0 with full keywords: neither", 0, {{"/type", kw(), 1, 1}}, 0, 0, true},
      {"hits 0 with counts: neither", 0, {{"/type", kw(), 4, 0}}, 0, 0, true},
      {"hit, all full: covered", 1, {{"/type", kw(), 1, 1}}, 1, 0, true},
      {"hit, one miss: partial", 1, {{"/type", kw(), 1, 1}, {"/format", kw()}}, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same operation is reused on each pass, so both maps are set again every time. The case's
    // hits go only to make_map.
    Operation& op = get_item();
    op.parameters[0].model().keyword_map = make_map(c.entries, c.hits);
    op.parameters[1].model().keyword_map = {};
    const OperationReport report = report_of(op);
    EXPECT_EQ(report.coverage.parameters.covered, c.covered);
    EXPECT_EQ(report.coverage.parameters.partial, c.partial);
    EXPECT_EQ(report.parameters[0].coverage.percent().has_value(), c.has_percent);
  }
}

TEST_F(OperationReportTest, OperationWithoutParametersOrResponses) {
  // /plain has no parameters, responses or operationId, so every total is 0 and every percentage
  // is absent.
  const OperationReport report =
      build_operation_report("DELETE", "/plain", testing::operation(spec_, "/plain", Method::DELETE), std::nullopt);
  EXPECT_TRUE(report.parameters.empty());
  EXPECT_TRUE(report.responses.empty());
  EXPECT_EQ(report.coverage.parameters.total, 0u);
  EXPECT_EQ(report.coverage.keywords.total, 0u);
  EXPECT_FALSE(report.coverage.parameters.percent().has_value());
  EXPECT_FALSE(report.coverage.keywords.percent().has_value());
  EXPECT_FALSE(report.operation_id.has_value());
  EXPECT_TRUE(report.errors.empty());
  EXPECT_TRUE(report.warnings.empty());
}

TEST_F(OperationReportTest, ResponsesBodiesAndUnexpectedStatuses) {
  Operation& op = get_item();
  ASSERT_EQ(op.responses.size(), 2u);
  ASSERT_TRUE(op.has_default);
  Response& ok = op.responses[0];
  ok.hits = 3;
  ok.elapsed_total = 0.7f;
  // The root, /$ref and /example are not counted body keywords, which leaves a total of 4. Three
  // of them have some count (reached), and two have invalid > 0 (violated). Only keywords with
  // invalid counts are listed.
  ASSERT_EQ(ok.content.size(), 1u);
  ok.content[0].keyword_map = make_map(
      {
          {"", kw(), 5, 5},                       // the root is not a counted body keyword
          {"/$ref", kw(), 0, 3},                  // nor is the document-level reference
          {"/type", kw(), 3, 0},                  // conforming: counted, reached, not listed
          {"/required", kw(), 1, 2},              // mixed
          {"/properties/a/minimum", kw(), 0, 1},  // violating
          {"/properties/b", kw(), 0, 0},          // not reached
          {"/example", example(), 0, 9},          // examples of a body are ignored
      },
      /*hits=*/3);
  // The third field is the hit count and the fourth the total elapsed time, as the checks below
  // show. That gives 0.5 / 2 * 1000 = 250 ms for status 599.
  op.unexpected_responses.push_back({599, 10.0, 2, 0.5f});
  op.unexpected_responses.push_back({7, 11.0, 1, 0.0f});

  const OperationReport report = report_of(op);
  // Declared responses are listed with default last, giving three entries from two declared
  // statuses plus default.
  ASSERT_EQ(report.responses.size(), 3u);
  EXPECT_EQ(report.responses[0].status, "200");
  EXPECT_EQ(report.responses[1].status, "4XX");
  EXPECT_EQ(report.responses[2].status, "default");
  EXPECT_EQ(report.responses[0].hits, 3u);
  ASSERT_TRUE(report.responses[0].avg_elapsed_ms.has_value());
  // The average is elapsed_total / hits * 1000 in float, so 0.7 / 3 * 1000 is about 233.3 ms.
  EXPECT_EQ(*report.responses[0].avg_elapsed_ms, 0.7f / 3.0f * 1000.0f);
  // Never hit: listed, without an average.
  EXPECT_EQ(report.responses[1].hits, 0u);
  EXPECT_FALSE(report.responses[1].avg_elapsed_ms.has_value());

  const BodyReport& body = report.responses[0].bodies.at(0);
  EXPECT_EQ(body.media_type, "application/json");
  EXPECT_EQ(body.hits, 3u);
  EXPECT_EQ(body.coverage.total, 4u);
  EXPECT_EQ(body.coverage.reached, 3u);
  EXPECT_EQ(body.coverage.violated, 2u);
  ASSERT_EQ(body.keywords.size(), 2u);
  EXPECT_EQ(body.keywords[0].schema_path, "/properties/a/minimum");
  EXPECT_EQ(body.keywords[0].state, ResponseKeywordState::violating);
  EXPECT_EQ(body.keywords[1].schema_path, "/required");
  EXPECT_EQ(body.keywords[1].state, ResponseKeywordState::mixed);
  EXPECT_EQ(body.keywords[1].valid, 1u);
  EXPECT_EQ(body.keywords[1].invalid, 2u);

  // Unexpected statuses are listed in first-seen order and change no figure.
  ASSERT_EQ(report.unexpected_responses.size(), 2u);
  EXPECT_EQ(report.unexpected_responses[0].status, "599");
  EXPECT_EQ(report.unexpected_responses[0].hits, 2u);
  EXPECT_EQ(*report.unexpected_responses[0].avg_elapsed_ms, 250.0f);
  EXPECT_TRUE(report.unexpected_responses[0].bodies.empty());
  EXPECT_EQ(report.unexpected_responses[1].status, "7");
  // Only the 200 response was hit. The unexpected statuses add neither to covered nor to total.
  EXPECT_EQ(report.coverage.responses.covered, 1u);
  EXPECT_EQ(report.coverage.responses.total, 3u);
  EXPECT_EQ(report.coverage.response_keywords.reached, 3u);
  EXPECT_EQ(report.coverage.response_keywords.violated, 2u);
  EXPECT_EQ(report.coverage.response_keywords.total, 4u);
}

TEST_F(OperationReportTest, BodyOfOnlyUnsupportedEntriesHasNoFigure) {
  MediaTypeModel& model = get_item().responses[0].content[0];
  // An unsupported root is the only entry, so nothing is counted or listed, even with 4 hits.
  model.keyword_map = make_map({{"", unsupported(UnsupportedReason::untraceable_media_type)}}, 4);
  const BodyReport body = build_body_report(model);
  EXPECT_EQ(body.coverage.total, 0u);
  EXPECT_FALSE(body.coverage.percent().has_value());
  EXPECT_TRUE(body.keywords.empty());
}

TEST_F(OperationReportTest, UnsupportedRequestKeywordsKeepTheirReasonAndChangeNoFigure) {
  Operation& op = get_item();
  op.parameters[0].model().keyword_map =
      make_map({{"/b", unsupported(UnsupportedReason::untraceable_media_type)}, {"/type", kw(), 1, 1}}, 1);
  const OperationReport report = report_of(op);
  const ParameterReport& id = report.parameters[0];
  // The unsupported /b is listed with its reason text but stays out of the total, so the single
  // full /type makes the parameter covered.
  EXPECT_EQ(id.coverage.total, 1u);
  EXPECT_EQ(id.coverage.covered, 1u);
  ASSERT_EQ(id.keywords.size(), 1u);
  EXPECT_EQ(id.keywords[0].reason, "untraceable_media_type");
  EXPECT_EQ(report.coverage.parameters.covered, 1u);
}

// A shadowed warning appears only while the operation has no hits. An unroutable reason is
// reported whatever the hits are, and it comes after any shadowed warning.
TEST_F(OperationReportTest, WarningsShadowedOnlyWhileUnhitThenUnroutable) {
  struct Case {
    std::uint64_t hits;
    bool shadowed;
    std::optional<UnroutableReason> reason;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, true, std::nullopt, {"shadowed:/other"}},
      {1, true, std::nullopt, {}},
      {0, false, UnroutableReason::invalid_param, {"unroutable:invalid_param"}},
      {5, false, UnroutableReason::invalid_catch_all, {"unroutable:invalid_catch_all"}},
      {0,
       true,
       UnroutableReason::multiple_params_in_segment,
       {"shadowed:/other", "unroutable:multiple_params_in_segment"}},
  };
  for (const Case& c : cases) {
    Operation& op = get_item();
    op.hits = c.hits;
    // Both fields are reset on each pass, because the operation is shared across cases.
    op.shadowed_by = c.shadowed ? std::optional<std::string>("/other") : std::nullopt;
    std::vector<std::string> got;
    for (const OperationWarning& w : report_of(op, c.reason).warnings) {
      got.push_back(
          std::string(operation_warning_type_text(w.kind)) + ":" +
          std::string(w.kind == OperationWarning::Kind::shadowed ? w.shadowed_by : unroutable_reason_text(w.reason)));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(OperationReportTest, ErrorsSortedByBytes) {
  Operation& op = get_item();
  op.errors = {"b", "a", "B", "\xc3\xa9", "ab"};
  const OperationReport report = report_of(op);
  // The order is by bytes: "B" (0x42) comes before "a" (0x61), "a" before "ab", and the UTF-8 lead
  // byte 0xC3 after all ASCII.
  EXPECT_EQ(report.errors, (std::vector<std::string_view>{"B", "a", "ab", "b", "\xc3\xa9"}));
}

TEST_F(OperationReportTest, RequestBodyModelsAreParametersNamedByMediaType) {
  // For the body model, the parameter name is its media type and the location is body.
  const OperationReport report =
      build_operation_report("POST", "/items/{id}", testing::operation(spec_, "/items/{id}", Method::POST), {});
  // The implicit path parameter first, then the body model.
  ASSERT_EQ(report.parameters.size(), 2u);
  EXPECT_FALSE(report.parameters[0].is_body);
  EXPECT_TRUE(report.parameters[1].is_body);
  EXPECT_EQ(report.parameters[1].name, "application/json");
  EXPECT_EQ(report.parameters[1].location, ParameterLocation::body);
}

TEST(OperationReports, PathTableOrderMethodInsertionOrderAndReasonPerPath) {
  ApiSpec spec = testing::load_items_api();
  // The unroutable reason is keyed by path, so it shows on every method of that path.
  spec.routes.unroutable["/items/{id}"] = UnroutableReason::invalid_param;
  OperationReports reports(spec);
  std::vector<std::string> seen;
  while (auto report = reports.next()) {
    std::string line = std::string(report->method) + " " + std::string(report->path);
    for (const OperationWarning& w : report->warnings) line += " " + std::string(unroutable_reason_text(w.reason));
    seen.push_back(line);
  }
  // Paths come in path-table order, and the methods of a path in insertion order.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /items/{id} invalid_param", "POST /items/{id} invalid_param",
                                            "DELETE /plain"}));
  // After the last report, next keeps returning nothing.
  EXPECT_FALSE(reports.next().has_value());
}

TEST(OperationReports, EmptySpecYieldsNothing) {
  ApiSpec spec(0, std::nullopt, std::nullopt);
  OperationReports reports(spec);
  EXPECT_FALSE(reports.next().has_value());
}

TEST(DeclaredStatusText, DigitsAndWildcards) {
  StatusPattern pattern;
  // A default pattern has every position as a wildcard; each position set to a digit prints that
  // digit.
  EXPECT_EQ(declared_status_text(pattern), "XXX");
  pattern.positions[0] = {true, 2};
  EXPECT_EQ(declared_status_text(pattern), "2XX");
  pattern.positions[1] = {true, 0};
  pattern.positions[2] = {true, 4};
  EXPECT_EQ(declared_status_text(pattern), "204");
}

}  // namespace
}  // namespace lumivore::openapi

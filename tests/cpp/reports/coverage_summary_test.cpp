/*
 * Checks the figures coverage_summary derives from an API spec's counters, and how
 * Timeline::normalize orders and merges points. Fixture tests load the items API with cleared maps
 * and set keyword entries: path, kind, valid count, invalid count and an optional completion time.
 * They also set operation or response counters, then read totals, per-state counts and timelines
 * from the summary. A first-seen or completion time of 0 adds no timeline point.
 */
#include "reports/coverage_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "testing/report_test_support.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using kwtally::ExpectedOutcomes;
using testing::example;
using testing::kw;
using testing::make_map;
using testing::node;

using Points = std::vector<TimelinePoint>;

// normalize sorts points by time and folds equal times into one point that carries the summed
// count. The sum saturates at the uint64 maximum instead of wrapping, so kMax-1 plus 3 plus 1 ends
// at kMax. 0.0 and -0.0 compare equal and merge, and the merged time is expected to be -0.0.
TEST(TimelineNormalize, SortsAndMergesEqualTimes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    Points in, out;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"single point unchanged", {{5.0, 0}}, {{5.0, 0}}},
      {"out of order", {{30.0, 1}, {10.0, 1}, {30.0, 1}}, {{10.0, 1}, {30.0, 2}}},
      {"counts saturate", {{5.0, kMax - 1}, {5.0, 3}, {5.0, 1}}, {{5.0, kMax}}},
      {"negative zero merges with zero", {{0.0, 1}, {-0.0, 2}}, {{-0.0, 3}}},
      {"distinct times kept", {{2.5, 1}, {1.5, 2}, {3.5, 3}}, {{1.5, 2}, {2.5, 1}, {3.5, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline timeline{c.in};
    timeline.normalize();
    ASSERT_EQ(timeline.points.size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(timeline.points[i].count, c.out[i].count);
      // EXPECT_EQ alone cannot tell 0.0 from -0.0, so the sign is compared separately.
      EXPECT_EQ(std::signbit(timeline.points[i].time), std::signbit(c.out[i].time));
      EXPECT_EQ(timeline.points[i].time, c.out[i].time);
    }
  }
}

// NaN compares unequal to everything, itself included, so the two NaN points stay separate after
// the finite time.
TEST(TimelineNormalize, NaNTimesSortLastAndStaySeparate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Timeline timeline{{{nan, 1}, {1.0, 1}, {nan, 1}}};
  timeline.normalize();
  ASSERT_EQ(timeline.points.size(), 3u);
  EXPECT_EQ(timeline.points[0].time, 1.0);
  EXPECT_TRUE(std::isnan(timeline.points[1].time));
  EXPECT_TRUE(std::isnan(timeline.points[2].time));
}

// A spec constructed with nothing in it summarises to zero totals, zero elapsed seconds and empty
// timelines.
TEST(CoverageSummary, EmptyMapIsAllZero) {
  ApiSpec spec(0, std::nullopt, std::nullopt);
  const CoverageSummary s = coverage_summary(spec);
  EXPECT_EQ(s.operations.total, 0u);
  EXPECT_EQ(s.parameters.total, 0u);
  EXPECT_EQ(s.keywords.total, 0u);
  EXPECT_EQ(s.examples.total, 0u);
  EXPECT_EQ(s.responses.total, 0u);
  EXPECT_EQ(s.responses.elapsed_total_seconds, 0.0f);
  EXPECT_EQ(s.response_keywords.total, 0u);
  EXPECT_TRUE(s.operations.timeline.points.empty());
  EXPECT_TRUE(s.parameters.timeline.points.empty());
  EXPECT_TRUE(s.keywords.timeline.points.empty());
  EXPECT_TRUE(s.examples.timeline.points.empty());
  EXPECT_TRUE(s.responses.timeline.points.empty());
}

class CoverageSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_maps(spec_); }
  Parameter& id_parameter() { return testing::operation(spec_, "/items/{id}", Method::GET).parameters[0]; }
  ApiSpec spec_ = testing::load_items_api();
};

// A parameter is positive when its root node has a valid count and negative when it has an invalid
// one. Once the root was evaluated, the parameter is full if every counted keyword is covered for
// its expectation and partial otherwise. A never-evaluated root makes it neither, however often it
// was hit. "/$ref" is not counted, so a root with no other keywords is full.
TEST_F(CoverageSummaryTest, ParametersAreJudgedByTheirRootSchema) {
  struct Case {
    const char* name;
    std::vector<testing::EntrySpec> entries;
    std::uint64_t hits;
    std::uint64_t positive, negative, partial, full;
  };
  const Case cases[] = {
      {"root passed and failed, all full", {{"", node(), 2, 1}, {"/type", kw(), 1, 1}}, 3, 1, 1, 0, 1},
      {"root passed and failed, one partial",
       {{"", node(), 2, 1}, {"/type", kw(), 1, 1}, {"/max", kw(), 1, 0}},
       3,
       1,
       1,
       1,
       0},
      {"root only passed, all full",
       {{"", node(), 2, 0}, {"/type", kw(ExpectedOutcomes::valid_only), 2, 0}},
       2,
       1,
       0,
       0,
       1},
      {"no counted keywords, root passed", {{"", node(), 1, 0}, {"/$ref", kw(), 0, 0}}, 1, 1, 0, 0, 1},
      {"root never evaluated, hit anyway", {{"", node()}, {"/type", kw(), 1, 1}}, 5, 0, 0, 0, 0},
      {"root only failed, nothing full", {{"", node(), 0, 4}, {"/type", kw(), 0, 4}}, 4, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    id_parameter().model().keyword_map = make_map(c.entries, c.hits);
    const CoverageSummary s = coverage_summary(spec_);
    EXPECT_EQ(s.parameters.total, 4u);  // id, q, the POST's implicit id and its body
    EXPECT_EQ(s.parameters.positive, c.positive);
    EXPECT_EQ(s.parameters.negative, c.negative);
    EXPECT_EQ(s.parameters.partial, c.partial);
    EXPECT_EQ(s.parameters.full, c.full);
  }
}

// Only /type, /maximum, /minimum and /format count as keywords. Positive and negative count any
// valid or invalid hit, and full needs both. /minimum has hits but is not full, so it is the one
// partial, while untouched /format is neither. The two full keywords completed at 20.0 merge into
// one point. Examples count as seen only with a valid hit.
TEST_F(CoverageSummaryTest, KeywordsExamplesAndTheirTimelines) {
  id_parameter().model().keyword_map = make_map(
      {
          {"", node(), 1, 1},
          {"/$ref", kw(), 1, 1, 99.0},  // ignored, timeline included
          {"/type", kw(), 1, 1, 20.0},
          {"/maximum", kw(), 2, 3, 20.0},  // same completion time: one point of count 2
          {"/minimum", kw(), 4, 0},        // never completed: counted, no point
          {"/format", kw()},
          {"/example", example(), 0, 1},  // seen only invalid: not seen
          {"/default", example(), 1, 1, 21.0},
          {"/enum/0", testing::member(), 1, 0, 50.0},  // members count nowhere
      },
      3, /*completed_at=*/0);
  const CoverageSummary s = coverage_summary(spec_);
  EXPECT_EQ(s.keywords.total, 4u);
  EXPECT_EQ(s.keywords.positive, 3u);
  EXPECT_EQ(s.keywords.negative, 2u);
  EXPECT_EQ(s.keywords.full, 2u);
  EXPECT_EQ(s.keywords.partial, 1u);
  EXPECT_EQ(s.keywords.timeline.points, (Points{{20.0, 2}}));
  EXPECT_EQ(s.examples.total, 2u);
  EXPECT_EQ(s.examples.seen, 1u);
  EXPECT_EQ(s.examples.timeline.points, (Points{{21.0, 1}}));
  // Not every keyword is full: no parameter point even with a completion time.
  EXPECT_TRUE(s.parameters.timeline.points.empty());
}

// The point uses the map's completion time 7.5, not the keyword's 7.0. q completes at the same
// time, giving one merged point of count 2.
TEST_F(CoverageSummaryTest, ParameterTimelineNeedsAllFullAndACompletionTime) {
  id_parameter().model().keyword_map = make_map({{"/type", kw(), 1, 1, 7.0}}, 1, /*completed_at=*/7.5);
  // Parameters without counted keywords complete too; the root need not have been reached.
  testing::operation(spec_, "/items/{id}", Method::GET).parameters[1].model().keyword_map = make_map({}, 1, 7.5);
  EXPECT_EQ(coverage_summary(spec_).parameters.timeline.points, (Points{{7.5, 2}}));
}

// GET and DELETE are hit, but only GET has a nonzero first_seen, so there is one point at 40. The
// first declared response and the default are hit, giving one point at 41. Elapsed seconds sum the
// declared responses' floats, hit or not, and leave out the unexpected 9.0f. Of the content
// keywords only /type, /required and /x count: two were reached and only /required has an invalid
// count.
TEST_F(CoverageSummaryTest, ResponsesOperationsAndElapsed) {
  Operation& get = testing::operation(spec_, "/items/{id}", Method::GET);
  get.hits = 2;
  get.first_seen = 40.0;
  get.responses[0].hits = 1;
  get.responses[0].first_seen = 41.0;
  get.responses[0].elapsed_total = 0.1f;
  get.responses[1].elapsed_total = 0.2f;  // never hit, still summed
  get.default_response.hits = 1;
  get.default_response.first_seen = 0;  // hit without a time: seen, no point
  get.default_response.elapsed_total = 0.3f;
  get.unexpected_responses.push_back({500, 42.0, 3, 9.0f});  // never counted
  get.responses[0].content[0].keyword_map = make_map({{"", kw(), 1, 1},
                                                      {"/$ref", kw(), 1, 0},
                                                      {"/type", kw(), 1, 0},
                                                      {"/required", kw(), 0, 1},
                                                      {"/x", kw()},
                                                      {"/example", example(), 1, 0}});
  testing::operation(spec_, "/plain", Method::DELETE).hits = 1;  // first_seen 0: seen, no point

  const CoverageSummary s = coverage_summary(spec_);
  EXPECT_EQ(s.operations.total, 3u);
  EXPECT_EQ(s.operations.seen, 2u);
  EXPECT_EQ(s.operations.timeline.points, (Points{{40.0, 1}}));
  // GET: 200, 4XX and its declared default; POST: 201; DELETE: nothing.
  EXPECT_EQ(s.responses.total, 4u);
  EXPECT_EQ(s.responses.seen, 2u);
  EXPECT_EQ(s.responses.timeline.points, (Points{{41.0, 1}}));
  EXPECT_EQ(static_cast<double>(s.responses.elapsed_total_seconds), 0.6000000238418579);
  EXPECT_EQ(s.response_keywords.total, 3u);
  EXPECT_EQ(s.response_keywords.reached, 2u);
  EXPECT_EQ(s.response_keywords.violated, 1u);
}

// Without a declared default, GET contributes only 200 and 4XX, which with POST's 201 makes 3.
TEST_F(CoverageSummaryTest, AnUndeclaredDefaultAddsNoResponse) {
  Operation& get = testing::operation(spec_, "/items/{id}", Method::GET);
  get.has_default = false;
  EXPECT_EQ(coverage_summary(spec_).responses.total, 3u);
}

}  // namespace
}  // namespace lumivore::openapi

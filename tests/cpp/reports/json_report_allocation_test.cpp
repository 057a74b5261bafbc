// Allocation failure while writing the JSON report: each failure must come out of the writer as
// std::bad_alloc, which the binding boundary turns into MemoryError. A destructor that allocated would
// end the process instead.
#include <gtest/gtest.h>

#include <string>

#include "reports/json_report.h"
#include "testing/failing_allocation.h"
#include "testing/report_test_support.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

TEST(JsonReportAllocation, EveryFailedAllocationIsThrownAsBadAlloc) {
  ApiSpec spec = testing::load_items_api("http://host/items.json");
  const CoverageReport report = build_json_report(spec, std::chrono::system_clock::time_point{});
  const std::string expected = write_json_report(report);
  const lumivore::testing::FailedInTurn run =
      lumivore::testing::fail_each_allocation_in_turn([&] { return write_json_report(report); });
  EXPECT_EQ(run.made, expected);
  EXPECT_GT(run.failures, 5);  // the writer allocated, and every one of those failures was survived
}

}  // namespace
}  // namespace lumivore::openapi

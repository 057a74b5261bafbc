// Allocation failure while writing the JSON report. This test executable replaces the global
// operator new with one that can be told to fail from the Nth allocation on (as memory that has run
// out stays out); each failure must come out of the writer as std::bad_alloc, which the binding
// boundary turns into MemoryError. A destructor that allocated would end the process instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "reports/json_report.h"
#include "testing/report_test_support.h"

namespace {

std::atomic<long> allocations_before_failure{-1};  // below 0: never fail

}  // namespace

void* operator new(std::size_t size) {
  if (const long left = allocations_before_failure.load(std::memory_order_relaxed); left >= 0) {
    if (left == 0) throw std::bad_alloc();
    allocations_before_failure.store(left - 1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Every other form that pairs with the deletes below goes through the one above, so that no memory
// of another allocator (a sanitizer's, say) reaches them.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return ::operator new(size, nothrow); }
// The compiler cannot see that these take memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace lumivore::openapi {
namespace {

using namespace reports;

TEST(JsonReportAllocation, EveryFailedAllocationIsThrownAsBadAlloc) {
  ApiSpec spec = testing::load_items_api("http://host/items.json");
  const CoverageReport report = build_json_report(spec, std::chrono::system_clock::time_point{});
  const std::string expected = write_json_report(report);
  long failures = 0;
  for (long n = 0;; ++n) {
    std::string written;
    bool failed = false;
    allocations_before_failure = n;
    try {
      written = write_json_report(report);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    allocations_before_failure = -1;
    if (!failed) {
      EXPECT_EQ(written, expected);
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 5);  // the writer allocated, and every one of those failures was survived
}

}  // namespace
}  // namespace lumivore::openapi

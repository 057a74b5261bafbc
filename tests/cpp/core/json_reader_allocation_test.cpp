// Allocation failure while reading JSON: each failure comes out of the reader as std::bad_alloc and
// leaves nothing released twice or kept, and the next read is whole.
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "testing/failing_allocation.h"

namespace lumivore {
namespace {

using lumivore::testing::allocations_before_failure;

TEST(JsonReaderAllocation, EveryFailedAllocationIsThrownAsBadAlloc) {
  // An object with a repeated key whose members need a node of their own, after enough values to
  // fill the arena's first block: the object's node is the allocation that fails once the repeated
  // member has been dropped.
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) text += "[\"value number " + std::to_string(i) + "\"],";
  text += "{";
  for (int i = 0; i < 3000; ++i) text += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  text += "\"k7\":[\"last\"]}]";
  const std::string expected = write_json(read_json(text).value());
  // After one read: the thread keeps its arena block from here on.
  const long live_before = lumivore::testing::live_allocations.load();
  long failures = 0;
  for (long n = 0;; ++n) {
    bool failed = false;
    std::string written;
    allocations_before_failure = n;
    try {
      JsonReadResult r = read_json(text);
      allocations_before_failure = -1;
      ASSERT_TRUE(r.ok());
      written = write_json(r.value());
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
  EXPECT_GT(failures, 3);
  EXPECT_EQ(lumivore::testing::live_allocations.load(), live_before) << "memory kept by a failed read";
}

}  // namespace
}  // namespace lumivore

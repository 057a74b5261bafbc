// Allocation failure while reading JSON: each failure comes out of the reader as std::bad_alloc and
// leaves nothing released twice or kept, and the next read is whole.
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "testing/failing_allocation.h"

namespace lumivore {
namespace {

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
  {
    const testing::FailedInTurn run = testing::fail_each_allocation_in_turn([&] {
      const JsonReadResult r = read_json(text);
      testing::allocations_before_failure = -1;  // the read is what fails in turn: not the check of it
      return r.ok() ? write_json(r.value()) : std::string("not read");
    });
    EXPECT_EQ(run.made, expected);
    EXPECT_GT(run.failures, 3);
  }
  EXPECT_EQ(lumivore::testing::live_allocations.load(), live_before) << "memory kept by a failed read";
}

}  // namespace
}  // namespace lumivore

/*
 * Tests Result holding either a value or an error, with access to the other side throwing
 * InternalStop. It also covers moving out a value that cannot be copied, and the void form, which
 * is success when default-built or holds an error.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumivore {
namespace {

enum class Why { empty, too_long };

// read_name returns bare values and errors, relying on Result converting from either type.
Result<std::string, Why> read_name(std::string text) {
  if (text.empty()) return Why::empty;
  if (text.size() > 4) return Why::too_long;
  return text;
}

TEST(ResultTest, HoldsOneSideAndRefusesTheOther) {
  Result<std::string, Why> good = read_name("abc");
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(good.value(), "abc");
  EXPECT_THROW((void)good.error(), InternalStop);

  Result<std::string, Why> bad = read_name("abcdef");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Why::too_long);
  // take_error yields the same error that error() reported just before.
  EXPECT_EQ(bad.take_error(), Why::too_long);
  EXPECT_THROW((void)bad.value(), InternalStop);
}

TEST(ResultTest, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>, Why> held = std::make_unique<int>(7);
  // Calling value() on an rvalue Result moves the unique_ptr out.
  std::unique_ptr<int> out = std::move(held).value();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*out, 7);
}

TEST(ResultTest, VoidFormIsSuccessOrAnError) {
  // A default-built void Result counts as success.
  const Result<void, std::string> done;
  EXPECT_TRUE(done.ok());
  EXPECT_THROW((void)done.error(), InternalStop);

  Result<void, std::string> failed = std::string("disk full");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_EQ(failed.take_error(), "disk full");
}

}  // namespace
}  // namespace lumivore

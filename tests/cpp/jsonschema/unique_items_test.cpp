// "uniqueItems" compares pairwise up to 16 items and through hashes beyond: both paths must agree on
// the validator's equality (1 equals 1.0, objects whatever their members' order).
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"
#include "jsonschema/validator.h"
#include "testing/json_literal.h"

namespace lumivore::jsonschema {
namespace {

using lumivore::testing::json;

// "[<first>, "s1", ..., "s<count - 2>", <last>]": only the two ends can be equal.
std::string array_text(int count, const std::string& first, const std::string& last) {
  std::string text = "[" + first;
  for (int i = 1; i < count - 1; ++i) text += ", \"s" + std::to_string(i) + "\"";
  return text + ", " + last + "]";
}

TEST(UniqueItems, ShortAndLongArraysAgree) {
  CompileResult result = compile_validator(json(R"({"uniqueItems": true})"));
  ASSERT_TRUE(result.ok());
  const struct {
    std::string first, last;
    bool unique;
  } cases[] = {
      {"0", "\"0\"", true},
      {"0", "0", false},
      {"0", "0.0", false},
      {"0", "-0", false},
      {"1e1", "1", true},
      {R"({"a": 1, "b": [1.0]})", R"({"b": [1], "a": 1.00})", false},
      {R"({"a": 1})", R"({"a": 2})", true},
      {"[1, 2]", "[2, 1]", true},
  };
  for (int count : {3, 16, 17, 40}) {
    for (const auto& c : cases) {
      const std::string text = array_text(count, c.first, c.last);
      EXPECT_EQ(result.value().is_valid(read_json(text).value()), c.unique) << text;
    }
  }
}

}  // namespace
}  // namespace lumivore::jsonschema

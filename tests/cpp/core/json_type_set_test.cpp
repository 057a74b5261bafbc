/*
 * Checks which JSON values a JsonTypeSet admits, using a table of type bits, a JSON literal and
 * the expected answer. Each kind bit matches only its own kind, and bits combine by union.
 */
#include "core/json_type_set.h"

#include <gtest/gtest.h>

#include "testing/json_literal.h"

namespace lumivore {
namespace {

using lumivore::testing::json;

TEST(JsonTypeSet, AdmitsByKindAndIntegersByValue) {
  struct Case {
    std::uint8_t bits;
    const char* value;
    bool admitted;
  };
  // The integer rows show that kInteger judges the value, not the text. "2.0" and "1e2" pass,
  // while "1.5" and the string "2" do not.
  constexpr std::uint8_t kI = JsonTypeSet::kInteger, kN = JsonTypeSet::kNumber, kS = JsonTypeSet::kString;
  const Case cases[] = {
      {JsonTypeSet::kNull, "null", true},
      {JsonTypeSet::kNull, "false", false},
      {JsonTypeSet::kBoolean, "true", true},
      {kS, "\"x\"", true},
      {kS, "1", false},
      {JsonTypeSet::kArray, "[]", true},
      {JsonTypeSet::kObject, "{}", true},
      {JsonTypeSet::kObject, "[]", false},
      {kN, "1.5", true},
      {kN, "2", true},
      {kI, "2", true},
      {kI, "2.0", true},
      {kI, "1e2", true},
      {kI, "1.5", false},
      {kI, "\"2\"", false},
      {kI | kS, "\"2\"", true},
      {0, "null", false},
      {JsonTypeSet::kAll, "1.5", true},
  };
  for (const Case& c : cases) {
    // The bits and the text go into the failure message so a failing row can be identified.
    EXPECT_EQ(JsonTypeSet{c.bits}.admits(json(c.value)), c.admitted) << int(c.bits) << " " << c.value;
  }
}

}  // namespace
}  // namespace lumivore

#include "jsonschema/keywords/exact_multiple.h"

#include <gtest/gtest.h>

#include <string>

#include "jsonschema/validator.h"
#include "testing/json_literal.h"

namespace lumivore::jsonschema {
namespace {

using lumivore::testing::json;

// `divisor` times 1 + 10^width + 10^(2 width) + ...: the divisor's digits, zero-padded to `width`,
// written `blocks` times. An exact multiple of any length without big-number arithmetic in the test.
std::string repeated_multiple(const std::string& divisor, std::size_t width, std::size_t blocks) {
  const std::string block = std::string(width - divisor.size(), '0') + divisor;
  std::string out = divisor;
  for (std::size_t i = 1; i < blocks; ++i) out += block;
  return out;
}

std::string plus_one(std::string digits) {  // REQUIRES: the last digit is below 9
  ++digits.back();
  return digits;
}

TEST(ExactMultiple, DecidesOnExactDecimalValues) {
  const std::string d19 = "1000000000000000003";
  const std::string d26 = "12345678901234567891234567";
  const std::string long_multiple = repeated_multiple(d26, 40, 300);  // 12,000 digits
  const struct {
    std::string value, divisor;
    bool multiple;
  } cases[] = {
      {"0.3", "0.1", true},
      {"1e308", "0.5", true},
      {"-12", "4", true},
      {"0", "7.5", true},
      {"7", "2", false},
      {"1.05", "0.1", false},
      {"1e-400", "1e-401", true},
      {"1e-401", "1e-400", false},
      // Divisors of 19 and more significant digits take the big-number path.
      {"123456789123000000370370367369", d19, true},  // d19 * 123456789123
      {"123456789000000000370370367", d19, true},     // d19 * 123456789
      {"123456789000000000370370366", d19, false},    // one less: the quotient estimate overshoots
      {"123456789123000000370370367370", d19, false},
      {"1219326311370217952359396344334857481221140070", d26, true},  // d26 * 98765432109876543210
      {"1.219326311370217952359396344334857481221140070e45", d26, true},
      {"1219326311370217952359396344334857481221140069", d26, false},
      {"12345678901234567891234567e-30", "1.2345678901234567891234567e-5", true},
      {long_multiple, d26, true},
      {plus_one(long_multiple), d26, false},
      {"1e70", "1180591620717411303424", true},  // 2^70 divides 10^70
      {"1e69", "1180591620717411303424", false},
      {"1e1000000", "1180591620717411303424", true},  // zeros beyond 4 x 22 add nothing
      {"3", d19, false},                              // smaller than the divisor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_multiple_of(c.value, c.divisor), c.multiple) << c.value.substr(0, 60) << " / " << c.divisor;
  }
}

// A 2 MB value against a 20,000-digit divisor took 22 s. The exact check now stops at a work limit
// (and reads as "not a multiple") well before that; below it the answer stays exact.
TEST(ExactMultiple, LongDivisionStopsAtItsWorkLimit) {
  const std::string nines_2000(2000, '9');
  const std::string nines_20000(20000, '9');
  // 10^40000 - 1 is a multiple of 10^2000 - 1 and of 10^20000 - 1.
  const std::string value(40000, '9');
  EXPECT_TRUE(is_multiple_of(value, nines_2000));
  EXPECT_FALSE(is_multiple_of(value, nines_20000)) << "beyond the work limit";
  EXPECT_FALSE(is_multiple_of(std::string(2'000'000, '7'), "3" + std::string(19'999, '1')));
}

TEST(ExactMultiple, KeywordAcceptsExactMultiplesOfLongDivisors) {
  CompileResult result = compile_validator(json(R"({"multipleOf": 1000000000000000003})"));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().is_valid(json("123456789123000000370370367369")));
  EXPECT_FALSE(result.value().is_valid(json("123456789123000000370370367370")));
  EXPECT_FALSE(result.value().is_valid(json("1000000000000000003.5")));
}

}  // namespace
}  // namespace lumivore::jsonschema

/*
 * Tests the number-text helpers: the JSON number grammar check and parsing into an exact decimal
 * of sign, significant digits and exponent. It also covers exact ordering of texts, conversion to
 * double, and the shortest text for doubles and floats. The text comparison is cross-checked
 * against compare_decimals on the parsed forms. compare_number_texts throws InternalStop on text
 * outside the grammar.
 */
#include "core/number_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "core/internal_stop.h"

namespace lumivore {
namespace {

TEST(NumberText, JsonGrammar) {
  for (const char* t : {"0", "-0", "1.50", "1e400", "1E+2", "-0.0e-0", "123456789012345678901234567890"}) {
    EXPECT_TRUE(is_json_number_text(t)) << t;
  }
  // The grammar rejects leading zeros, a plus sign, bare dots, empty exponents, hex prefixes,
  // surrounding spaces and NaN.
  for (const char* t : {"", "-", "01", "+1", ".5", "1.", "1e", "1e+", "0x1", "1 ", " 1", "NaN", "--1", "1.2.3"}) {
    EXPECT_FALSE(is_json_number_text(t)) << t;
  }
}

TEST(NumberText, ExactDecimalIsCanonical) {
  struct Case {
    const char* text;
    bool negative;
    const char* digits;
    std::int64_t exponent;
  };
  // The decimal is canonical: leading and trailing zeros fold away into the exponent. For example,
  // "1500" becomes digits "15" with exponent 2. Any zero becomes empty digits, non-negative, with
  // exponent 0.
  const Case cases[] = {
      {"0", false, "", 0},         {"-0.000", false, "", 0},      {"1.50", false, "15", -1}, {"1500", false, "15", 2},
      {"-0.0012", true, "12", -4}, {"12.34e2", false, "1234", 0}, {"100e-2", false, "1", 0}, {"1e400", false, "1", 400},
      {"0.100", false, "1", -1},   {"10.01", false, "1001", -2},
  };
  for (const Case& c : cases) {
    std::optional<ExactDecimal> d = parse_exact_decimal(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->negative, c.negative) << c.text;
    EXPECT_EQ(d->digits, c.digits) << c.text;
    EXPECT_EQ(d->exponent, c.exponent) << c.text;
  }
  EXPECT_FALSE(parse_exact_decimal("1."));
  // Absurd exponents saturate instead of overflowing.
  std::optional<ExactDecimal> huge = parse_exact_decimal("1e99999999999999999999999");
  ASSERT_TRUE(huge);
  EXPECT_GT(huge->exponent, 1'000'000'000'000'000'000LL);
}

TEST(NumberText, ComparisonIsExact) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1", "2", -1},
      {"-1", "-2", 1},
      {"-0", "0", 0},
      {"0.1", "0.10", 0},
      {"0.1", "0.01", 1},
      {"-0.1", "0", -1},
      {"1e2", "99.99999999999999999999", 1},
      {"1e-400", "0", 1},
      {"-1e-400", "0", -1},
      {"123456789012345678901234567890", "123456789012345678901234567889", 1},
      {"9007199254740993", "9007199254740992.5", 1},
      {"12", "123e-1", -1},
      {"999999999999999999", "1000000000000000000", -1},  // fast path at its limit
      {"9999999999999999999", "1", 1},                    // 19 digits: beyond int64, no fast path
      {"-9999999999999999999", "-1", -1},
      {"9223372036854775808", "9223372036854775807", 1},
      {"-5", "3", -1},
  };
  for (const Case& c : cases) {
    auto order = compare_number_texts(c.a, c.b);
    int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
    auto reverse = compare_number_texts(c.b, c.a);
    // Swapping the arguments must flip the sign of the result.
    EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.order) << c.b << " vs " << c.a;
    // The decimal comparison must return the very same value, not merely the same sign.
    EXPECT_EQ(compare_decimals(*parse_exact_decimal(c.a), *parse_exact_decimal(c.b)), order);
  }
  EXPECT_THROW(compare_number_texts("1", "x"), InternalStop);
}

TEST(NumberText, ToDouble) {
  EXPECT_EQ(number_text_to_double("1.5"), 1.5);
  EXPECT_EQ(number_text_to_double("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(number_text_to_double("-1e400"), -std::numeric_limits<double>::infinity());
  // Texts outside double range map to signed infinity or to zero.
  EXPECT_EQ(number_text_to_double("1e-400"), 0.0);
}

TEST(NumberText, ShortestDoubleText) {
  struct Case {
    double value;
    const char* text;
  };
  // A whole value keeps ".0". Plain notation covers values from 1e-5 up to 9999999999999998.0, and
  // exponent form takes over beyond that, as 1e-6 and 1e16 show.
  const Case cases[] = {
      {100.0, "100.0"},
      {75.0, "75.0"},
      {12.5, "12.5"},
      {100.0 / 3.0, "33.333333333333336"},
      {29.0 / 100.0 * 100.0, "28.999999999999996"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_double_text(c.value), c.text) << c.text;
}

TEST(NumberText, ShortestFloatText) {
  struct Case {
    float value;
    const char* text;
  };
  // Floats print only the digits a float needs, so 0.1f is "0.1" rather than the longer text of
  // its double value.
  const Case cases[] = {
      {0.1f, "0.1"},           {250.0f, "250.0"}, {0.7f / 3.0f * 1000.0f, "233.33333"},
      {1e-6f, "0.000001"},     {1e-7f, "1e-7"},   {1e13f, "1e13"},
      {123456.0f, "123456.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_float_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace lumivore

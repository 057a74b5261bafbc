/*
 * Checks the HTTP method helpers: parsing a name into a Method, the byte code behind each Method,
 * the formatted and error text, and ordering by name. Parsing is expected to fold only ASCII
 * letters, to match the whole text with no trimming, and to give std::nullopt for anything else.
 * is_method_code, method_name and parse_method_name must agree on the same nine methods.
 */
#include "http/method.h"

#include "core/internal_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lumivore::http {
namespace {

// The nine methods in ascending code order, so the sort test starts from an order that differs
// from the alphabetical one.
constexpr std::array<Method, 9> kAll = {Method::GET,     Method::PUT,  Method::QUERY, Method::POST, Method::DELETE,
                                        Method::OPTIONS, Method::HEAD, Method::PATCH, Method::TRACE};

TEST(ParseMethodName, Table) {
  struct Case {
    std::string text;
    std::optional<Method> expected;
  };
  // Each row pairs input text with its expected result. Mixed case succeeds, while prefixes, extra
  // bytes, spaces, embedded NULs and non-ASCII letters must give std::nullopt.
  const Case cases[] = {
      {"options", Method::OPTIONS},
      {"OPTIONS", Method::OPTIONS},
      {"oPtIoNs", Method::OPTIONS},
      {"QUERY", Method::QUERY},
      {"get", Method::GET},
      {"Get", Method::GET},
      {"GET", Method::GET},
      {"put", Method::PUT},
      {"post", Method::POST},
      {"delete", Method::DELETE},
      {"head", Method::HEAD},
      {"patch", Method::PATCH},
      {"trace", Method::TRACE},
      // Not methods.
      {"option", std::nullopt},
      {"optionss", std::nullopt},
      {"", std::nullopt},
      {"ge", std::nullopt},
      {"get ", std::nullopt},
      {" get", std::nullopt},
      {"ge t", std::nullopt},
      {"GETS", std::nullopt},
      {"fetch", std::nullopt},
      {"connect", std::nullopt},
      {"p\xC3\xB6st", std::nullopt},                  // o-umlaut
      {"P\xC3\x96ST", std::nullopt},                  // O-umlaut
      {std::string("get\0", 4), std::nullopt},        // a NUL must not pass for the end of "get"
      {std::string("put\0\0\0\0", 7), std::nullopt},  // nor pad a short name to seven bytes
      {"g\xC3\x89t", std::nullopt},
      {"GE\x14", std::nullopt},  // 'T' with bit 0x40 cleared: only A-Z are folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_method_name(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(Method, CodesAndNamesRoundTrip) {
  int valid = 0;
  // Counts the accepted values over all 256 bytes, so the number of bytes taken as codes must
  // match the number of methods.
  for (int byte = 0; byte < 256; ++byte) valid += is_method_code(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(valid, kMethodCount);
  // Eight codes are single bits from 1 to 128. QUERY's 3 is the one code that is not, so code
  // values cannot be read as one bit per method.
  const std::pair<Method, int> codes[] = {{Method::GET, 1},   {Method::PUT, 2},    {Method::QUERY, 3},
                                          {Method::POST, 4},  {Method::DELETE, 8}, {Method::OPTIONS, 16},
                                          {Method::HEAD, 32}, {Method::PATCH, 64}, {Method::TRACE, 128}};
  for (auto [method, code] : codes) {
    EXPECT_EQ(static_cast<int>(method), code);
    EXPECT_TRUE(is_method_code(static_cast<std::uint8_t>(code)));
    // Formatting a method's name and parsing it back must return the same method.
    EXPECT_EQ(parse_method_name(method_name(method)), method);
  }
}

TEST(Method, DisplayIsTheBareUpperCaseName) {
  EXPECT_EQ(fmt::format("{}", Method::GET), "GET");
  EXPECT_EQ(fmt::format("{}", Method::QUERY), "QUERY");
  EXPECT_EQ(fmt::format("{}", Method::OPTIONS), "OPTIONS");
  // Width, fill and alignment are ignored.
  EXPECT_EQ(fmt::format("[{:10}]", Method::GET), "[GET]");
  EXPECT_EQ(fmt::format("[{:*^10}]", Method::DELETE), "[DELETE]");
  EXPECT_EQ(fmt::format("[{:>10}|{:<3}]", Method::PATCH, Method::TRACE), "[PATCH|TRACE]");
}

TEST(Method, NameOfANonCodeIsABrokenInvariant) {
  // Neither 0 nor 5 is a method code, so method_name must throw InternalStop instead of producing
  // text.
  EXPECT_THROW(method_name(static_cast<Method>(0)), InternalStop);
  EXPECT_THROW(method_name(static_cast<Method>(5)), InternalStop);
}

TEST(InvalidMethod, MessageKeepsTheTextAsGiven) {
  EXPECT_EQ(InvalidMethod("fetch").message(),
            "Invalid HTTP method: fetch. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY");
  // Braces and mixed case are kept as given: the text is neither lower-cased nor treated as a
  // format string.
  InvalidMethod error("FeTcH {}");
  EXPECT_EQ(error.text(), "FeTcH {}");
  EXPECT_EQ(error.message(),
            "Invalid HTTP method: FeTcH {}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, "
            "QUERY");
}

TEST(Method, SortsByNameNotByCode) {
  std::vector<Method> methods(kAll.begin(), kAll.end());
  std::sort(methods.begin(), methods.end(), [](Method a, Method b) { return compare_method_names(a, b) < 0; });
  std::vector<std::string> names;
  for (Method m : methods) names.emplace_back(method_name(m));
  // Alphabetical by name, whereas code order would put PUT, QUERY and POST right after GET.
  EXPECT_EQ(names,
            (std::vector<std::string>{"DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "QUERY", "TRACE"}));
  EXPECT_TRUE(compare_method_names(Method::GET, Method::GET) == 0);
}

}  // namespace
}  // namespace lumivore::http

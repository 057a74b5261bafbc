#include "http/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivore::http {
namespace {

std::vector<std::pair<std::string, std::string>> pairs_of(const Headers& h) {
  std::vector<std::pair<std::string, std::string>> out;
  h.for_each([&](std::string_view name, std::string_view value) { out.emplace_back(name, value); });
  return out;
}

// Names that are one key and names that are not, both ways round.
TEST(Headers, NamesCompareByFullCaseFolding) {
  struct Case {
    const char* stored;
    const char* asked;
    bool same;
  };
  const Case cases[] = {
      {"Content-Type", "CONTENT-TYPE", true},
      {"content-type", "Content-Type", true},
      {"X-Stra\xC3\x9F"
       "e",
       "x-strasse", true},  // sharp s folds to "ss"
      {"X-Stra\xC3\x9F"
       "e",
       "X-STRASSE", true},
      {"X-\xC2\xB5", "x-\xCE\xBC", true},  // micro sign and Greek small mu
      {"X-\xC2\xB5", "X-\xCE\x9C", true},  // ... and Greek capital mu
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin", true},                            // Kelvin sign folds to k: non-ASCII equals ASCII
      {"X-\xEF\xAC\x81", "x-fi", true},            // the "fi" ligature folds to two letters
      {"X-\xC3\x84rger", "x-\xC3\xA4RGER", true},  // A-umlaut / a-umlaut
      {"X-\xC4\xB0", "x-i", false},                // capital I with dot folds to i + combining dot
      {"content-type", "content_type", false},
      {"content-type", "content-type ", false},
      {"content-type", "content-typ", false},
      {"x-strasse", "x-stras", false},
      {"X-\xFF", "x-\xFF", true},  // an invalid byte is itself
      {"X-\xFF", "x-\xFE", false},
      {"X-\xFF", "x-\xC3\xBF", false},  // ... and not the character U+00FF
  };
  for (const Case& c : cases) {
    Headers h;
    h.insert(c.stored, "v");
    EXPECT_EQ(h.get(c.asked).has_value(), c.same) << c.stored << " / " << c.asked;
    Headers reversed;
    reversed.insert(c.asked, "v");
    EXPECT_EQ(reversed.get(c.stored).has_value(), c.same) << c.asked << " / " << c.stored;
  }
}

TEST(Headers, OneEntryPerKeyLaterValueFirstSpelling) {
  Headers h;
  EXPECT_FALSE(h.get("x-a").has_value());
  h.insert("X-A", "1");
  h.insert("Accept", "text/html");
  h.insert("x-a", "2");
  h.insert("ACCEPT", "a-longer-value-than-before");
  h.insert("X-\xE2\x84\xAA", "kelvin");
  h.insert("x-k", "k");
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.get("x-A"), "2");
  EXPECT_EQ(h.get("accept"), "a-longer-value-than-before");
  EXPECT_EQ(h.get("X-K"), "k");
  EXPECT_EQ(pairs_of(h), (std::vector<std::pair<std::string, std::string>>{
                             {"X-A", "2"}, {"Accept", "a-longer-value-than-before"}, {"X-\xE2\x84\xAA", "k"}}));
}

TEST(Headers, ValuesAreStoredUnchanged) {
  Headers h;
  h.insert("Empty", "");
  h.insert("Spaced", "  a, B ;c  ");
  h.insert("Binary", std::string_view("a\0b", 3));
  ASSERT_TRUE(h.get("empty").has_value());
  EXPECT_EQ(*h.get("empty"), "");
  EXPECT_EQ(h.get("spaced"), "  a, B ;c  ");
  EXPECT_EQ(h.get("binary"), std::string_view("a\0b", 3));
  h.insert("spaced", "");
  EXPECT_EQ(h.get("SPACED"), "");
}

TEST(Headers, MayBeFilledFromItsOwnValues) {
  Headers h;
  h.insert("Origin", "https://example.test");
  for (int i = 0; i < 50; ++i) h.insert("Copy-" + std::to_string(i), *h.get("origin"));
  h.insert(*h.get("copy-3"), *h.get("copy-4"));
  EXPECT_EQ(h.size(), 52u);
  EXPECT_EQ(h.get("COPY-49"), "https://example.test");
  EXPECT_EQ(h.get("https://EXAMPLE.test"), "https://example.test");
}

// Past the linear limit the map switches to its hash index; every rule must hold there too.
TEST(Headers, LargeMapsKeepTheRules) {
  Headers h;
  const int n = 1000;
  for (int i = 0; i < n; ++i) h.insert("X-Header-" + std::to_string(i), std::to_string(i));
  h.insert(
      "X-Stra\xC3\x9F"
      "e",
      "sharp");
  h.insert(
      "\xE2\x84\xAA"
      "elvin",
      "kelvin");
  EXPECT_GT(h.size(), Headers::kMaxLinearEntries);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(h.get("x-HEADER-" + std::to_string(i)), std::to_string(i)) << i;
  }
  EXPECT_EQ(h.get("x-strasse"), "sharp");
  EXPECT_EQ(h.get("KELVIN"), "kelvin");
  EXPECT_FALSE(h.get("x-header-1000").has_value());
  for (int i = 0; i < n; i += 7) h.insert("x-header-" + std::to_string(i), "again");
  h.insert("x-STRASSE", "ss");
  EXPECT_EQ(h.size(), static_cast<std::size_t>(n + 2));
  EXPECT_EQ(h.get("X-Header-693"), "again");
  EXPECT_EQ(h.get("X-Header-694"), "694");
  EXPECT_EQ(h.get("x-stra\xC3\x9F"
                  "e"),
            "ss");

  const Headers copy = h;
  EXPECT_EQ(copy.get("x-header-999"), "999");
}

}  // namespace
}  // namespace lumivore::http

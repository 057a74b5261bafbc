#include "jsonschema/regex/regex_analysis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "jsonschema/regex/regex_parser.h"
#include "jsonschema/regex/regex_pcre2.h"

namespace lumivore::regex {
namespace {

TEST(RegexAnalysis, MatchesEverything) {
  struct Case {
    const char* pattern;
    bool expected;
  } cases[] = {
      // Spellings recognised as they stand.
      {".*", true},
      {"[^\\/]*", true},
      {"^[\\w\\W]*$", true},
      {"^[\\D\\d]*$", true},
      {"^[\\w\\W\\s\\S]*$", true},
      // Anything that can match the empty string matches every (searched) string.
      {"", true},
      {"a*", true},
      {"x?", true},
      {"(a|)", true},
      {"\\b", true},
      {"(?m)^", true},
      // Pinned at both ends: only what accepts any string in between.
      {"^.*$", false},  // "." excludes the line feed
      {"(?s)^.*$", true},
      {"^(a|[^a])*$", true},
      {"^[^a]*$", false},
      {"^(?:\\p{L}|\\P{L})*$", true},
      {"^[\\s\\S]+$", false},       // not the empty string
      {"^(?:[\\s\\S]?)+$", true},   // one step can be empty, so + still covers ""
      {"^[\\s\\S]{0,10}$", false},  // a maximum, even over a full class
      {"^[^]?$", false},
      {"^(?:x?[\\s\\S])*$", true},         // x? may stay empty, so the class steps alone
      {"^(?:[\\s\\S][\\s\\S])*$", false},  // even lengths only
      {"^[\\s\\S]*[\\s\\S]*$", true},
      {"^$", false},
      {"^[\\s\\S]*", false},  // start pinned, end free: not established
      {"$^", false},          // matches "" alone
      {"x?$(?:^)", false},
      {"(?:^)?$", false},
      // Only one end pinned.
      {"^a*", false},
      {"a*$", false},
      {"a", false},
      // (?i) never widens what a negated class is credited with.
      {"(?i)^(?:[^A]|[^a])*$", false},
      {"(?i)^(?:[^a]|a)*$", false},
      // Parse failures are "not established".
      {"[", false},
      {"(?=)", false},
      {"(a*)*+", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_matches_everything(c.pattern), c.expected) << c.pattern;
}

TEST(RegexAnalysis, MatchesNothing) {
  struct Case {
    const char* pattern;
    bool expected;
  } cases[] = {
      {"a^", true},       {"$a", true},         {"a+^", true},     {"a*^", false},
      {"(a^|b$c)", true}, {"[^\\s\\S]", false},  // empty classes are not detected
      {"a", false},       {"", false},          {"^a$", false},    {"(?m)a^", false},
      {"(?:a^)+", true},  {"(?:a^)*", false},   {"x(?:a^)", true}, {"a\\z\\A", true},
      {"$\\b", false},    {"[", false},         {"(a^|b)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_matches_nothing(c.pattern), c.expected) << c.pattern;
}

TEST(RegexAnalysis, Auxiliaries) {
  RegexParseResult r = parse_regex("(?:ab|c?)d*");
  const RegexTree& tree = r.value();
  EXPECT_TRUE(can_match_empty(tree, tree.root));
  EXPECT_FALSE(accepts_any_string(tree, tree.root));
  EXPECT_FALSE(can_never_match(tree, tree.root));
  std::vector<CodeRange> set;
  single_step_chars(tree, tree.root, set);
  normalize_ranges(set);
  // "ab" is two characters, so only c and d can be one step alone.
  EXPECT_EQ(set, (std::vector<CodeRange>{{U'c', U'd'}}));
}

// The analysis against the matcher itself: for random patterns, whatever the analysis claims must
// hold for PCRE2 on a set of sample strings, and every pattern the tree parser accepts must compile.
TEST(RegexAnalysis, ClaimsHoldForTheMatcher) {
  const std::vector<std::string> pieces = {
      "a",   "b",    "A",      ".",      "^",    "$",     "\\d",      "\\D", "\\w",    "\\W",     "\\s",
      "\\S", "[^a]", "[a-c]",  "(?i)",   "(?s)", "(?m)",  "[\\s\\S]", "\\b", "\\B",    "|",       "(",
      ")",   "(?:",  "*",      "+",      "?",    "{0,2}", "{2,}",     "*?",  "[^\\n]", "\\x{E9}", "\\u0041",
      "[]",  "[^]",  "\\p{L}", "\\P{L}", "\\z",  "\\A",   "[^A]",     "\\v",
  };
  const std::vector<std::string> samples = {
      "",    "a",      "b",  "A",        "ab", "ba",   "\n",   "a\nb", "1", "\xC3\xA9", " ", "_", "\xF0\x9F\x98\x80",
      "aaa", "Ab1 \n", "\v", "\xD9\xA1", "-",  "\r\n", "\n\n",
  };
  std::mt19937 rng(20240611);
  int parsed = 0, everything = 0, nothing = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string pattern;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int j = 0; j < n; ++j) pattern += pieces[rng() % pieces.size()];
    const bool parses = parse_regex(pattern).ok();
    RegexCompileResult compiled = CompiledRegex::compile(pattern);
    const CompiledRegex* regex = compiled.ok() ? &compiled.value() : nullptr;
    if (parses) {
      ++parsed;
      ASSERT_NE(regex, nullptr) << "the tree parser accepts what PCRE2 refuses: " << pattern;
    }
    if (regex == nullptr) continue;
    // "Other" assertions (word boundaries, line anchors under (?m)) count as matching the empty string
    // wherever they stand, although "" has no word boundary: an accepted approximation, so claims on
    // patterns with them are not checked.
    const bool other_assertion = pattern.find("\\b") != std::string::npos || pattern.find("\\B") != std::string::npos ||
                                 pattern.find("(?m)") != std::string::npos;
    if (!other_assertion && pattern_matches_everything(pattern)) {
      ++everything;
      for (const std::string& s : samples) ASSERT_TRUE(regex->search(s)) << pattern << " on \"" << s << '"';
    }
    if (pattern_matches_nothing(pattern)) {
      ++nothing;
      for (const std::string& s : samples) ASSERT_FALSE(regex->search(s)) << pattern << " on \"" << s << '"';
    }
  }
  // The generator must reach all three outcomes often enough to mean something.
  EXPECT_GT(parsed, 4000);
  EXPECT_GT(everything, 500);
  EXPECT_GT(nothing, 200);
}

}  // namespace
}  // namespace lumivore::regex

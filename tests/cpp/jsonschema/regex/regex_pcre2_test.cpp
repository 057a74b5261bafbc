#include "jsonschema/regex/regex_pcre2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "jsonschema/regex/regex_ecma.h"

namespace lumivore::regex {
namespace {

using namespace std::string_view_literals;

CompiledRegex compiled(std::string_view pattern) {
  RegexCompileResult r = CompiledRegex::compile(pattern);
  if (!r.ok()) {
    ADD_FAILURE() << pattern << ": " << r.error().message;
    return CompiledRegex::compile("").value();
  }
  return std::move(r).value();
}

TEST(RegexPcre2, Searches) {
  struct Case {
    std::string_view pattern;
    std::string_view subject;
    bool matches;
  } cases[] = {
      {"^[a-z0-9_-]{3,16}$", "abc_1", true},
      {"^[a-z0-9_-]{3,16}$", "ab", false},
      {"^[a-z0-9_-]{3,16}$", "ABC", false},
      {"a", "cat", true},    // searched, not anchored
      {"a$", "a\n", false},  // DOLLAR_ENDONLY
      {"(?m)a$", "a\nb", true},
      {"^.$", "\n", false},  // "." excludes the line feed only
      {"^.$", "\r", true},
      {"(?s)^.$", "\n", true},
      {"^.$", "\xF0\x9F\x98\x80", true},  // one code point, four bytes
      {"^\\d$", "\xD9\xA1", true},        // UCP: \d is every decimal digit
      {"^\\w+$", "caf\xC3\xA9", true},
      // ECMA-262 syntax that PCRE2 would refuse or read otherwise.
      {"^\\u00e9$", "\xC3\xA9", true},
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
      {"^\\uD800\\uDC00$", "\xF0\x90\x80\x80", true},  // the first and last pairs: U+10000, U+10FFFF
      {"^\\uDBFF\\uDFFF$", "\xF4\x8F\xBF\xBF", true},
      {"^[\\u0041-\\u005A]+$", "XYZ", true},
      {"^\\v$", "\v", true},
      {"^\\v$", "\n", false},  // ECMA \v is U+000B alone
      {"^[\\v]$", "\n", false},
      {"^\\p{Letter}+$", "\xC3\xA9t\xC3\xA9", true},
      {"^\\p{gc=Lu}$", "A", true},
      {"^\\p{General_Category=Uppercase_Letter}$", "a", false},
      {"^\\p{Script=Greek}$", "\xCE\xB1", true},
      {"[]", "anything", false},
      {"^[]*$", "", true},  // the quantifier applies to an empty class too
      {"^a[]?b$", "ab", true},
      {"^[]a]$", "]", false},  // "[]" then "a]", not a class of "]" and "a"
      {"^[]a]$", "a]", false},
      {"^[^]a]$", "xa]", true},
      {"^[[:digit:]]$", "5", true},
      {"^[^]$", "\n", true},
      {"\\\\u0041", "\\u0041", true},      // an escaped backslash, then plain "u0041"
      {"\\Q\\u0041\\E", "\\u0041", true},  // quoted text is not translated
      {"\\x{41}\\x42", "AB", true},
      // Look-around and back-references are the matcher's business.
      {"^(?=.*\\d)\\w+$", "ab1", true},
      {"^(a)\\1$", "aa", true},
      // Invalid UTF-8 never matches.
      {"", "\xFF", false},
      {"", "", true},
      {"^$", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compiled(c.pattern).search(c.subject), c.matches) << c.pattern << " on " << c.subject;
  }
}

TEST(RegexPcre2, CompileErrorsAreValues) {
  struct Case {
    std::string_view pattern;
    std::string_view message;
    std::size_t offset;
  } cases[] = {
      {"[", "missing terminating ] for character class", 1},
      {"a)", "unmatched closing parenthesis", 1},
      {"\\u{41}(", "missing closing parenthesis", 7},  // offset in the text as given
      {"\\uD800", "disallowed Unicode code point (>= 0xd800 && <= 0xdfff)", 0},
      {"\\p{Nope}", "unknown property after \\P or \\p", 8},
      {"\\C", "using \\C is disabled by the application", 2},
  };
  for (const Case& c : cases) {
    RegexCompileResult r = CompiledRegex::compile(c.pattern);
    ASSERT_FALSE(r.ok()) << c.pattern;
    const RegexCompileError& e = r.error();
    EXPECT_EQ(e.message, c.message) << c.pattern;
    EXPECT_LE(e.offset, c.pattern.size()) << c.pattern;
    if (c.offset != 0) {
      EXPECT_EQ(e.offset, c.offset) << c.pattern;
    }
  }
}

TEST(RegexPcre2, TranslationKeepsOffsets) {
  TranslatedPattern t = translate_ecma_pattern("a\\uD83D\\uDE00b\\vc");
  EXPECT_EQ(t.text, "a\\x{1F600}b\\x{B}c");
  EXPECT_EQ(t.original_offset(0), 0u);
  EXPECT_EQ(t.original_offset(4), 1u);    // inside the rewritten escape: its start
  EXPECT_EQ(t.original_offset(10), 13u);  // "b"
  EXPECT_EQ(t.original_offset(11), 14u);  // "\v"
  EXPECT_EQ(t.original_offset(t.text.size()), 17u);
  EXPECT_EQ(translate_ecma_pattern("\\p{^Letter}\\P{gc=Ll}").text, "\\p{^L}\\P{Ll}");
}

TEST(RegexPcre2, MatchLimitCountsAsNoMatch) {
  // The first alternative backtracks exponentially before the second can be tried; the search runs
  // into the match limit and reports no match, although "x" would match.
  CompiledRegex regex = compiled("^(\\w+\\s?)*$|x");
  EXPECT_FALSE(regex.search(std::string(40, 'a') + "!x"));
  EXPECT_TRUE(regex.search("x"));
  // A search costs a few milliseconds at most: one that needs millions of steps to find its match
  // (here about 2^22) is stopped too, while one of some 10^5 steps still finds it.
  EXPECT_FALSE(regex.search(std::string(24, 'a') + "!x"));
  EXPECT_TRUE(regex.search(std::string(18, 'a') + "!x"));
}

// A caller that bounds the sum of many searches (the validator's work budget) gives each a lower
// step limit and must learn that a search ran into it rather than found nothing.
TEST(RegexPcre2, SearchWithinTellsALimitFromNoMatch) {
  CompiledRegex regex = compiled("^(\\w+\\s?)*$|x");
  // Found only after the first alternative has tried the run of "a" every way: some 10^5 steps.
  const std::string costly = std::string(18, 'a') + "!x";
  EXPECT_EQ(regex.search_within(costly, 1000), SearchOutcome::stopped);
  EXPECT_EQ(regex.search_within(costly, regex.step_limit()), SearchOutcome::match);
  EXPECT_EQ(regex.search_within("a b", 1000), SearchOutcome::match);
  EXPECT_EQ(regex.search_within("a!", 1000), SearchOutcome::no_match);
  EXPECT_TRUE(regex.search(costly)) << "a later search has the full limit again";
}

TEST(RegexPcre2, SharedAcrossThreads) {
  CompiledRegex regex = compiled("^[a-z0-9_-]{3,16}$");
  CompiledRegex other = compiled("\\d");
  if (!regex.jit_compiled()) GTEST_LOG_(INFO) << "no JIT on this platform";
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        const bool even = (i + t) % 2 == 0;
        if (regex.search(even ? "user_name" : "x") != even) ++wrong;
        if (other.search(even ? "a1" : "ab") != even) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace lumivore::regex

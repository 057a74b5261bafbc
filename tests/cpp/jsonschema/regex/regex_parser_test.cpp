/*
 * Checks the regex parser by comparing its output as strings. shape renders the parsed tree with
 * to_debug_string, or the error message, so expected trees are written as text, and error_kind
 * expects a failure and returns its kind. The table tests pin how flags, anchors, classes and
 * escapes are normalized into the tree. The Unicode test checks that escapes produce the matcher's
 * character sets. The final tests probe the nesting cap, the size limits and the error offset.
 */
#include "jsonschema/regex/regex_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "jsonschema/regex/regex_unicode_sets.h"

namespace lumivore::regex {
namespace {

using namespace std::string_view_literals;

// The "error: " prefix keeps a failure's text distinct from any tree string, so an unexpected
// error never equals an expected shape.
std::string shape(std::string_view pattern) {
  RegexParseResult r = parse_regex(pattern);
  if (!r.ok()) return "error: " + r.error().message;
  return to_debug_string(r.value());
}

// If the pattern parses unexpectedly, the expectation fails here and syntax is returned as a
// placeholder kind.
RegexParseErrorKind error_kind(std::string_view pattern) {
  RegexParseResult r = parse_regex(pattern);
  EXPECT_FALSE(r.ok()) << pattern << " parsed as " << shape(pattern);
  if (!r.ok()) return r.error().kind;
  return RegexParseErrorKind::syntax;
}

// In the debug form, rep{m,} has no upper bound, and "." is every code point except U+000A unless
// (?s) is on. Under (?i), negated classes become empty.
TEST(RegexParser, TreeShapes) {
  struct Case {
    std::string_view pattern;
    std::string_view tree;
  } cases[] = {
      {"", "empty"},
      {"abc", "lit\"abc\""},
      {"ab*", "cat(lit\"a\",rep{0,}(lit\"b\"))"},
      {"a|b|", "alt(lit\"a\",lit\"b\",empty)"},
      {"(a|)", "group(alt(lit\"a\",empty))"},
      {"(?:a)(?<n>b)(?P<m>c)(?'o'd)", "cat(ncgroup(lit\"a\"),group(lit\"b\"),group(lit\"c\"),group(lit\"d\"))"},
      // Quantifier forms; lazy is the same tree.
      {"a{2,5}?b{3}c{3,}d+?e??",
       "cat(rep{2,5}(lit\"a\"),rep{3,3}(lit\"b\"),rep{3,}(lit\"c\"),rep{1,}(lit\"d\"),rep{0,1}(lit\"e\"))"},
      // Flag-only groups vanish; literals on both sides join.
      {"(?i)", "empty"},
      {"a(?i)b", "lit\"ab\""},
      {".", "class[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}]"},
      {"(?s).", "class[\\x{0}-\\x{10FFFF}]"},
      {"(?s)(?-s).", "class[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}]"},
      {"(?s)(?^).", "class[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}]"},
      // A flag change inside a group ends with the group but carries over later "|" branches.
      {"((?s)a|.).", "cat(group(alt(lit\"a\",class[\\x{0}-\\x{10FFFF}])),class[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}])"},
      {"(?s:.).", "cat(ncgroup(class[\\x{0}-\\x{10FFFF}]),class[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}])"},
      // Anchors: text ends by default, "other" under (?m); \A \z are text ends, \b \B \G \Z other.
      {"^$", "cat(^,$)"},
      {"(?m)^$", "cat(assert,assert)"},
      {"(?m:^)$", "cat(ncgroup(assert),$)"},
      {"\\Aa\\z\\b\\B\\G\\Z", "cat(^,lit\"a\",$,assert,assert,assert,assert)"},
      // Classes.
      {"[a-c]", "class[a-c]"},
      {"[ca-b]", "class[a-c]"},
      {"[a-]", "class[\\x{2D}a]"},
      {"[^a]", "class[\\x{0}-`b-\\x{10FFFF}]"},
      {"[]", "class[]"},
      {"[^]", "class[\\x{0}-\\x{10FFFF}]"},
      {"[\\b]", "class[\\x{8}]"},
      {"[[]", "class[\\x{5B}]"},
      {"[\\s\\S]", "class[\\x{0}-\\x{10FFFF}]"},
      {"[^\\s\\S]", "class[]"},
      {"[\\d\\D]", "class[\\x{0}-\\x{10FFFF}]"},
      {"[\\p{L}\\P{L}]", "class[\\x{0}-\\x{10FFFF}]"},
      // Character escapes.
      {"\\u0041\\u{1F600}\\x42\\x{43}\\uD83D\\uDE00\\t\\v\\0\\cJ\\.\\/\\u00e9",
       "lit\"A\xF0\x9F\x98\x80"
       "BC\xF0\x9F\x98\x80\t\v\0\n./\xC3\xA9\""sv},
      {"\\uD800\\uDC00\\uDBFF\\uDFFF", "lit\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""},  // the first and last pairs
      {"]}", "lit\"]}\""},
      // (?i): literals and positive classes unchanged, negated classes empty (a safe subset).
      {"(?i)[a]", "class[a]"},
      {"(?i)[^a]", "class[]"},
      {"(?i)\\P{Lu}", "class[]"},
      {"(?i:[^a])[^a]", "cat(ncgroup(class[]),class[\\x{0}-`b-\\x{10FFFF}])"},
  };
  // The pattern is printed with each mismatch, since several rows share the same tree.
  for (const Case& c : cases) EXPECT_EQ(shape(c.pattern), c.tree) << c.pattern;
}

TEST(RegexParser, UnicodeEscapesUseTheMatchersSets) {
  RegexParseResult r = parse_regex("\\d");
  const RegexNode& digit = r.value().root_node();
  ASSERT_EQ(digit.kind, RegexNodeKind::character_class);
  // Scans the class ranges linearly; both ends of each range are inclusive.
  auto contains = [](const RegexNode& n, char32_t c) {
    for (const CodeRange& range : n.ranges) {
      if (range.first <= c && c <= range.last) return true;
    }
    return false;
  };
  EXPECT_TRUE(contains(digit, U'7'));
  // U+0661 in \d shows that the digit class follows Unicode, not just ASCII 0-9.
  EXPECT_TRUE(contains(digit, U'\u0661'));  // ARABIC-INDIC DIGIT ONE: Unicode \d
  EXPECT_FALSE(contains(digit, U'a'));

  RegexParseResult w = parse_regex("\\w");
  const RegexNode& word = w.value().root_node();
  EXPECT_TRUE(contains(word, U'_'));
  EXPECT_TRUE(contains(word, U'\u00E9'));
  EXPECT_FALSE(contains(word, U'-'));

  // ECMA-262 long category names and the gc= prefix mean the same set as the short name.
  EXPECT_EQ(shape("\\p{Letter}"), shape("\\p{L}"));
  EXPECT_EQ(shape("\\p{gc=Lu}"), shape("\\p{Lu}"));
  EXPECT_EQ(shape("\\p{General_Category=Uppercase_Letter}"), shape("\\p{Lu}"));
  // \P{Lu} and \p{^Lu} are both the complement of Lu.
  EXPECT_EQ(shape("\\P{Lu}"), shape("\\p{^Lu}"));
  EXPECT_EQ(shape("\\pL"), shape("\\p{L}"));
  EXPECT_EQ(shape("\\p{ l-u }"), shape("\\p{Lu}"));  // PCRE2 matches names loosely
  EXPECT_EQ(shape("\\p{sc=Greek}"), shape("\\p{Script=Greek}"));
}

// unsupported marks constructs the tree cannot represent, such as lookaround, backreferences,
// possessive quantifiers and verbs. syntax marks malformed text. Unknown property names and bad
// UTF-8 have their own kinds.
TEST(RegexParser, Failures) {
  using K = RegexParseErrorKind;
  struct Case {
    const char* pattern;
    K kind;
  } cases[] = {
      {"(?=a)", K::unsupported},
      {"(?!a)", K::unsupported},
      {"(?<=a)b", K::unsupported},
      {"(?<!a)b", K::unsupported},
      {"(a)\\1", K::unsupported},
      {"(?<n>a)\\k<n>", K::unsupported},
      {"(?P<n>a)(?P=n)", K::unsupported},
      {"\\g1", K::unsupported},
      {"a*+", K::unsupported},
      {"a{2}+", K::unsupported},
      {"(?>a)", K::unsupported},
      {"(?x)a b", K::unsupported},
      {"[[:alpha:]]", K::unsupported},
      {"[::]$a", K::unsupported},  // the matcher refuses a POSIX class outside a class
      {"[.a.]", K::unsupported},
      {"(*UTF)a", K::unsupported},
      {"(?#c)a", K::unsupported},
      {"(?(1)a|b)", K::unsupported},
      {"(?R)", K::unsupported},
      {"\\01", K::unsupported},
      {"[", K::syntax},
      {"(", K::syntax},
      {")", K::syntax},
      {"a)", K::syntax},
      {"*", K::syntax},
      {"a**", K::syntax},
      {"a{2}{3}", K::syntax},
      {"|?", K::syntax},
      {"^*", K::syntax},
      {"\\b+", K::syntax},
      {"(?i)*", K::syntax},
      {"a{", K::syntax},
      {"a{2", K::syntax},
      {"a{,3}", K::syntax},
      {"a{3,2}", K::syntax},
      {"a{65536}", K::syntax},
      {"[b-a]", K::syntax},
      {"[\\d-z]", K::syntax},
      {"[a-\\d]", K::syntax},
      {"\\xZ1", K::syntax},
      {"\\x{110000}", K::syntax},
      {"\\u12", K::syntax},
      {"\\uD800", K::syntax},
      {"\\x{DC00}", K::syntax},
      {"\\q", K::syntax},
      {"[\\B]", K::syntax},
      {"\\c1", K::syntax},
      {"\\", K::syntax},
      {"(?<1a>x)", K::syntax},
      {"(?-i-s)", K::syntax},
      {"\\p{Nope}", K::unknown_property},
      {"\\p{gc=Greek}", K::unknown_property},
      {"\xFF", K::invalid_utf8},
      {"a\xC3", K::invalid_utf8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_kind(c.pattern), c.kind) << c.pattern;
  }
}

// Exactly kMaxRegexNesting groups parse and one more fails. The million unclosed groups must still
// come back as an error value. The 300 nested (?i: groups show that flag groups count toward the
// same cap.
TEST(RegexParser, NestingIsCapped) {
  std::string ok = std::string(kMaxRegexNesting, '(') + "a" + std::string(kMaxRegexNesting, ')');
  EXPECT_TRUE(parse_regex(ok).ok());

  std::string deep = std::string(kMaxRegexNesting + 1, '(') + "a" + std::string(kMaxRegexNesting + 1, ')');
  EXPECT_EQ(error_kind(deep), RegexParseErrorKind::nesting_too_deep);

  // Far deeper than the cap: still a value, no stack exhaustion.
  std::string hostile = std::string(1'000'000, '(');
  EXPECT_EQ(error_kind(hostile), RegexParseErrorKind::nesting_too_deep);
  std::string flags = std::string(300, '(') + "?i:" + std::string(300, ')');
  EXPECT_EQ(error_kind(flags), RegexParseErrorKind::nesting_too_deep);
}

// The first case goes one byte past kMaxRegexPatternBytes. The second, 3000 repetitions of \w, is
// refused as too_large because of the ranges its classes hold, as the inline comment notes.
TEST(RegexParser, SizeLimits) {
  EXPECT_EQ(error_kind(std::string(kMaxRegexPatternBytes + 1, 'a')), RegexParseErrorKind::too_large);
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "\\w";  // each \w holds hundreds of ranges
  EXPECT_EQ(error_kind(many), RegexParseErrorKind::too_large);
}

TEST(RegexParser, ErrorOffsets) {
  RegexParseResult r = parse_regex("ab(?=c)");
  ASSERT_FALSE(r.ok());
  // Offset 2 is the byte index where "(?=" starts in "ab(?=c)", so the offset points at the start
  // of the unsupported construct.
  EXPECT_EQ(r.error().offset, 2u);
}

}  // namespace
}  // namespace lumivore::regex

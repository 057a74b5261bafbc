// Parsing a "pattern" text into the syntax tree of regex_tree.h.
//
// The syntax is that of JSON Schema patterns (ECMA-262 in Unicode mode) together with the Perl-style
// forms that the matcher (PCRE2, regex_pcre2.h) gives a meaning to. The tree describes what PCRE2
// matches, after the ECMA translation of regex_ecma.h; wherever the two dialects would read a text
// differently, or the tree cannot say what the matcher does, parsing fails instead of guessing. A
// failure only means "not established" to every question asked of the tree, so rejecting is always
// the safe choice.
//
// Accepted:
//   - alternation "|", groups "(...)", "(?:...)", named groups "(?<n>...)", "(?P<n>...)", "(?'n'...)";
//   - flags "(?i)", "(?m)", "(?s)" (also n, U and J, which change nothing here; "-" turns flags off,
//     "^" resets them), as flag-only groups, which leave no node and apply to the rest of the
//     enclosing group (across later "|" branches too, as in PCRE2), or scoped as "(?i:...)";
//   - quantifiers * + ? {n} {n,} {n,m} (n, m <= 65535), each possibly lazy ("*?"); repetition
//     nodes keep min and max, so lazy and greedy forms give the same tree;
//   - "." (every code point but the line feed; every code point under (?s));
//   - "^" and "$": start and end of text ("$" is the very end: the matcher runs with DOLLAR_ENDONLY);
//     under (?m) both are "other" assertions, as are \b, \B, \G and \Z; \A and \z are start and end;
//   - classes "[...]", "[^...]" with ranges; "[]" is the empty class and "[^]" every code point, as
//     in ECMA-262 (the matcher is compiled with ALLOW_EMPTY_CLASS to agree);
//   - \d \D \w \W \s \S with Unicode meaning (UCP: \d is \p{Nd}, \w letters, numbers and "_", \s the
//     Unicode spaces), \p{..} \P{..} \pL with PCRE2's property names plus the ECMA-262 long category
//     names and "gc=" forms (regex_unicode_sets.h); the sets are read from PCRE2 itself;
//   - escapes \t \n \r \f \v (U+000B, as in ECMA-262) \0 \cX \xHH \x{H..} \uHHHH (surrogate pairs
//     combined) \u{H..}, "\" before any other non-alphanumeric character for that character.
//
// Refused (parse failures): look-ahead and look-behind, back-references (\1, \k<n>, \g, (?P=n)),
// possessive quantifiers and atomic groups (they cannot backtrack, so the tree, which has no such
// notion, would overstate what they match), recursion, conditionals, callouts, verbs "(*...)", comments
// "(?#...)", extended mode (?x), POSIX classes "[:alpha:]", octal escapes, unknown letter escapes, a
// "{" that does not open a valid quantifier, lone surrogates, invalid UTF-8, and the limits below.
//
// Case-insensitive mode (?i) is handled conservatively: literals and positive classes keep their own
// characters (the matcher accepts more, never fewer), and a negated class becomes the empty class
// (the matcher accepts fewer characters than its raw complement, and the empty set is the one safe
// subset that needs no case tables). Every question asked of the tree stays true under that reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "core/result.h"
#include "jsonschema/regex/regex_tree.h"

namespace lumivore::regex {

// Deepest nesting of parenthesised groups; one more is a nesting_too_deep failure. The matcher
// (PCRE2's default parenthesis nesting limit) draws the line at the same depth.
inline constexpr int kMaxRegexNesting = 250;
// Longest pattern text accepted, in bytes.
inline constexpr std::size_t kMaxRegexPatternBytes = std::size_t{1} << 20;
// Most class ranges held by one tree, summed over its class nodes (a \w alone holds several hundred).
inline constexpr std::size_t kMaxRegexClassRanges = 1'000'000;

enum class RegexParseErrorKind : std::uint8_t {
  syntax,            // not a pattern in the accepted syntax
  unsupported,       // look-around, back-references, possessive and atomic forms, ...
  nesting_too_deep,  // more than kMaxRegexNesting nested groups
  too_large,         // over kMaxRegexPatternBytes or kMaxRegexClassRanges
  unknown_property,  // \p{..} with a name the matcher does not know
  invalid_utf8,      // the pattern text is not valid UTF-8
};

struct RegexParseError {
  RegexParseErrorKind kind = RegexParseErrorKind::syntax;
  std::size_t offset = 0;  // byte offset in the pattern where the fault was found
  std::string message;
};

using RegexParseResult = Result<RegexTree, RegexParseError>;

// Parses `pattern` with no flags set. Never throws for any input (but std::bad_alloc).
RegexParseResult parse_regex(std::string_view pattern);

}  // namespace lumivore::regex

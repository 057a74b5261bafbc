// Rewriting ECMA-262 pattern syntax into the PCRE2 syntax of the same meaning.
//
// JSON Schema patterns are written for ECMA-262; the matcher is PCRE2. Most of the syntax agrees.
// These differences would make PCRE2 refuse a valid pattern or read it otherwise, and are rewritten:
//   \uHHHH, \u{H..}     PCRE2 knows neither; both become \x{H..}, a surrogate pair \uD83D\uDE00 one
//                       code point \x{1F600} (a lone surrogate stays one, and PCRE2 refuses it).
//   \v                  ECMA-262: U+000B only; PCRE2: every vertical space. Becomes \x{B}.
//   \p{Letter}, \p{gc=Lu}, \p{General_Category=Lu}
//                       long category names and the category prefixes, which PCRE2 refuses, become
//                       the short names (\p{L}, \p{Lu}); regex_unicode_sets.h has the table.
//   []                  matches nothing, as in ECMA-262, through ALLOW_EMPTY_CLASS (regex_pcre2.h);
//                       but PCRE2 drops a quantifier after it ("[]*" would fail even on ""), so it
//                       is written "(?:[])", where "*" applies. "[^]" (any character) needs nothing.
// Handled by a compile option instead: "$" is the very end of the text (DOLLAR_ENDONLY).
//
// Deliberately not translated: \d, \w, \s and \b keep their Unicode meaning (UCP), although ECMA-262
// makes \d and \w ASCII-only. The validator's regular-expression engine is a Unicode-aware one, where
// \d is every decimal digit; the static analysis reads the same sets. Everything else passes as it is:
// PCRE2 refuses what it does not know, and Perl-only forms keep their Perl meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumivore::regex {

struct TranslatedPattern {
  std::string text;
  // For each byte of `text`, and one past its end, the byte offset in the original pattern.
  std::vector<std::uint32_t> source_offsets;

  // The offset in the original pattern of the translated offset `offset` (clamped to the end).
  std::size_t original_offset(std::size_t offset) const {
    if (source_offsets.empty()) return offset;
    return source_offsets[offset < source_offsets.size() ? offset : source_offsets.size() - 1];
  }
};

// The PCRE2 text of an ECMA-262 pattern. Text inside \Q...\E is copied unchanged.
TranslatedPattern translate_ecma_pattern(std::string_view pattern);

}  // namespace lumivore::regex

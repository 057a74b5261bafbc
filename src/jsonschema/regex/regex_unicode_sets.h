// Unicode character sets of class escapes (\d, \w, \s, \p{..}), exactly as the matcher sees them.
//
// "pattern" strings are matched by PCRE2 in UTF + UCP mode (regex_pcre2.h), where \d is every
// decimal digit (\p{Nd}), \w every letter, number and "_", \s every Unicode space, and \p{..} knows
// the property names of PCRE2's own Unicode tables. The syntax tree must describe the same sets, or the
// static analysis would claim things the matcher does not do. Rather than keep a second copy of the
// Unicode tables (of a possibly different Unicode version), the sets are read from PCRE2 itself: the
// escape is compiled as "ESCAPE+" and searched through one text holding every Unicode scalar value in
// order; every match is a run of consecutive code points, that is one range. A set costs a few
// milliseconds once and is cached for the life of the process.
//
// Thread safety: all functions may be called from any thread; the returned sets are immutable.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jsonschema/regex/regex_tree.h"

namespace lumivore::regex {

using CodePointSet = std::shared_ptr<const std::vector<CodeRange>>;

// The code points that one PCRE2 class escape matches in UTF + UCP mode, as normalised ranges (no
// surrogates, since no text holds one). `escape` is the escape's PCRE2 text, such as "\\d", "\\w",
// "\\s" or "\\p{Greek}" (positive forms only; complements are the caller's business).
// Gives nullptr when PCRE2 refuses the escape, for instance an unknown property name.
CodePointSet pcre2_escape_code_points(std::string_view escape);

// An ECMA-262 property expression, as it stands between the braces of \p{..}, rewritten to what PCRE2
// understands: "General_Category=" and "gc=" prefixes are dropped and long general-category names
// become their short forms ("Letter" -> "L", "gc=Uppercase_Letter" -> "Lu", "Cased_Letter" -> "LC").
// Script forms ("Script=Greek", "sc=Greek", "scx=Greek") and binary properties ("Alphabetic") are
// understood by PCRE2 as they are and pass unchanged, as does every name this table does not know.
std::string pcre2_property_name(std::string_view ecma_name);

}  // namespace lumivore::regex

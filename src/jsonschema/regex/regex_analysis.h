// Static questions about "pattern" texts: does it match every string, or no string at all?
//
// The keyword map builder asks these so that coverage does not demand an outcome that no instance can
// produce: a "pattern" that every string passes can never fail, one that no string passes can never
// pass. Patterns are searched, not anchored, so a pattern that can match the empty string somewhere
// matches every string.
//
// Every answer is conservative: true means the property holds for the matcher (regex_pcre2.h), false
// only that it was not established. A pattern that does not parse (regex_parser.h) gives false to
// both questions.
//
// The auxiliaries work on a tree from parse_regex; their recursion is bounded by its nesting cap.
#pragma once

#include <string_view>
#include <vector>

#include "jsonschema/regex/regex_tree.h"

namespace lumivore::regex {

// Whether every string matches `pattern`. Besides a few spellings recognised as they stand (".*",
// "^[\s\S]*$" and the like), true when the tree can match the empty string without being pinned to
// both ends, or when it is "^", then only parts that accept any string, then "$".
bool pattern_matches_everything(std::string_view pattern);

// Whether no string matches `pattern`, e.g. "a^" or "$a": an anchor that a character must cross.
// Empty classes are not detected.
bool pattern_matches_nothing(std::string_view pattern);

// Whether the node can match the empty string. Assertions count as matching it.
bool can_match_empty(const RegexTree& tree, RegexNodeIndex node);

// Whether the node, with the anchors around it, accepts every string: repetitions whose one step can
// consume any single code point, combined by concatenation and alternation, groups looked through.
bool accepts_any_string(const RegexTree& tree, RegexNodeIndex node);

// Adds to `set` (not normalised) the code points that one pass of the node can consume alone.
void single_step_chars(const RegexTree& tree, RegexNodeIndex node, std::vector<CodeRange>& set);

// Whether the node can never match: a start-of-text anchor after something that must consume a
// character, an end-of-text anchor before such a thing, or every alternative so.
bool can_never_match(const RegexTree& tree, RegexNodeIndex node);

}  // namespace lumivore::regex

// The syntax tree of a regular expression, as the static pattern questions read it.
//
// A pattern parses (regex_parser.h) into a small tree of eight node kinds: empty, literal (a byte
// string), character class (code-point ranges, or byte ranges), assertion (start of text, end of
// text, or any other kind), repetition (min, optional max, one subnode), group (one subnode),
// concatenation and alternation. The tree says what the pattern can match, not how: lazy and greedy
// repetitions look the same, capturing and non-capturing groups are both groups, flag groups such as
// "(?i)" leave no node of their own (they change how what follows is built).
//
// Nodes live in one array, referred to by index. A node's children always have smaller indices than
// the node itself (the parser builds children first), so a single forward pass over `nodes` visits
// every child before its parent; the analysis uses that to avoid recursion where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivore::regex {

// An inclusive range of code points (or of bytes, in a byte class).
struct CodeRange {
  char32_t first = 0;
  char32_t last = 0;
  friend bool operator==(const CodeRange&, const CodeRange&) = default;
};

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

enum class RegexNodeKind : std::uint8_t {
  empty,
  literal,
  character_class,
  assertion,
  repetition,
  group,
  concatenation,
  alternation,
};

enum class AssertionKind : std::uint8_t {
  start_of_text,  // "^" without the multi-line flag
  end_of_text,    // "$" without the multi-line flag (matched as the very end: no final-newline slack)
  other,          // line anchors under (?m), word boundaries, ...
};

using RegexNodeIndex = std::uint32_t;

struct RegexNode {
  RegexNodeKind kind = RegexNodeKind::empty;
  AssertionKind assertion = AssertionKind::other;  // assertion nodes
  bool byte_class = false;                         // class nodes: `ranges` are byte ranges
  bool capturing = false;                          // group nodes
  std::uint32_t min = 0;                           // repetition nodes
  std::optional<std::uint32_t> max;                // repetition nodes; absent: unbounded
  std::string literal;                             // literal nodes: UTF-8 bytes, possibly several chars
  std::vector<CodeRange> ranges;                   // class nodes: sorted, disjoint, non-adjacent
  std::vector<RegexNodeIndex> children;            // repetition and group: one; concatenation and
                                                   // alternation: any number, in pattern order
};

struct RegexTree {
  std::vector<RegexNode> nodes;
  RegexNodeIndex root = 0;

  const RegexNode& node(RegexNodeIndex i) const { return nodes[i]; }
  const RegexNode& root_node() const { return nodes[root]; }
};

// Sorts `ranges` and merges overlapping and adjacent ones, in place.
void normalize_ranges(std::vector<CodeRange>& ranges);

// The complement of normalised `ranges` within [0, top].
std::vector<CodeRange> complement_ranges(const std::vector<CodeRange>& ranges, char32_t top = kMaxCodePoint);

// A compact one-line rendering for tests and debugging, e.g. cat(^,rep{0,}(class[a-z]),$).
// Classes with more than four ranges are shown by their range count.
std::string to_debug_string(const RegexTree& tree);

}  // namespace lumivore::regex

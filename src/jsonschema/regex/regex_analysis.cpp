// The answers are read off the syntax tree, never by running the matcher: a pattern is searched, not
// anchored, so "matches everything" comes down to two shapes. An unanchored pattern matches every
// string exactly when it can match the empty string (there is an empty match at position 0 of any
// text), unless it anchors both ends ("^$" matches "" only). A pattern anchored at both ends matches
// everything when each piece between the anchors takes any string: a repetition without a maximum
// of something that covers every code point in one step, such as "[\s\S]*" (not ".", which stops
// at a line break). The common spellings of "anything" are recognised before parsing, which spares a
// parse for the patterns real documents use most.
//
// "Matches nothing" looks for contradictions inside one concatenation: a start anchor after
// something that must consume a character, or something that must consume after an end anchor;
// and it propagates: a concatenation with an impossible part, an alternation of impossible branches.
//
// can_match_empty is computed for every node in one pass over the node array (children precede
// their parents), so the other questions look it up instead of walking subtrees again. The other
// walks recurse, bounded by the parser's nesting cap. Everything is conservative: when a shape is
// not recognised the answer is false, which only leaves a keyword asking for both outcomes.
#include "jsonschema/regex/regex_analysis.h"

#include <array>
#include <variant>

#include "core/utf8.h"
#include "jsonschema/regex/regex_parser.h"

namespace lumivore::regex {

namespace {

// can_match_empty for every node in one forward pass: children precede their parents in the array,
// so no recursion and no repeated walks of shared subtrees.
std::vector<bool> empty_table(const RegexTree& tree) {
  std::vector<bool> can(tree.nodes.size(), false);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const RegexNode& n = tree.nodes[i];
    bool v = false;
    switch (n.kind) {
      case RegexNodeKind::empty:
      case RegexNodeKind::assertion:
        v = true;
        break;
      case RegexNodeKind::literal:
        v = n.literal.empty();
        break;
      case RegexNodeKind::character_class:
        v = false;
        break;
      case RegexNodeKind::repetition:
        v = n.min == 0 || can[n.children[0]];
        break;
      case RegexNodeKind::group:
        v = can[n.children[0]];
        break;
      case RegexNodeKind::concatenation:
        v = true;
        for (RegexNodeIndex c : n.children) v = v && can[c];
        break;
      case RegexNodeKind::alternation:
        for (RegexNodeIndex c : n.children) v = v || can[c];
        break;
    }
    can[i] = v;
  }
  return can;
}

class Analysis {
 public:
  explicit Analysis(const RegexTree& tree) : tree_(tree), empty_(empty_table(tree)) {}

  bool can_empty(RegexNodeIndex i) const { return empty_[i]; }

  void step_chars(RegexNodeIndex i, std::vector<CodeRange>& set) const {
    const RegexNode& n = tree_.node(i);
    switch (n.kind) {
      case RegexNodeKind::literal: {
        std::size_t pos = 0;
        char32_t c = 0;
        if (decode_utf8(n.literal, pos, c) && pos == n.literal.size()) set.push_back({c, c});
        break;
      }
      case RegexNodeKind::character_class:
        if (!n.byte_class) set.insert(set.end(), n.ranges.begin(), n.ranges.end());
        break;
      case RegexNodeKind::repetition:
        if (n.max && *n.max == 0) break;
        if (n.min < 2 || can_empty(n.children[0])) step_chars(n.children[0], set);
        break;
      case RegexNodeKind::group:
        step_chars(n.children[0], set);
        break;
      case RegexNodeKind::concatenation: {
        // A subnode consumes the step alone only when all its fellows can stay empty.
        std::size_t non_empty = 0;
        RegexNodeIndex only = 0;
        for (RegexNodeIndex c : n.children) {
          if (!can_empty(c)) {
            ++non_empty;
            only = c;
          }
        }
        if (non_empty == 0) {
          for (RegexNodeIndex c : n.children) step_chars(c, set);
        } else if (non_empty == 1) {
          step_chars(only, set);
        }
        break;
      }
      case RegexNodeKind::alternation:
        for (RegexNodeIndex c : n.children) step_chars(c, set);
        break;
      case RegexNodeKind::empty:
      case RegexNodeKind::assertion:
        break;
    }
  }

  bool covers_all_code_points(RegexNodeIndex i) const {
    std::vector<CodeRange> set;
    step_chars(i, set);
    normalize_ranges(set);
    return set.size() == 1 && set[0].first == 0 && set[0].last == kMaxCodePoint;
  }

  bool any_string(RegexNodeIndex i) const {
    const RegexNode* n = &tree_.node(i);
    while (n->kind == RegexNodeKind::group) n = &tree_.node(n->children[0]);
    switch (n->kind) {
      case RegexNodeKind::concatenation:
        for (RegexNodeIndex c : n->children) {
          if (!any_string(c)) return false;
        }
        return true;
      case RegexNodeKind::alternation:
        for (RegexNodeIndex c : n->children) {
          if (any_string(c)) return true;
        }
        return false;
      case RegexNodeKind::repetition: {
        const RegexNodeIndex sub = n->children[0];
        if (n->min == 0) {
          // The maximum is looked at first, also for a full class: "^[\s\S]?$" rejects "ab".
          if (n->max) return false;
          const RegexNode& s = tree_.node(sub);
          if (s.kind == RegexNodeKind::character_class && s.ranges.size() == 1 && s.ranges[0].first == 0 &&
              s.ranges[0].last == (s.byte_class ? 0xFF : kMaxCodePoint)) {
            return true;
          }
          return covers_all_code_points(sub);
        }
        if (n->max || !can_empty(sub)) return false;
        return covers_all_code_points(sub);
      }
      default:
        return false;
    }
  }

  bool never(RegexNodeIndex i) const {
    const RegexNode& n = tree_.node(i);
    switch (n.kind) {
      case RegexNodeKind::repetition:
        return n.min != 0 && never(n.children[0]);
      case RegexNodeKind::group:
        return never(n.children[0]);
      case RegexNodeKind::concatenation: {
        bool consumed_before = false;  // some earlier subnode must consume a character
        bool end_before = false;       // an end-of-text anchor stood earlier
        for (RegexNodeIndex c : n.children) {
          const RegexNode& s = tree_.node(c);
          const bool is_start = s.kind == RegexNodeKind::assertion && s.assertion == AssertionKind::start_of_text;
          const bool is_end = s.kind == RegexNodeKind::assertion && s.assertion == AssertionKind::end_of_text;
          if (is_start && consumed_before) return true;
          if (end_before && !can_empty(c)) return true;
          if (!can_empty(c)) consumed_before = true;
          if (is_end) end_before = true;
        }
        for (RegexNodeIndex c : n.children) {
          if (never(c)) return true;
        }
        return false;
      }
      case RegexNodeKind::alternation:
        for (RegexNodeIndex c : n.children) {
          if (!never(c)) return false;
        }
        return true;
      default:
        return false;
    }
  }

 private:
  const RegexTree& tree_;
  std::vector<bool> empty_;
};

bool is_assertion(const RegexNode& n, AssertionKind kind) {
  return n.kind == RegexNodeKind::assertion && n.assertion == kind;
}

// Spellings of "anything" recognised before parsing.
constexpr std::array<std::string_view, 9> kEverythingSpellings{
    ".*",          "[^\\/]*",     "^[\\w\\W]*$", "^[\\W\\w]*$",       "^[\\s\\S]*$",
    "^[\\S\\s]*$", "^[\\d\\D]*$", "^[\\D\\d]*$", "^[\\w\\W\\s\\S]*$",
};

// Whether the tree holds both a start-of-text and an end-of-text anchor. An empty match then needs
// the empty text ("$^" matches "" alone), so "can match the empty string" proves nothing.
bool anchors_both_ends(const RegexTree& tree) {
  bool start = false, end = false;
  for (const RegexNode& n : tree.nodes) {
    start = start || is_assertion(n, AssertionKind::start_of_text);
    end = end || is_assertion(n, AssertionKind::end_of_text);
  }
  return start && end;
}

}  // namespace

bool can_match_empty(const RegexTree& tree, RegexNodeIndex node) { return Analysis(tree).can_empty(node); }

bool accepts_any_string(const RegexTree& tree, RegexNodeIndex node) { return Analysis(tree).any_string(node); }

void single_step_chars(const RegexTree& tree, RegexNodeIndex node, std::vector<CodeRange>& set) {
  Analysis(tree).step_chars(node, set);
}

bool can_never_match(const RegexTree& tree, RegexNodeIndex node) { return Analysis(tree).never(node); }

bool pattern_matches_everything(std::string_view pattern) {
  for (std::string_view s : kEverythingSpellings) {
    if (pattern == s) return true;
  }
  RegexParseResult parsed = parse_regex(pattern);
  if (!parsed.ok()) return false;
  const RegexTree* tree = &parsed.value();
  const Analysis analysis(*tree);
  const RegexNode& t = tree->root_node();
  if (t.kind != RegexNodeKind::concatenation) return analysis.can_empty(tree->root) && !anchors_both_ends(*tree);
  const RegexNode& first = tree->node(t.children.front());
  const RegexNode& last = tree->node(t.children.back());
  if (is_assertion(first, AssertionKind::start_of_text)) {
    if (!is_assertion(last, AssertionKind::end_of_text) || t.children.size() <= 2) return false;
    for (std::size_t i = 1; i + 1 < t.children.size(); ++i) {
      if (!analysis.any_string(t.children[i])) return false;
    }
    return true;
  }
  if (is_assertion(last, AssertionKind::end_of_text)) return false;
  return analysis.can_empty(tree->root) && !anchors_both_ends(*tree);
}

bool pattern_matches_nothing(std::string_view pattern) {
  RegexParseResult parsed = parse_regex(pattern);
  return parsed.ok() && Analysis(parsed.value()).never(parsed.value().root);
}

}  // namespace lumivore::regex

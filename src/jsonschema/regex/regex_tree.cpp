/*
 * Sorts and merges lists of code point ranges, takes their complement up to a top code point, and
 * renders a tree as a compact one-line string for tests and debugging; render walks the tree
 * recursively from the root through child node indices.
 */
#include "jsonschema/regex/regex_tree.h"

#include <algorithm>

#include <fmt/format.h>

namespace lumivore::regex {

// Works in place: after sorting by first then last, `out` indexes the last kept range and each
// later range either extends it or becomes the next kept one. Example: [d-f], [a-c], [b-b] sorts
// to a-c, b-b, d-f and ends as the single range a-f.
void normalize_ranges(std::vector<CodeRange>& ranges) {
  if (ranges.size() < 2) return;
  std::sort(ranges.begin(), ranges.end(), [](const CodeRange& a, const CodeRange& b) {
    return a.first < b.first || (a.first == b.first && a.last < b.last);
  });
  std::size_t out = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    CodeRange& cur = ranges[out];
    const CodeRange& next = ranges[i];
    // Adjacent ranges merge too: [a-c] and [d-f] are one range.
    if (next.first <= cur.last || next.first - cur.last == 1) {
      cur.last = std::max(cur.last, next.last);
    } else {
      ranges[++out] = next;
    }
  }
  ranges.resize(out + 1);
}

// Expects sorted, disjoint ranges, as normalize_ranges leaves them, and returns the gaps within
// [0, top]. Example: [b-c] with top 'z' gives [0-a] and [d-z]; an empty list gives [0-top].
std::vector<CodeRange> complement_ranges(const std::vector<CodeRange>& ranges, char32_t top) {
  std::vector<CodeRange> out;
  char32_t next = 0;
  bool done = false;
  for (const CodeRange& r : ranges) {
    if (r.first > top) break;
    if (r.first > next) out.push_back({next, r.first - 1});
    // A range reaching top leaves no tail gap, and stopping here also keeps r.last + 1 from
    // overflowing.
    if (r.last >= top) {
      done = true;
      break;
    }
    next = r.last + 1;
  }
  if (!done) out.push_back({next, top});
  return out;
}

namespace {

void append_char(std::string& out, char32_t c) {
  // Comma, hyphen and brackets delimit the rendering, so they are written in hex along with space,
  // controls and non-ASCII.
  if (c >= 0x21 && c < 0x7F && c != ',' && c != '-' && c != '[' && c != ']') {
    out.push_back(static_cast<char>(c));
  } else {
    out += fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(c));
  }
}

void render(const RegexTree& tree, RegexNodeIndex index, std::string& out) {
  const RegexNode& n = tree.node(index);
  auto children = [&](const char* name) {
    out += name;
    out += '(';
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) out += ',';
      render(tree, n.children[i], out);
    }
    out += ')';
  };
  switch (n.kind) {
    case RegexNodeKind::empty:
      out += "empty";
      break;
    case RegexNodeKind::literal:
      out += "lit\"" + n.literal + "\"";
      break;
    case RegexNodeKind::character_class:
      out += n.byte_class ? "bytes[" : "class[";
      // Longer classes show only their count, e.g. "7 ranges".
      if (n.ranges.size() > 4) {
        out += fmt::format("{} ranges", n.ranges.size());
      } else {
        for (const CodeRange& r : n.ranges) {
          append_char(out, r.first);
          if (r.last != r.first) {
            out += '-';
            append_char(out, r.last);
          }
        }
      }
      out += ']';
      break;
    case RegexNodeKind::assertion:
      out += n.assertion == AssertionKind::start_of_text ? "^"
             : n.assertion == AssertionKind::end_of_text ? "$"
                                                         : "assert";
      break;
    case RegexNodeKind::repetition:
      // An absent max means unbounded, giving e.g. rep{2,}(lit"a").
      out += n.max ? fmt::format("rep{{{},{}}}", n.min, *n.max) : fmt::format("rep{{{},}}", n.min);
      children("");
      break;
    case RegexNodeKind::group:
      children(n.capturing ? "group" : "ncgroup");
      break;
    case RegexNodeKind::concatenation:
      children("cat");
      break;
    case RegexNodeKind::alternation:
      children("alt");
      break;
  }
}

}  // namespace

std::string to_debug_string(const RegexTree& tree) {
  std::string out;
  if (!tree.nodes.empty()) render(tree, tree.root, out);
  return out;
}

}  // namespace lumivore::regex

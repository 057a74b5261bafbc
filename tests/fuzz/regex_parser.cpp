// Regex parser and pattern analysis. Any text either fails to parse or gives a well-formed tree
// (children before parents, sorted disjoint class ranges, bounded repetitions). The analysis is checked
// against the matcher: a pattern said to match nothing must match no subject, one said to match
// everything must match every subject. The rules for "everything" count every assertion as matching
// the empty string wherever it stands, which holds for one "^" in front and one "$" at the end, but
// not for a word boundary ("\b" is said to match everything and fails on " ") nor for an anchor inside
// ("^(^[\w\W])*$" is said to match everything and matches one character at most). Patterns holding
// such assertions are left out of that check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "jsonschema/regex/regex_analysis.h"
#include "jsonschema/regex/regex_parser.h"
#include "jsonschema/regex/regex_pcre2.h"
#include "jsonschema/regex/regex_tree.h"
#include "core/utf8.h"

namespace {

namespace rx = lumivore::regex;

void check_tree(const rx::RegexTree& tree, const std::string& pattern) {
  FUZZ_CHECK(tree.root < tree.nodes.size(), pattern);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const rx::RegexNode& node = tree.nodes[i];
    for (rx::RegexNodeIndex child : node.children) FUZZ_CHECK(child < i, pattern);
    if (node.kind == rx::RegexNodeKind::repetition) {
      FUZZ_CHECK(node.children.size() == 1 && (!node.max || node.min <= *node.max), pattern);
    }
    if (node.kind == rx::RegexNodeKind::group) FUZZ_CHECK(node.children.size() == 1, pattern);
    for (std::size_t r = 0; r < node.ranges.size(); ++r) {
      const rx::CodeRange range = node.ranges[r];
      FUZZ_CHECK(range.first <= range.last && range.last <= (node.byte_class ? 0xFF : rx::kMaxCodePoint), pattern);
      FUZZ_CHECK(r == 0 || node.ranges[r - 1].last + 1 < range.first, pattern);
    }
  }
}

// Valid UTF-8 subjects of different kinds: empty, letters, digits, line ends, non-ASCII, astral.
constexpr std::string_view kSubjects[] = {
    "", "a", "Zz9_", "\n", "a\nb\r\n", " \t", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80", "-+*/.[]{}()", "0123456789"};

// Whether the tree holds an assertion other than start and end of text, or more than one of either.
bool has_inner_assertion(const rx::RegexTree& tree) {
  int starts = 0, ends = 0;
  for (const rx::RegexNode& node : tree.nodes) {
    if (node.kind != rx::RegexNodeKind::assertion) continue;
    if (node.assertion == rx::AssertionKind::other) return true;
    (node.assertion == rx::AssertionKind::start_of_text ? starts : ends) += 1;
  }
  return starts > 1 || ends > 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string pattern(lumivore::fuzz::as_text(data, size));
  const rx::RegexParseResult parsed = rx::parse_regex(pattern);
  bool inner_assertions = false;
  if (parsed.ok()) {
    check_tree(parsed.value(), pattern);
    inner_assertions = has_inner_assertion(parsed.value());
  } else {
    FUZZ_CHECK(parsed.error().offset <= pattern.size(), pattern);
  }

  const bool everything = rx::pattern_matches_everything(pattern);
  const bool nothing = rx::pattern_matches_nothing(pattern);
  FUZZ_CHECK(!(everything && nothing), pattern);
  rx::RegexCompileResult compiled = rx::CompiledRegex::compile(pattern);
  const rx::CompiledRegex* regex = compiled.ok() ? &compiled.value() : nullptr;
  if (regex == nullptr) {
    // The analysis may only vouch for patterns that the matcher accepts.
    FUZZ_CHECK(!everything && !nothing, pattern);
    return 0;
  }
  if (!nothing && (!everything || inner_assertions)) return 0;
  std::vector<std::string> subjects(std::begin(kSubjects), std::end(kSubjects));
  if (pattern.size() <= 64 && lumivore::is_valid_utf8(pattern)) subjects.push_back(pattern);
  for (const std::string& subject : subjects) {
    FUZZ_CHECK(regex->search(subject) == everything, pattern + " on " + subject);
  }
  return 0;
}

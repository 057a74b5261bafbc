/*
 * Checks the segment matcher used for templates the router refuses. normalize_fragment_template
 * strips a '#' part, and parse_path_template splits a template into literal, parameter or mixed
 * segments. register_segment_template keeps the text beside the parsed form, and
 * match_path_template and match_segments match a path or one segment. match_segments is compared
 * with a plain recursive reference on random input and timed against an exponential case.
 */
#include "openapi/routing/segment_template.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>
#include "testing/hang_guard.h"

namespace lumivore::openapi {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const PathCaptures& captures) {
  Pairs out;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    out.emplace_back(std::string(captures[i].name), std::string(captures[i].value));
  }
  return out;
}

// Shorthand for literal and parameter pieces of a mixed segment.
SegmentPiece L(std::string text) { return SegmentPiece::literal(std::move(text)); }
SegmentPiece P(std::string name) { return SegmentPiece::parameter(std::move(name)); }

// std::nullopt means the template has no '#'; otherwise the '#' part is cut out.
TEST(NormalizeFragmentTemplate, Cases) {
  const struct {
    const char* input;
    std::optional<std::string> expected;
  } cases[] = {
      {"/a#rev/{id}", "/a/{id}"}, {"/a/#rev/{id}", "/a/{id}"}, {"/a#part", "/a"},  {"/a/#part", "/a/"},
      {"/a#rev/", "/a/"},         {"/a/{id}", std::nullopt},   {"", std::nullopt}, {"#", ""},
      {"/a#x#y/z", "/a/z"},  // only the first "#" splits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_fragment_template(c.input), c.expected) << c.input;
  }
}

// A leading '/' yields an empty first literal segment, and a doubled '/' yields an empty one in
// between.
TEST(ParsePathTemplate, Cases) {
  using S = PathSegment;
  const struct {
    const char* input;
    std::optional<std::vector<PathSegment>> expected;
  } cases[] = {
      {"/users/{id}", std::vector{S::literal(""), S::literal("users"), S::parameter("id")}},
      {"/files/{name}.{ext}",
       std::vector{S::literal(""), S::literal("files"), S::mixed({P("name"), L("."), P("ext")})}},
      {"/a/{b", std::nullopt},
      {"/x/{a}{b}", std::vector{S::literal(""), S::literal("x"), S::parameter("a")}},
      {"/x/{a}{b}.y", std::vector{S::literal(""), S::literal("x"), S::mixed({P("a"), L(".y")})}},
      {"rev{major}", std::vector{S::mixed({L("rev"), P("major")})}},
      {"/a//b", std::vector{S::literal(""), S::literal("a"), S::literal(""), S::literal("b")}},
      {"", std::vector{S::literal("")}},
      // No escapes: "}" is literal text, "{" inside a name is part of it, "{}" is the empty name.
      {"a}b{c}", std::vector{S::mixed({L("a}b"), P("c")})}},
      {"{a{b}", std::vector{S::parameter("a{b")}},
      {"{}", std::vector{S::parameter("")}},
      {"/ok/{a}/{b", std::nullopt},  // one bad segment spoils the whole template
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_path_template(c.input), c.expected) << c.input;
  }
}

// One trailing slash is trimmed before parsing while template_text stays as given. The unparsable
// "/a/{b" is skipped, so three entries remain.
TEST(RegisterSegmentTemplate, TrimsOneSlashForParsingKeepsTextAndSkipsUnparsable) {
  std::vector<SegmentTemplate> list;
  register_segment_template(list, "/items/{a}{b}/");
  register_segment_template(list, "/a/{b");
  register_segment_template(list, "/");
  register_segment_template(list, "/c//");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].template_text, "/items/{a}{b}/");
  EXPECT_EQ(list[0].segments, *parse_path_template("/items/{a}{b}"));
  EXPECT_EQ(list[1].template_text, "/");
  EXPECT_EQ(list[1].segments, *parse_path_template("/"));
  EXPECT_EQ(list[2].segments, *parse_path_template("/c/"));
}

// Unlike match_segments, a failed match here may leave captures from segments that already
// matched.
TEST(MatchPathTemplate, Cases) {
  const struct {
    const char* templ;
    const char* path;
    bool matches;
    Pairs captures;  // also those left behind by a failed match
  } cases[] = {
      {"/files/{name}.{ext}", "/files/a.b.c", true, {{"name", "a"}, {"ext", "b.c"}}},
      {"/files/{name}.{ext}", "/files/archive.tar.gz", true, {{"name", "archive"}, {"ext", "tar.gz"}}},
      {"/files/{name}.{ext}", "/files/.gz", false, {}},
      {"/files/{name}.{ext}", "/files/readme", false, {}},
      {"/files/{name}.{ext}", "/files/a.", false, {}},
      {"rev{major}", "rev7", true, {{"major", "7"}}},
      {"rev{major}", "rev", false, {}},
      {"/a/{b}", "/a/", false, {}},
      {"/a/{b}", "/a/x/y", false, {{"b", "x"}}},
      {"/a/{b}/c", "/a/x", false, {{"b", "x"}}},
      {"/a/{b}", "/A/x", false, {}},
      {"/{name}/{x}.{y}/z", "/files/report.json", false, {{"name", "files"}, {"x", "report"}, {"y", "json"}}},
      {"/a//{b}", "/a//%2F", true, {{"b", "%2F"}}},  // raw text, no decoding
      {"", "", true, {}},
      {"/", "/", true, {}},
      {"/", "", false, {}},
  };
  for (const auto& c : cases) {
    const auto segments = parse_path_template(c.templ);
    ASSERT_TRUE(segments) << c.templ;
    PathCaptures captures;
    EXPECT_EQ(match_path_template(*segments, c.path, captures), c.matches) << c.templ << " on " << c.path;
    EXPECT_EQ(pairs_of(captures), c.captures) << c.templ << " on " << c.path;
  }
}

// The seeded entry checks that only the matcher's own captures are appended or removed.
TEST(MatchSegments, BacktrackingAndRefusals) {
  const struct {
    std::vector<SegmentPiece> pieces;
    const char* text;
    bool matches;
    Pairs captures;
  } cases[] = {
      // The inner parameter fails at its first literal occurrence and takes the next one.
      {{P("a"), L("."), P("b"), L("!")}, "1.2!.3!", true, {{"a", "1"}, {"b", "2!.3"}}},
      // Every combination fails: nothing is left in the list.
      {{P("a"), L("."), P("b"), L("!")}, "1.2!.3", false, {}},
      // The outer parameter has to move past its first occurrence.
      {{P("a"), L("-"), L("x"), P("b")}, "1-2-x3", true, {{"a", "1-2"}, {"b", "3"}}},
      // Overlapping occurrences are all tried.
      {{P("a"), L("aa"), P("b"), L("ab")}, "xaaab", false, {}},
      {{P("a"), L("aa"), L("b")}, "xaaab", true, {{"a", "xa"}}},
      // Two parameters in a row cannot be matched.
      {{P("a"), P("b")}, "xy", false, {}},
      {{P("a"), P("b"), L(".")}, "x.", false, {}},
      {{}, "", true, {}},
      {{}, "x", false, {}},
      {{L("a")}, "a", true, {}},
      {{P("a")}, "", false, {}},
  };
  for (const auto& c : cases) {
    PathCaptures captures;
    captures.push_back({"before", "kept"});
    EXPECT_EQ(match_segments(c.pieces, c.text, captures), c.matches) << c.text;
    Pairs expected = c.captures;
    expected.insert(expected.begin(), {"before", "kept"});
    EXPECT_EQ(pairs_of(captures), expected) << c.text;
  }
}

// Plain backtracking exactly as the algorithm reads, without the memory of failures: the
// reference that the memoising matcher must agree with.
bool reference_match(std::span<const SegmentPiece> pieces, std::string_view text, Pairs& captures) {
  if (pieces.empty()) return text.empty();
  const SegmentPiece& first = pieces.front();
  if (first.kind == SegmentPiece::Kind::literal) {
    if (!text.starts_with(first.text)) return false;
    return reference_match(pieces.subspan(1), text.substr(first.text.size()), captures);
  }
  if (pieces.size() == 1) {
    if (text.empty()) return false;
    captures.emplace_back(first.text, std::string(text));
    return true;
  }
  const SegmentPiece& literal = pieces[1];
  if (literal.kind != SegmentPiece::Kind::literal) return false;
  const std::size_t mark = captures.size();
  // Searching from 1 keeps the parameter non-empty. Stepping from at + 1 also tries overlapping
  // occurrences: in "xaaab" the literal "aa" is tried at 1, then at 2.
  for (std::size_t at = text.find(literal.text, 1); at != std::string_view::npos;
       at = text.find(literal.text, at + 1)) {
    captures.emplace_back(first.text, std::string(text.substr(0, at)));
    if (reference_match(pieces.subspan(2), text.substr(at + literal.text.size()), captures)) return true;
    captures.resize(mark);
  }
  return false;
}

TEST(MatchSegments, AgreesWithPlainBacktrackingOnRandomInput) {
  // A fixed seed makes each run test the same 20000 cases.
  std::mt19937 rng(20240611);
  const auto random_text = [&](std::size_t max_len) {
    std::string s(std::uniform_int_distribution<std::size_t>(0, max_len)(rng), 'a');
    // A three-letter alphabet makes literals recur often, forcing many candidate splits.
    for (char& ch : s) ch = "ab."[std::uniform_int_distribution<int>(0, 2)(rng)];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::vector<SegmentPiece> pieces;
    const int count = std::uniform_int_distribution<int>(1, 6)(rng);
    // Kinds alternate from a random start, so no two parameters are ever adjacent.
    bool parameter = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    for (int k = 0; k < count; ++k, parameter = !parameter) {
      if (parameter) {
        pieces.push_back(P("p" + std::to_string(k)));
      } else {
        std::string lit = random_text(2);
        // An empty literal would match everywhere; "." keeps it non-empty.
        if (lit.empty()) lit = ".";
        pieces.push_back(L(lit));
      }
    }
    const std::string text = random_text(12);
    Pairs expected;
    const bool expected_match = reference_match(pieces, text, expected);
    // On no match, match_segments must leave nothing behind, so the expected list is empty.
    if (!expected_match) expected.clear();
    PathCaptures captures;
    ASSERT_EQ(match_segments(pieces, text, captures), expected_match) << text;
    ASSERT_EQ(pairs_of(captures), expected) << text;
  }
}

TEST(MatchSegments, CraftedTextStaysFast) {
  // "{p0}x{p1}x...{p39}y" against "xxx...x": plain backtracking tries a number of splits that grows
  // exponentially with the parameter count.
  std::vector<SegmentPiece> pieces;
  // 40 parameters separated by "x", with a final "y" that the text lacks.
  for (int k = 0; k < 40; ++k) {
    pieces.push_back(P("p" + std::to_string(k)));
    pieces.push_back(L(k + 1 == 40 ? "y" : "x"));
  }
  const std::string text(20000, 'x');
  const lumivore::testing::HangGuard hang_guard;
  PathCaptures captures;
  EXPECT_FALSE(match_segments(pieces, text, captures));
  EXPECT_TRUE(captures.empty());

  // The same segment, matchable: the last "y" decides.
  const std::string matching = text + "y";
  // captures is still empty from the failed call, as checked just above.
  EXPECT_TRUE(match_segments(pieces, matching, captures));
  ASSERT_EQ(captures.size(), 40u);
  EXPECT_EQ(captures[38].value, "x");
  // p0…p38 each take one "x" and the 39 "x" literals take one more each, so p39 gets 20000 − 78
  // bytes before "y".
  EXPECT_EQ(captures[39].value.size(), 20000u - 2 * 39);
}

}  // namespace
}  // namespace lumivore::openapi

/*
 * Checks read_yaml by turning each document into compact JSON text or an error line, and comparing
 * strings. The cases cover core-schema scalars and tags, mapping keys, document streams, aliases
 * that are expanded yet share one node, error positions and kinds, and the depth and
 * alias-expansion caps under hostile input. Caps are set through YamlReadOptions or left at their
 * defaults of 1000 levels and 1000000 alias nodes.
 */
#include "core/yaml_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "testing/hang_guard.h"

namespace lumivore {
namespace {

// Folds success and failure into one string, so each case needs a single EXPECT_EQ; errors become
// "error: " plus the error's text, which ends in "at line L column C".
std::string yaml_to_json(std::string_view text) {
  JsonReadResult r = read_yaml(text);
  if (!r.ok()) return "error: " + r.error().text();
  return write_json(r.value());
}

TEST(YamlReader, PlainScalarsFollowTheCoreSchema) {
  struct Case {
    const char* yaml;
    const char* json;
  };
  // Only the YAML 1.2 core-schema spellings become null, bool or numbers; "yes", "off" and mixed
  // case like "TRue" stay strings. The octal and hex big cases are 2^120−1 and 2^120, one apart,
  // and both print in full.
  const Case cases[] = {
      {"~", "null"},
      {"null", "null"},
      {"NULL", "null"},
      {"", "null"},
      {"true", "true"},
      {"False", "false"},
      {"yes", "\"yes\""},
      {"off", "\"off\""},
      {"TRue", "\"TRue\""},
      {"42", "42"},
      {"+1", "1"},
      {"-17", "-17"},
      {"007", "7"},
      {"-0", "-0"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"0xffffffffffffffffffff", "1208925819614629174706175"},
      {"0o0007777777777777777777777777777777777777777", "1329227995784915872903807060280344575"},
      {"0x1000000000000000000000000000000", "1329227995784915872903807060280344576"},
      {"0x0000", "0"},
      {"0x", "\"0x\""},
      {"0o8", "\"0o8\""},
      {"-0x1", "\"-0x1\""},
      {".5", "0.5"},
      {"-.5e-3", "-0.5e-3"},
      {"1.", "1.0"},
      {"1.e2", "1.0e2"},
      {"1e3", "1e3"},
      {"1E+3", "1E+3"},
      {"+12.50", "12.50"},
      {"00.5", "0.5"},
      {".inf", "null"},
      {"-.Inf", "null"},
      {".NaN", "null"},
      {"-.nan", "\"-.nan\""},
      {".", "\".\""},
      {"1_000", "\"1_000\""},
      {"1:20", "\"1:20\""},
      {"0b11", "\"0b11\""},
      {"e3", "\"e3\""},
      {"1e", "\"1e\""},
      {"12345678901234567890123456789", "12345678901234567890123456789"},
      {"'1'", "\"1\""},
      {"\"true\"", "\"true\""},
      {"'~'", "\"~\""},
      {"|\n  x\n", "\"x\\n\""},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_to_json(c.yaml), c.json) << c.yaml;
  // Radix integers up to 4096 digits are numbers; longer ones stay text.
  const std::string widest = yaml_to_json("0x" + std::string(4096, 'f'));
  // "0x" with 4096 f's is 2^16384−1, whose decimal form has 4933 digits; one more digit exceeds
  // the radix limit, so the text is kept as a quoted string.
  EXPECT_EQ(widest.size(), 4933u);
  EXPECT_TRUE(widest.starts_with("118973149535") && widest.ends_with("669964066815")) << widest.substr(0, 20);
  EXPECT_EQ(yaml_to_json("0x" + std::string(4097, 'f')).front(), '"');
}

// "!" alone marks the scalar as a string; "!!set" is reported by its full tag URI, and a
// collection tag on the wrong node kind is an error.
TEST(YamlReader, TagsOfTheCoreSchema) {
  EXPECT_EQ(yaml_to_json("- !!str 12\n- !!int '0x10'\n- !!float 1\n- !!bool 'true'\n- !!null ''\n- ! 12\n"),
            R"(["12",16,1,true,null,"12"])");
  EXPECT_EQ(yaml_to_json("!!map {a: 1}"), R"({"a":1})");
  EXPECT_EQ(yaml_to_json("!!int abc"), "error: \"abc\" is not a valid !!int at line 1 column 1");
  EXPECT_EQ(yaml_to_json("a: !custom x"), "error: unsupported tag !custom at line 1 column 4");
  EXPECT_EQ(yaml_to_json("!!set {a}"), "error: unsupported tag tag:yaml.org,2002:set at line 1 column 1");
  EXPECT_EQ(yaml_to_json("!!seq {a: 1}"), "error: tag !!seq cannot mark a mapping at line 1 column 1");
}

TEST(YamlReader, MappingsAndKeys) {
  // Keys are their scalar text; last duplicate wins; merge keys are plain keys.
  EXPECT_EQ(yaml_to_json("200: a\ntrue: b\n~: c\n1.0: d\n\"q\": e\nx: 1\nx: 2\n"),
            R"({"1.0":"d","200":"a","q":"e","true":"b","x":2,"~":"c"})");
  // "<<" is kept as an ordinary key holding the aliased mapping, not merged into its parent. The
  // expected keys in the line above are in byte order, so "~" comes after the letters.
  EXPECT_EQ(yaml_to_json("base: &b {a: 1}\nderived:\n  <<: *b\n  c: 2\n"),
            R"({"base":{"a":1},"derived":{"<<":{"a":1},"c":2}})");
  EXPECT_EQ(yaml_to_json("? [a]\n: 1\n"), "error: a sequence cannot be a mapping key at line 1 column 3");
  EXPECT_EQ(yaml_to_json("{a: 1}: 2\n"), "error: a mapping cannot be a mapping key at line 1 column 1");
  // An alias used as a key takes the anchored scalar's text, here "key".
  EXPECT_EQ(yaml_to_json("k: &k key\n*k : v\n"), R"({"k":"key","key":"v"})");
}

TEST(YamlReader, DocumentsAndStreams) {
  EXPECT_EQ(yaml_to_json(""), "null");
  EXPECT_EQ(yaml_to_json("# only a comment\n"), "null");
  EXPECT_EQ(yaml_to_json("---\n"), "null");
  EXPECT_EQ(yaml_to_json("--- 5\n...\n"), "5");
  // Only one document is accepted; the second "---" is reported at its own position.
  EXPECT_EQ(yaml_to_json("a: 1\n---\nb: 2\n"), "error: more than one document in the stream at line 2 column 1");
  EXPECT_EQ(yaml_to_json("\xEF\xBB\xBFx: 1\n"), R"({"x":1})");
}

TEST(YamlReader, AliasesAreExpandedAndShared) {
  JsonReadResult r = read_yaml("a: &x {k: [1, 2]}\nb: *x\nc: *x\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(write_json(r.value()), R"({"a":{"k":[1,2]},"b":{"k":[1,2]},"c":{"k":[1,2]}})");
  // b and c are not copies: same_node shows that the alias points at the anchored node itself.
  EXPECT_TRUE(r.value().find("a")->same_node(*r.value().find("c")));
  EXPECT_EQ(yaml_to_json("a: *nope\n"), "error: unknown anchor nope at line 1 column 4");
  // The anchor is not yet defined while its own value is being read, so a self-reference fails as
  // unknown.
  EXPECT_EQ(yaml_to_json("a: &x [1, *x]\n"), "error: unknown anchor x at line 1 column 11");
}

// An alias repeats its value where it stands: the depth cap counts the levels it brings there, so a
// small text cannot nest deeper than the cap by aliasing deep values inside deep ones.
TEST(YamlReader, AliasesCountTowardTheDepthCap) {
  const auto nest = [](std::size_t levels, std::string_view inner) {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
  };
  // The mapping plus 500 sequences gives 501 levels. Under b, the mapping plus 499 sequences plus
  // the alias's 500 reaches exactly 1000, which passes; 500 wrapping sequences make 1001, which
  // fails.
  const std::string anchored = "a: &a " + nest(500, "") + "\n";  // 501 levels with the mapping
  EXPECT_TRUE(read_yaml(anchored + "b: " + nest(499, "*a") + "\n").ok());
  JsonReadResult deeper = read_yaml(anchored + "b: " + nest(500, "*a") + "\n");
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().message, "nesting deeper than 1000 levels");
  // The heights add up through aliases of aliases: twenty links of 60 levels each.
  std::string links = "l0: &l0 " + nest(60, "") + "\n";
  // Each link wraps the previous alias in 60 more levels, so twenty of them plus the mapping reach
  // 1201 levels, past the cap of 1000, although each line is short.
  for (int i = 1; i < 20; ++i) links += fmt::format("l{}: &l{} {}\n", i, i, nest(60, fmt::format("*l{}", i - 1)));
  JsonReadResult linked = read_yaml(links);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message, "nesting deeper than 1000 levels");
}

TEST(YamlReader, ErrorsCarryLineAndColumn) {
  JsonReadResult r = read_yaml("a:\n  - b\n c: d\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().column, 2u);
  // Columns are 1-based byte positions: a, colon, space, quote and x fill columns 1 to 5, so the
  // 0xFF byte sits at column 6.
  EXPECT_EQ(yaml_to_json("a: \"x\xff\"\n"), "error: invalid UTF-8 (invalid leading UTF-8 octet) at line 1 column 6");
  EXPECT_EQ(yaml_to_json("a: [1, 2\n"),
            "error: did not find expected ',' or ']' while parsing a flow sequence at line 2 column 1");
}

TEST(YamlReader, ErrorsNameTheirKind) {
  YamlReadOptions few_aliases;
  few_aliases.max_alias_nodes = 4;
  YamlReadOptions shallow;
  // With max_depth 2, the mapping plus two flow sequences in "a: [[1]]" is one level too many.
  shallow.max_depth = 2;
  struct Case {
    std::string text;
    YamlReadOptions options;
    ParseErrorKind kind;
  };
  const Case cases[] = {
      {"a: [1, 2\n", {}, ParseErrorKind::syntax},
      {"a: *nope\n", {}, ParseErrorKind::syntax},
      {"a: 1\n---\nb: 2\n", {}, ParseErrorKind::syntax},
      {"{a: 1}: 2\n", {}, ParseErrorKind::syntax},
      {"a: \x01\n", {}, ParseErrorKind::syntax},  // a control character is no UTF-8 fault
      {"a: \"x\xff\"\n", {}, ParseErrorKind::utf8},
      {"!!int abc", {}, ParseErrorKind::tag},
      {"a: !custom x", {}, ParseErrorKind::tag},
      {"a: [[1]]\n", shallow, ParseErrorKind::depth},
      {"a: &x [1, 2]\nb: *x\nc: *x\n", few_aliases, ParseErrorKind::alias_budget},
  };
  for (const Case& c : cases) {
    JsonReadResult r = read_yaml(c.text, c.options);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text << ": " << r.error().text();
  }
}

TEST(YamlReader, HostileInputsFailFast) {
  const lumivore::testing::HangGuard hang_guard;
  // Billion laughs: nine levels of ten aliases each.
  std::string laughs = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each anchor aN lists ten aliases of a(N−1), so a9 would expand to 10^9 "lol" scalars; reading
  // has to stop at the alias-node budget instead of building them.
  for (int i = 1; i <= 9; ++i) {
    std::string prev = fmt::format("*a{}", i - 1);
    laughs += fmt::format("a{0}: &a{0} [{1}", i, prev);
    for (int k = 1; k < 10; ++k) laughs += fmt::format(", {}", prev);
    laughs += "]\n";
  }
  JsonReadResult r = read_yaml(laughs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "aliases expand to more than 1000000 nodes");

  // Deep nesting, flow and block.
  JsonReadResult flow = read_yaml(std::string(1'000'000, '['));
  ASSERT_FALSE(flow.ok());
  EXPECT_EQ(flow.error().message, "nesting deeper than 1000 levels");
  std::string block;
  // Each line is indented one space more than the one before, 2000 lines in all, making nested
  // block sequences deeper than the cap.
  for (int i = 0; i < 2000; ++i) block += std::string(static_cast<std::size_t>(i), ' ') + "- \n";
  EXPECT_FALSE(read_yaml(block).ok());

  // Truncated inside a quoted scalar.
  EXPECT_FALSE(read_yaml("openapi: 3.0.0\ninfo:\n  title: \"unterminated").ok());
}

}  // namespace
}  // namespace lumivore

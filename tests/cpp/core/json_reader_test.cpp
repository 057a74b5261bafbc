#include "core/json_reader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "core/json_writer.h"
#include "core/yaml_reader.h"
#include "testing/corpus_files.h"

namespace lumivore {
namespace {

TEST(JsonReader, NumbersSurviveReadAndWriteUnchanged) {
  std::string big(400, '7');
  for (std::string text : {std::string("1.50"), std::string("1e400"), std::string("-0"), big, std::string("-1E-07"),
                           std::string("[1.50,-0,1e400,0.1000]")}) {
    JsonReadResult r = read_json(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(write_json(r.value()), text);
  }
}

TEST(JsonReader, AcceptsOneValueWithWhiteSpace) {
  JsonReadResult r = read_json(" \t\r\n{\"a\" : [ true , null , \"\\u00e9\\ud83d\\ude00\\/\" ] }\n ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(write_json(r.value()), "{\"a\":[true,null,\"\xC3\xA9\xF0\x9F\x98\x80/\"]}");
  EXPECT_TRUE(read_json("\"\"").ok());
  EXPECT_TRUE(read_json("0").value().is_number());
  // Keys and strings may hold NUL and any escaped control character.
  JsonReadResult nul = read_json(R"({"a\u0000b":"\u0001"})");
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(nul.value().members()[0].key, std::string("a\0b", 3));
  // Escapes and UTF-8 past the first sixteen bytes of a string, DEL as it is, nesting up to the cap.
  JsonReadResult long_text = read_json("[\"abcdefghijklmnopq\\t\xC3\xA9\x7F\\\"\", \"abcdefghijklmnopqrstuvwxyz\"]");
  ASSERT_TRUE(long_text.ok());
  EXPECT_EQ(long_text.value().elements()[0].as_string(), "abcdefghijklmnopq\t\xC3\xA9\x7F\"");
  EXPECT_TRUE(read_json("[[[1]]]", 3).ok());
}

TEST(JsonReader, LongEscapedStringsAreJoinedAcrossParts) {
  // Strings with escapes longer than the parser's scratch buffer arrive in several parts.
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "ab\\n";
  std::string text = "{\"" + body + "\":\"" + body + "\"}";
  JsonReadResult r = read_json(text);
  ASSERT_TRUE(r.ok());
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "ab\n";
  EXPECT_EQ(r.value().members()[0].key, expected);
  EXPECT_EQ(r.value().members()[0].value.as_string(), expected);
}

TEST(JsonReader, ErrorsCarryMessageLineAndColumn) {
  struct Case {
    std::string text;
    ParseErrorKind kind;
    const char* message;
    std::uint64_t line;
    std::uint64_t column;
  };
  using K = ParseErrorKind;
  const Case cases[] = {
      {"", K::syntax, "unexpected end of input", 1, 1},
      {"   ", K::syntax, "unexpected end of input", 1, 4},
      {"{\"a\": [1, 2", K::syntax, "unexpected end of input", 1, 12},
      {"{\"a\": 1,}", K::syntax, "unexpected character '}'", 1, 9},
      {"[1,\n 2,\n x]", K::syntax, "unexpected character 'x'", 3, 2},
      {"[1] [2]", K::syntax, "trailing characters after the JSON value", 1, 5},
      {"{'a': 1}", K::syntax, "unexpected character '''", 1, 2},
      {"[01]", K::syntax, "unexpected character '1'", 1, 3},
      {"[NaN]", K::syntax, "unexpected character 'N'", 1, 2},
      {"// c\n1", K::syntax, "unexpected character '/'", 1, 1},
      {"\"\xC3\xA9\xff\"", K::utf8, "invalid UTF-8", 1, 3},
      {"\"\xed\xa0\x80\"", K::utf8, "invalid UTF-8", 1, 2},  // an encoded surrogate
      {"\"a\tb\"", K::syntax, "control character in string", 1, 3},
      // An escaped quote does not end the string; an escaped backslash before a quote does.
      {"\"a\\\"b\tc\"", K::syntax, "control character in string", 1, 6},
      {"[\"a\\\"b\",\x01]", K::syntax, "unexpected character U+0001", 1, 9},
      {"[\"a\\\\\",\x01]", K::syntax, "unexpected character U+0001", 1, 8},
      {"\"\\ud800\"", K::escape, "unpaired surrogate in \\u escape", 1, 8},
      {"\"\\ud800\\u0041\"", K::escape, "unpaired surrogate in \\u escape", 1, 10},
      {"\"\\x\"", K::syntax, "unexpected character 'x'", 1, 3},
      {"1e9999999999", K::number, "number exponent out of range", 1, 12},
      {"[[[[1]]]]", K::depth, "nesting deeper than 3 levels", 1, 4},
      {"[1,]", K::syntax, "unexpected character ']'", 1, 4},
      {"[1 2]", K::syntax, "unexpected character '2'", 1, 4},
      {"[-]", K::syntax, "unexpected character ']'", 1, 3},
      {"[1.]", K::syntax, "unexpected character ']'", 1, 4},
      {"[tru]", K::syntax, "unexpected character 't'", 1, 2},
      {"\"\\udc00\"", K::escape, "unpaired surrogate in \\u escape", 1, 8},
      {"\"abcdefghijklmnopq\x01\"", K::syntax, "control character in string", 1, 19},
      {"\"abcdefghijklmnopq\xC3\"", K::utf8, "invalid UTF-8", 1, 19},
  };
  for (const Case& c : cases) {
    JsonReadResult r = read_json(c.text, 3);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
  EXPECT_EQ(read_json("[1,").error().text(), "unexpected end of input at line 1 column 4");
}

TEST(JsonReader, PartsOfADocumentOutliveIt) {
  // Read values share one block of memory per document; it must stay while any part is alive.
  JsonValue kept;
  JsonValue changed;
  {
    JsonValue doc = read_json(R"({"a":{"b":["x",1.5]},"c":[1,2],"d":{"d":1,"d":2}})").value();
    kept = *doc.find("a");
    changed = *doc.find("c");
  }
  changed.push_back(JsonValue::string("grown"));
  changed.element_mut(0) = kept;
  EXPECT_EQ(write_json(kept), R"({"b":["x",1.5]})");
  EXPECT_EQ(write_json(changed), R"([{"b":["x",1.5]},2,"grown"])");

  // Copies released on several threads at once.
  JsonValue doc = read_json(R"({"list":[{"k":"v"},{"k":"w"}],"n":1})").value();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([doc] {
      for (int i = 0; i < 10000; ++i) {
        JsonValue copy = doc;
        JsonValue part = copy.find("list")->elements()[1];
        EXPECT_EQ(part.find("k")->as_string(), "w");
      }
    });
  }
  doc = JsonValue();
  for (std::thread& t : threads) t.join();
}

TEST(JsonReader, LongKeysSurviveEveryWayOfLeavingTheDocument) {
  // Keys longer than the inline size live in the document's memory block, and an untouched document
  // is freed in one step: each change or copy below must keep what it still needs.
  const std::string text =
      R"({"a_key_longer_than_fourteen":{"another_long_key_here":[1,"x"]},"b":{"dup_key_long_enough":1},)"
      R"("b":{"second_long_key_name":true},"short":null})";
  const std::string after_b = R"({"second_long_key_name":true})";
  struct Case {
    const char* name;
    std::function<JsonValue(JsonValue&)> keep;  // what outlives the document
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"copied part", [](JsonValue& doc) { return *doc.find("a_key_longer_than_fourteen"); },
       R"({"another_long_key_here":[1,"x"]})"},
      {"root changed in place",
       [](JsonValue& doc) {
         doc.set("z_added_after_reading_it", JsonValue::integer(3));
         return doc.find("b") != nullptr ? *doc.find("b") : JsonValue();
       },
       after_b},
      {"member erased",
       [](JsonValue& doc) {
         doc.erase("short");
         return doc;
       },
       R"({"a_key_longer_than_fourteen":{"another_long_key_here":[1,"x"]},"b":)" + after_b + "}"},
      {"duplicate key replaced while reading", [](JsonValue& doc) { return *doc.find("b"); }, after_b},
  };
  for (const Case& c : cases) {
    JsonValue kept;
    {
      JsonValue doc = read_json(text).value();
      kept = c.keep(doc);
    }
    EXPECT_EQ(write_json(kept), c.expected) << c.name;
  }
  // A whole document released untouched, from JSON and from YAML (whose long keys are heap copies).
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(read_json(text).ok());
    EXPECT_TRUE(read_yaml("a_key_longer_than_fourteen:\n  another_long_key_here: [1, x]\n").ok());
  }
}

TEST(JsonReader, HostileInputsFailFast) {
  // Refused at the first bracket past the cap (its column says where the reading stopped), not after
  // a million of them were read or built.
  std::string deep(1'000'000, '[');
  JsonReadResult r = read_json(deep, kMaxDocumentDepth);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting deeper than 1000 levels");
  EXPECT_EQ(r.error().column, kMaxDocumentDepth + 1);
  // Balanced as well: still refused at the cap, and a cap beyond the limit is clamped.
  std::string balanced = deep + std::string(1'000'000, ']');
  JsonReadResult clamped = read_json(balanced, 100'000'000);
  ASSERT_FALSE(clamped.ok());
  EXPECT_EQ(clamped.error().column, kMaxJsonDepth + 1);

  // A truncated real-looking document.
  EXPECT_FALSE(read_json(R"({"openapi":"3.0.0","paths":{"/a":{"get":{"responses":{"200":{"descr)").ok());
}

// read_json's own reader must give exactly what Boost.JSON's parser alone gives, value or error, for
// any text: the corpora's JSON files and small edits of them that land on its edges (escapes, UTF-8, numbers,
// structure, truncation), at a generous and at a tight depth cap.
TEST(JsonReader, OwnReaderAgreesWithBasicParser) {
  using namespace std::string_view_literals;
  // Escapes, UTF-8, controls and blanks, numbers, words, structure; '|' parts them.
  constexpr std::string_view kPieces =
      "\\u|\\ud800|\\udc00|\\ud83d\\ude00|\\u00e9|\\x|\\|\\\"|"
      "\xC3|\xC3\xA9|\xED\xA0\x80|\xF4\x90\x80\x80|\xE0\x80\x80|\xC0\xAF|\xFF|"
      "\0|\x1F|\x7F|\t|\n| |                    |\n                         |"
      "-|0|01|-0|1e|1E+5|1e-5|1e999999999|1e9999999999|1.|.5|+1|123456789012345678901234567890|"
      "tru|null|falsey|NaN|"
      ",|]|}|[|{|\"|:|/*c*/|\xEF\xBB\xBF"sv;
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at <= kPieces.size();) {
    const std::size_t bar = std::min(kPieces.find('|', at), kPieces.size());
    pieces.push_back(kPieces.substr(at, bar - at));
    at = bar + 1;
  }
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus::kCorpora)) {
    if (entry.path().extension() == ".json" && entry.file_size() < 50'000)
      texts.push_back(corpus::read_file(entry.path()));
  }
  ASSERT_GT(texts.size(), 100u);
  std::mt19937 random(20261214);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t documents = texts.size();
  for (std::size_t d = 0; d < documents; ++d) {
    for (int edit = 0; edit < 20; ++edit) {
      std::string text = texts[d];
      const std::size_t at = below(text.size() + 1);
      switch (edit % 4) {
        case 0:
          text.insert(at, pieces[below(pieces.size())]);
          break;
        case 1:
          if (at < text.size()) text[at] = static_cast<char>(below(256));
          break;
        case 2:
          text.replace(at, 1 + below(4), pieces[below(pieces.size())]);
          break;
        default:
          text.resize(at);
      }
      texts.push_back(std::move(text));
    }
  }
  for (std::string_view piece : pieces) {
    for (const std::string& around : {std::string(), std::string(17, 'a')}) {
      texts.push_back("\"" + around + std::string(piece) + around + "\"");
      texts.push_back("[" + std::string(piece) + "]");
      texts.push_back("{\"k\":" + std::string(piece) + "}");
    }
  }
  for (const std::string& text : texts) {
    for (std::size_t cap : {kMaxDocumentDepth, std::size_t{2}}) {
      const JsonReadResult own = read_json(text, cap);
      const JsonReadResult alone = detail::read_json_by_basic_parser(text, cap);
      ASSERT_EQ(own.ok(), alone.ok()) << text.substr(0, 200);
      if (own.ok()) {
        ASSERT_EQ(write_json(own.value()), write_json(alone.value())) << text.substr(0, 200);
      } else {
        ASSERT_EQ(own.error().text(), alone.error().text()) << text.substr(0, 200);
        ASSERT_EQ(own.error().kind, alone.error().kind) << text.substr(0, 200);
      }
    }
  }
}

// The own reader looks for the end of its text in few places (see PlainReader): every prefix of
// these texts, each in a heap block of exactly its size (so that the sanitizer build stops on any
// read past it), must be taken or refused as by Boost.JSON's parser alone.
TEST(JsonReader, ReadsNothingPastItsText) {
  const std::string_view texts[] = {
      R"([[],{"key":[1,-2.5e+3,"s",true,null]},{"a_key_longer_than_fourteen":{}},"0123456789abcdef0"] )",
      "{\"k\":\"\\u00e9\xC3\xA9\"}\n",
      "[1]\t",
      "-12.5e-3 ",
      "\"text\\n\" ",
      "false ",
      "{\"a\":1} [",
  };
  for (std::string_view whole : texts) {
    for (std::size_t size = 0; size <= whole.size(); ++size) {
      const auto block = std::make_unique<char[]>(size);
      std::copy_n(whole.data(), size, block.get());
      const std::string_view text(block.get(), size);
      const JsonReadResult own = read_json(text);
      const JsonReadResult alone = detail::read_json_by_basic_parser(text, kMaxDocumentDepth);
      ASSERT_EQ(own.ok(), alone.ok()) << text;
      if (own.ok()) {
        EXPECT_EQ(write_json(own.value()), write_json(alone.value())) << text;
      } else {
        EXPECT_EQ(own.error().text(), alone.error().text()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace lumivore

/*
 * Checks parse_media_type on media-type text. Type and subtype are lower-cased, and the suffix is
 * what follows the last "+" unless "+" starts the subtype. Parameter names match
 * case-insensitively and the first match wins; values are tokens or quoted strings with backslash
 * escapes. Each rejection names which part failed. Copies and moves of MediaType must keep every
 * field, and moved-from values must read empty. A last test checks is_json_media_type against the
 * lower-cased parts the parser returns.
 */
#include "http/media_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace lumivore::http {
namespace {

// The essence is the lower-cased "type/subtype" with all parameters dropped. An empty subtype
// after "/" is accepted, and "b+" gives an empty suffix rather than none.
TEST(MediaType, ParsesTypeSubtypeAndSuffix) {
  struct Case {
    std::string text;
    std::string type;
    std::string subtype;
    std::optional<std::string> suffix;
    std::string essence;
  };
  const Case cases[] = {
      {"Application/JSON", "application", "json", std::nullopt, "application/json"},
      {"application/json; charset=utf-8", "application", "json", std::nullopt, "application/json"},
      {"application/problem+json; charset=utf-8", "application", "problem+json", "json", "application/problem+json"},
      {"APPLICATION/VND.API+JSON", "application", "vnd.api+json", "json", "application/vnd.api+json"},
      {"*/*", "*", "*", std::nullopt, "*/*"},
      {"application/*", "application", "*", std::nullopt, "application/*"},
      {"text/", "text", "", std::nullopt, "text/"},
      {"text/;charset=utf-8", "text", "", std::nullopt, "text/"},
      {"application/+json", "application", "+json", std::nullopt, "application/+json"},  // "+" first: no suffix
      {"a/b+c+d", "a", "b+c+d", "d", "a/b+c+d"},                                         // the last "+" counts
      {"a/b+", "a", "b+", "", "a/b+"},
      {"x!#$%&'*.^_`|~/y-1", "x!#$%&'*.^_`|~", "y-1", std::nullopt, "x!#$%&'*.^_`|~/y-1"},
  };
  for (const Case& c : cases) {
    auto media = parse_media_type(c.text);
    ASSERT_TRUE(media.ok()) << c.text;
    auto [type, subtype] = media_type_parts(media.value());
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(subtype, c.subtype) << c.text;
    EXPECT_EQ(media.value().suffix(), c.suffix) << c.text;
    EXPECT_EQ(media.value().essence(), c.essence) << c.text;
  }
  auto problem = parse_media_type("application/problem+json");
  EXPECT_EQ(problem.value().subtype_without_suffix(), "problem");
  EXPECT_EQ(parse_media_type("*/json").value().subtype_without_suffix(), "json");
}

// Failures before or at the "/" report bad_type, and those after it report bad_subtype. A second
// "/", a comma, a space or a non-ASCII byte in the subtype all count as bad_subtype, and anything
// wrong after the first ";" is bad_parameter.
TEST(MediaType, Rejects) {
  using enum MediaTypeError;
  const struct {
    const char* text;
    MediaTypeError error;
  } cases[] = {
      {"", bad_type},
      {"json", bad_type},
      {"/json", bad_type},
      {"/", bad_type},
      {"application/json ;charset=utf-8", bad_subtype},  // no white space before the first ";"
      {" application/json", bad_type},
      {"application/json ", bad_subtype},
      {"application /json", bad_type},
      {"app lication/json", bad_type},
      {"a/b/c", bad_subtype},
      {"appl\xC3\xAD"
       "cation/json",
       bad_type},
      {"application/j\xC3\xA1son", bad_subtype},
      {"text/plain,text/html", bad_subtype},
      {"a/b; x", bad_parameter},         // parameter without "="
      {"a/b; x=", bad_parameter},        // empty token value
      {"a/b; =1", bad_parameter},        // empty name
      {"a/b; x=1 2", bad_parameter},     // junk after a value
      {"a/b; x=a\"b", bad_parameter},    // quote inside a token
      {"a/b; x=\"open", bad_parameter},  // unterminated quoted string
      {"a/b; x=\"a\"b", bad_parameter},  // junk after a quoted string
      {"a/b; x=\"a\\", bad_parameter},   // escape at the end
      {"a/b; x=\"a\x01\"", bad_parameter},
      {"a/b; x y=1", bad_parameter},
  };
  // Each case must fail, and with exactly the listed error.
  for (const auto& c : cases) {
    const MediaTypeResult media = parse_media_type(c.text);
    ASSERT_FALSE(media.ok()) << c.text;
    EXPECT_EQ(media.error(), c.error) << c.text;
  }
}

TEST(MediaType, Parameters) {
  auto multipart = parse_media_type("Multipart/Form-Data; Boundary=AbC-123");
  ASSERT_TRUE(multipart.ok());
  // text() keeps the parameter name and value as written and lower-cases only the type and
  // subtype.
  EXPECT_EQ(multipart.value().text(), "multipart/form-data; Boundary=AbC-123");  // only type and subtype fold
  // Lookup folds the asked name's case, so "boundary" and "BOUNDARY" both find "Boundary", while
  // the value keeps its case.
  EXPECT_EQ(multipart.value().param("boundary"), "AbC-123");
  EXPECT_EQ(multipart.value().param("BOUNDARY"), "AbC-123");
  EXPECT_FALSE(multipart.value().param("charset"));

  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> value;
    std::size_t count;
  };
  // Quoted values may hold spaces, ";" and "=", and a backslash yields the next character as
  // written. Empty segments such as ";;" or a trailing ";" add no parameter, so "x=1 ; y=2;;z=3;"
  // counts 3. Equal names in different case are both counted, giving 2 in "x=1; X=2".
  const Case cases[] = {
      {"a/b; boundary=\"a b;c=d\"", "boundary", "a b;c=d", 1},
      {"a/b; x=\"q\\\"uo\\\\te\"", "x", "q\"uo\\te", 1},
      {"a/b; x=\"\"", "x", "", 1},
      {"a/b; x=\"caf\xC3\xA9\"", "x", "caf\xC3\xA9", 1},
      {"a/b;x=1 ; y=2;;z=3;", "y", "2", 3},
      {"a/b;x=1 ; y=2;;z=3;", "z", "3", 3},
      {"a/b;\tx=1\t", "x", "1", 1},
      {"a/b;", "x", std::nullopt, 0},
      {"a/b; ", "x", std::nullopt, 0},
      {"a/b; x=1; X=2", "x", "1", 2},  // the first of equal names
      // more parameters than fit inline, with an escaped value among the overflow
      {"a/b; p1=1; p2=2; p3=3; p4=4; p5=\"f\\ive\"; p6=6", "p5", "five", 6},
      {"a/b; p1=1; p2=2; p3=3; p4=4; p5=\"f\\ive\"; p6=6", "P6", "6", 6},
      {"a/b; p1=\"\\1\"; p2=\"2\"; p3=\"\\3\\\"\"", "p3", "3\"", 3},
      {"a/b; p1=\"\\1\"; p2=\"2\"; p3=\"\\3\\\"\"", "p1", "1", 3},
  };
  for (const Case& c : cases) {
    auto media = parse_media_type(c.text);
    ASSERT_TRUE(media.ok()) << c.text;
    EXPECT_EQ(media.value().param(c.name), c.value) << c.text;
    EXPECT_EQ(media.value().param_count(), c.count) << c.text;
    // Whatever parameters follow, the essence stays "a/b".
    EXPECT_EQ(media.value().essence(), "a/b") << c.text;
  }
}

TEST(MediaType, CopiesAndMovesKeepEverything) {
  const std::string long_boundary(200, 'Q');
  for (const std::string& text :
       {std::string("Text/Plain; a=1; b=\"t\\wo\"; c=3; d=4; e=\"fi\\ve\""),
        "Application/Octet-Stream+X; boundary=\"" + long_boundary + "\\\"\"; e=\"fi\\ve\"; a=1; b=2; c=3"}) {
    auto parsed = parse_media_type(text);
    ASSERT_TRUE(parsed.ok()) << text;
    // The four lines below use the copy constructor, the move constructor, copy assignment over a
    // parsed value, and move assignment over a value that already holds a parameter.
    MediaType copy = parsed.value();
    MediaType moved = std::move(parsed.value());
    MediaType assigned = parse_media_type("x/y").value();
    assigned = copy;
    MediaType move_assigned = parse_media_type("x/y; q=1").value();
    move_assigned = std::move(moved);
    for (const MediaType* m : {&copy, &assigned, &move_assigned}) {
      EXPECT_EQ(m->text().size(), text.size());
      EXPECT_EQ(m->type(), copy.type());
      EXPECT_EQ(m->suffix(), copy.suffix());
      EXPECT_EQ(m->param("e"), "five");
      EXPECT_EQ(m->param_count(), 5u);
    }
    // Moved-from values are empty; their sizes once outlived the buffer that left with the move.
    for (const MediaType* m : {&parsed.value(), &moved}) {
      EXPECT_EQ(m->text(), "");
      EXPECT_EQ(m->type(), "");
      EXPECT_EQ(m->param_count(), 0u);
      EXPECT_EQ(m->param("e"), std::nullopt);
    }
  }
  // The escaped quote at the end of the long value is unescaped, so the value is 200 Q's followed
  // by one quote character.
  auto big = parse_media_type("application/x; boundary=\"" + long_boundary + "\\\"\"");
  EXPECT_EQ(big.value().param("boundary"), long_boundary + "\"");
}

TEST(MediaType, JsonLike) {
  struct Case {
    const char* text;
    bool json;
  };
  // JSON-like means "json" or "x-json" under text or application, "jwt", "jose+jwe", or any
  // "+json" suffix under application. "+json" under text, near-misses such as "jsonl" or "json5",
  // and wildcards do not count.
  const Case cases[] = {
      {"application/json", true},
      {"Application/JSON", true},
      {"application/json; charset=utf-8", true},
      {"text/json", true},
      {"application/x-json", true},
      {"application/jwt", true},
      {"application/jose+jwe", true},
      {"application/vnd.api+json", true},
      {"application/merge-patch+json", true},
      {"application/problem+json", true},
      {"application/+json", true},
      {"text/x-json", false},
      {"text/vnd.a+json", false},
      {"application/jose", false},
      {"application/jsonl", false},
      {"application/json-patch", false},
      {"application/json5", false},
      {"application/+jso", false},
      {"application/xml", false},
      {"*/*", false},
      {"application/*", false},
      {"*/json", false},
  };
  for (const Case& c : cases) {
    auto media = parse_media_type(c.text);
    ASSERT_TRUE(media.ok()) << c.text;
    auto [type, subtype] = media_type_parts(media.value());
    EXPECT_EQ(is_json_media_type(type, subtype), c.json) << c.text;
  }
  // Parts are compared exactly: the caller passes them lower-cased, as the parser gives them.
  EXPECT_FALSE(is_json_media_type("Application", "json"));
  EXPECT_FALSE(is_json_media_type("application", "+JSON"));
}

}  // namespace
}  // namespace lumivore::http

/*
 * Tests JSON Pointer handling. resolve_pointer and resolve_pointer_mut return the addressed node
 * or nullptr. A write through the mutable result leaves a copy made beforehand unchanged. The
 * helpers that escape, unescape and join segments and parse array indexes are checked on their
 * edge cases.
 */
#include "core/json_pointer.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "testing/json_literal.h"

namespace lumivore {
namespace {

using lumivore::testing::json;

TEST(JsonPointer, Lookup) {
  JsonValue doc = json(R"({"paths":{"/pets":{"get":1}},"":{"":2},"a~b":3,"%2F":4,
                                "parameters":[10,11,12],"m/n":{"~":5}})");
  struct Case {
    const char* pointer;
    const char* found;  // compact JSON, or nullptr for nothing
  };
  // "~1" reads as "/" and "~0" as "~". Percent escapes are not decoded, so "%2F" only matches a
  // key spelled that way. An index may have no sign, no leading zero and no "-", and must fit the
  // array. A pointer must start with "/".
  const Case cases[] = {
      {"", nullptr},  // the whole document, checked below
      {"/", R"({"":2})"},
      {"//", "2"},
      {"/paths/~1pets/get", "1"},
      {"/paths/%2Fpets", nullptr},
      {"/%2F", "4"},
      {"/a~0b", "3"},
      {"/m~1n/~0", "5"},
      {"/a~2b", nullptr},
      {"/a~", nullptr},
      {"/parameters/0", "10"},
      {"/parameters/2", "12"},
      {"/parameters/3", nullptr},
      {"/parameters/00", nullptr},
      {"/parameters/+1", nullptr},
      {"/parameters/-1", nullptr},
      {"/parameters/-", nullptr},
      {"/parameters/1/x", nullptr},
      {"/parameters/18446744073709551616", nullptr},
      {"paths", nullptr},
      {"#/paths", nullptr},
  };
  for (const Case& c : cases) {
    const JsonValue* found = resolve_pointer(doc, c.pointer);
    // The empty pointer names the whole document, so the result is compared by address.
    if (std::string_view(c.pointer).empty()) {
      EXPECT_EQ(found, &doc);
    } else if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.pointer;
    } else {
      ASSERT_NE(found, nullptr) << c.pointer;
      EXPECT_EQ(write_json(*found), c.found) << c.pointer;
    }
  }
}

TEST(JsonPointer, LookupForWriting) {
  JsonValue doc = json(R"({"a":{"b~c":[1,{"d":2}]},"e":3})");
  JsonValue copy = doc;
  // "b~0c" unescapes to the key "b~c", "1" indexes the array, then "d" looks up the member.
  JsonValue* d = resolve_pointer_mut(doc, "/a/b~0c/1/d");
  ASSERT_NE(d, nullptr);
  *d = JsonValue::integer(7);
  EXPECT_EQ(write_json(doc), R"({"a":{"b~c":[1,{"d":7}]},"e":3})");
  EXPECT_EQ(write_json(copy), R"({"a":{"b~c":[1,{"d":2}]},"e":3})");  // the copy's nodes stay as they were
  EXPECT_EQ(resolve_pointer_mut(doc, ""), &doc);
  // "/e/0" indexes into a number, "a" lacks the leading slash, and "/a~" ends inside an escape.
  for (const char* missing : {"/a/x", "/a/b~0c/2", "/e/0", "a", "/a~"}) {
    EXPECT_EQ(resolve_pointer_mut(doc, missing), nullptr) << missing;
  }
}

TEST(JsonPointer, Escaping) {
  EXPECT_EQ(join_pointer("/properties", "a/b~c"), "/properties/a~1b~0c");
  EXPECT_EQ(join_pointer("", "type"), "/type");
  EXPECT_EQ(join_pointer("/allOf", std::size_t{3}), "/allOf/3");
  // Each "~" becomes "~0" and each "/" becomes "~1". The input "~1" comes out as "~01", so it is
  // not read back as a slash.
  EXPECT_EQ(escape_pointer_segment("~/~1"), "~0~1~01");
  // Segments are scanned eight bytes at a time, the last eight overlapping: an escape in the first
  // word, the middle, the overlap or the last byte, at lengths around the word's.
  const std::string_view cases[][2] = {
      {"abcdefg", "abcdefg"},
      {"abcdef/", "abcdef~1"},
      {"abcdefgh", "abcdefgh"},
      {"~bcdefgh", "~0bcdefgh"},
      {"abcdefgh/", "abcdefgh~1"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefghi~klmnop", "abcdefghi~0klmnop"},
      {"abcdefghijklmnopq/", "abcdefghijklmnopq~1"},
      {"properties.~", "properties.~0"},
      {std::string_view("\x7F\xFE\xAF.~/\x01\x00z", 9), std::string_view("\x7F\xFE\xAF.~0~1\x01\x00z", 11)},
  };
  for (const auto& [segment, escaped] : cases) EXPECT_EQ(escape_pointer_segment(segment), escaped) << segment;
  EXPECT_EQ(unescape_pointer_segment("~0~1~01"), "~/~1");
  // "~2" is no escape, so unescaping fails as a whole.
  EXPECT_EQ(unescape_pointer_segment("~2"), std::nullopt);
  EXPECT_EQ(parse_pointer_index("0"), 0u);
  EXPECT_EQ(parse_pointer_index("42"), 42u);
  // A leading zero and an empty segment are both refused as indexes.
  EXPECT_EQ(parse_pointer_index("04"), std::nullopt);
  EXPECT_EQ(parse_pointer_index(""), std::nullopt);
}

}  // namespace
}  // namespace lumivore

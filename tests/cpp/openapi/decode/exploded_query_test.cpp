// Values rebuilt from repeated, exploded and dotted query keys.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"
#include "testing/json_literal.h"
#include "openapi/decode/exploded_query.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

QueryParameters parsed(std::string_view query) {
  QueryParameters q;
  parse_query_string(q, query, false);
  return q;
}

// nest_dotted_keys over the dotted keys of `name`; "none" when there is no such key.
std::string dotted(std::string_view query_text, std::string_view name, std::string_view schema_text) {
  QueryParameters query = parsed(query_text);
  std::vector<DottedPair> pairs = find_prefixed_query_keys(query, name);
  if (pairs.empty()) return "none";
  const JsonValue schema = json(schema_text);
  return write_json(nest_dotted_keys(pairs, schema, schema));
}

TEST(ExplodedQuery, ValueLists) {
  struct Case {
    const char* query;
    const char* schema;
    const char* value;
  };
  const Case cases[] = {
      {"id=3&id=1&id=x", R"({"items":{"type":"integer"}})", R"([3,1,"x"])"},
      // Unlike split items, repeated values read integers where the items admit strings too.
      {"id=3&id=1&id=x", R"({"items":{"type":["string","integer"]}})", R"([3,1,"x"])"},
      // No "items": the empty schema ("1" would be true).
      {"id=1&id=b", "{}", R"([true,"b"])"},
      // References, a chain of them, and items that are one: read as what they name.
      {"id=12&id=ab", R"({"$ref":"#/c/Ids","c":{"Ids":{"type":"array","items":{"type":"string"}}}})", R"(["12","ab"])"},
      {"id=1&id=2", R"({"$ref":"#/c/A","c":{"A":{"$ref":"#/c/Ids"},"Ids":{"items":{"type":"integer"}}}})", "[1,2]"},
      {"id=1&id=x", R"({"items":{"$ref":"#/c/Id"},"c":{"Id":{"type":"integer"}}})", R"([1,"x"])"},
      {"id=1", R"({"$ref":"#/c/Self","c":{"Self":{"$ref":"#/c/Self"}}})", "[true]"},  // a cycle ends
  };
  for (const Case& c : cases) {
    const JsonValue schema = json(c.schema);
    EXPECT_EQ(write_json(decode_value_list(parsed(c.query).values("id"), schema, schema)), c.value) << c.schema;
  }
}

TEST(ExplodedQuery, ExplodedObjects) {
  JsonValue properties = json(R"({"role":{"type":"string"},"size":{"type":"integer"}})");
  EXPECT_EQ(write_json(collect_exploded_object(parsed("size=5&role=admin&x=1"), properties, properties)),
            R"({"role":"admin","size":5})");
  EXPECT_EQ(write_json(collect_exploded_object(parsed("size=5&size=6"), properties, properties)), R"({"size":5})");
  EXPECT_EQ(write_json(collect_exploded_object(parsed("Size=5&x=1"), properties, properties)), "{}");
  // A property that is a reference is read as what it names.
  const JsonValue root = json(R"({"properties":{"size":{"$ref":"#/c/Size"}},"c":{"Size":{"type":"string"}}})");
  EXPECT_EQ(write_json(collect_exploded_object(parsed("size=5"), *root.find("properties"), root)), R"({"size":"5"})");
}

TEST(ExplodedQuery, DottedKeys) {
  constexpr const char* kNested =
      R"({"type":"object","properties":{"size":{"type":"object","properties":{"min":{"type":"integer"}}},"a":{"type":"object"}}})";
  constexpr const char* kArray = R"({"type":"array","items":{"type":"string"}})";
  struct Case {
    const char* query;
    const char* schema;
    const char* value;
  };
  const Case cases[] = {
      {"filter.size.min=3", kNested, R"({"size":{"min":3}})"},
      // An undeclared member is coerced under the empty schema's own hints (every type, numbers
      // read).
      {"filter.x=1&filter.y=z&filter.z=12", kNested, R"({"x":true,"y":"z","z":12})"},
      // A nested key wins over a plain one.
      {"filter.a=1&filter.a.b=2", kNested, R"({"a":{"b":2}})"},
      {"filter..x=1", kNested, R"({"":true})"},
      {"filter.1=b&filter.0=a", kArray, R"(["a","b"])"},
      {"filter.x=1", kArray, "[]"},
      {"filter.-1=1&filter.=2&filter.4294967296=3", kArray, "[]"},
      {"filter.0=a&filter.7=b", kArray, R"(["a","b"])"},
      {"filter.01=a&filter.%2B1=b", kArray, R"(["a"])"},
      // A leaf schema takes the first value.
      {"filter.a=5", R"({"type":"integer"})", "5"},
      // References are read as what they name, at every level.
      {"filter.a=x", R"({"$ref":"#/definitions/o","definitions":{"o":{"type":"object"}}})", R"({"a":"x"})"},
      {"filter.size.min=3",
       R"({"type":"object","properties":{"size":{"$ref":"#/d/Size"}},
           "d":{"Size":{"type":"object","properties":{"min":{"$ref":"#/d/Min"}}},"Min":{"type":"integer"}}})",
       R"({"size":{"min":3}})"},
      // Not dotted keys of "filter".
      {"filter=1&filterx.a=2&filter.=", kNested, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(dotted(c.query, "filter", c.schema), c.value) << c.query;
}

TEST(ExplodedQuery, DeepDottedKeysStopAtTheCap) {
  // A schema nested past the cap: the descent stops and the remainder is read as a leaf there.
  std::string schema = R"({"type":"integer"})";
  std::string key = "f";
  for (std::size_t i = 0; i < kMaxDottedKeyDepth + 10; ++i) {
    schema = R"({"type":"object","properties":{"a":)" + schema + "}}";
    key += ".a";
  }
  // kMaxDottedKeyDepth object levels, then "7" read under the object schema found there: a String.
  std::string expected = "\"7\"";
  for (std::size_t i = 0; i < kMaxDottedKeyDepth; ++i) expected = R"({"a":)" + expected + "}";
  EXPECT_EQ(dotted(key + "=7", "f", schema), expected);
}

TEST(ExplodedQuery, SplitDottedKey) {
  EXPECT_EQ(split_dotted_key("a.b.c"), (std::pair<std::string_view, std::string_view>("a", "b.c")));
  EXPECT_EQ(split_dotted_key("a."), (std::pair<std::string_view, std::string_view>("a", "")));
  EXPECT_EQ(split_dotted_key(".a"), (std::pair<std::string_view, std::string_view>("", "a")));
  EXPECT_EQ(split_dotted_key("a"), (std::pair<std::string_view, std::string_view>("a", "")));
}

}  // namespace
}  // namespace lumivore::openapi

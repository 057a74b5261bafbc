/*
 * Exercises JsonValue through construction, kind accessors and byte-ordered object members where
 * the last duplicate wins. It also covers copies that share nodes and copy on write, and exact
 * numeric equality and hashing as against text-level sameness. It then checks integral-number
 * detection and the release and comparison of very deep nesting. Wrong-kind access and malformed
 * number text are expected to throw InternalStop. Most values are built with the json() literal
 * helper and checked through write_json output.
 */
#include "core/json_value.h"

#include <gtest/gtest.h>

#include "core/internal_stop.h"
#include "core/json_writer.h"
#include "testing/json_literal.h"

namespace lumivore {
namespace {

using lumivore::testing::json;

TEST(JsonValue, KindsAndAccessors) {
  EXPECT_TRUE(JsonValue().is_null());
  EXPECT_TRUE(JsonValue::boolean(true).as_bool());
  // number() keeps the given text as it is, so the trailing zero survives.
  EXPECT_EQ(JsonValue::number("1.50").number_text(), "1.50");
  EXPECT_EQ(JsonValue::integer(-42).number_text(), "-42");
  EXPECT_EQ(JsonValue::unsigned_integer(18446744073709551615ULL).number_text(), "18446744073709551615");
  EXPECT_EQ(JsonValue::from_double(0.1).number_text(), "0.1");
  // A whole double still gets a ".0" suffix in its text.
  EXPECT_EQ(JsonValue::from_double(2).number_text(), "2.0");
  // A non-finite double has no JSON number text, so it becomes null.
  EXPECT_TRUE(JsonValue::from_double(1.0 / 0.0).is_null());
  EXPECT_EQ(JsonValue::string("h\xC3\xA9").as_string(), "h\xC3\xA9");
  // Strings are byte spans, so an embedded NUL counts toward the size.
  EXPECT_EQ(JsonValue::string(std::string_view("a\0b", 3)).as_string().size(), 3u);

  JsonValue arr = JsonValue::array({JsonValue::integer(1), JsonValue::string("x")});
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[1].as_string(), "x");

  // Wrong-kind access is a broken invariant, not undefined behaviour.
  EXPECT_THROW((void)arr.as_string(), InternalStop);
  EXPECT_THROW((void)arr[2], InternalStop);
  // A leading zero is outside the JSON number grammar, so number() refuses it.
  EXPECT_THROW(JsonValue::number("01"), InternalStop);
  // Unlike as_string on the wrong kind, find on a non-object returns nullptr rather than throwing.
  EXPECT_EQ(JsonValue::string("x").find("a"), nullptr);
}

TEST(JsonValue, ObjectKeysAreByteOrderedAndLastDuplicateWins) {
  // Members come out sorted by bytes, with the empty key first and "B" before "b". The duplicate
  // "b" keeps its last value, 4, so five pairs become four members.
  JsonValue obj = JsonValue::object({{"b", JsonValue::integer(1)},
                                     {"\xC3\xA9", JsonValue::integer(2)},  // é sorts after ASCII
                                     {"B", JsonValue::integer(3)},
                                     {"b", JsonValue::integer(4)},
                                     {"", JsonValue::integer(5)}});
  std::vector<std::string> keys;
  for (const JsonMember& m : obj.members()) keys.push_back(m.key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "b", "\xC3\xA9"}));
  EXPECT_EQ(obj.find("b")->number_text(), "4");
  EXPECT_EQ(obj.find("c"), nullptr);
  // The search orders by unsigned bytes from the first one on (a signed first byte would put "é" first).
  for (const std::string& key : keys) EXPECT_NE(obj.find(key), nullptr) << key;
  // Prefixes, extensions and byte neighbours of existing keys probe the edges of the search, and
  // none may match.
  for (const char* absent : {"\xC3", "\xC3\xA9x", "\x7F", "Ba", "\xFF"}) EXPECT_EQ(obj.find(absent), nullptr) << absent;

  // The same through the reader, with an object large enough for the non-insertion sort path.
  std::string text = "{";
  // Keys go in descending order, so the reader has to sort them. The final duplicate "k5" must
  // replace the earlier number.
  for (int i = 99; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k5\":\"last\"}";
  JsonValue big = json(text);
  EXPECT_EQ(big.size(), 100u);
  EXPECT_EQ(big.find("k5")->as_string(), "last");
  // Strictly increasing keys show that the 101 pairs were both sorted and reduced to 100.
  for (std::size_t i = 1; i < big.size(); ++i) EXPECT_LT(big.members()[i - 1].key, big.members()[i].key);
}

TEST(JsonValue, CopiesShareNodesAndMutationCopiesOnWrite) {
  JsonValue doc = json(R"({"a":{"x":[1,2]},"b":[true]})");
  JsonValue copy = doc;
  // A plain copy shares the root node, which is why the use count is two.
  EXPECT_TRUE(copy.same_node(doc));
  EXPECT_EQ(doc.use_count(), 2u);

  // Mutating through find_mut unshares only the path from the root down to "x" in copy. doc's
  // written text stays as it was.
  copy.find_mut("a")->find_mut("x")->push_back(JsonValue::integer(3));
  copy.set("c", JsonValue::string("new"));
  EXPECT_EQ(write_json(doc), R"({"a":{"x":[1,2]},"b":[true]})");
  EXPECT_EQ(write_json(copy), R"({"a":{"x":[1,2,3]},"b":[true],"c":"new"})");
  // Untouched subtrees stay shared.
  EXPECT_TRUE(copy.find("b")->same_node(*doc.find("b")));

  copy.set("a", JsonValue::integer(0));
  EXPECT_TRUE(copy.erase("b"));
  EXPECT_FALSE(copy.erase("zz"));
  // set puts a missing key in its sorted place, so "0" lands before "a".
  copy.set("0", JsonValue());
  EXPECT_EQ(write_json(copy), R"({"0":null,"a":0,"c":"new"})");

  JsonValue arr = json("[1,2,3]");
  JsonValue arr2 = arr;
  // erase_element shifts later elements down, so index 0 then holds the old 2.
  arr2.erase_element(0);
  arr2.element_mut(0) = JsonValue::string("two");
  EXPECT_EQ(write_json(arr), "[1,2,3]");
  EXPECT_EQ(write_json(arr2), R"(["two",3])");

  // A private node is changed in place, growing as needed.
  JsonValue grow = JsonValue::array();
  // grow has a single owner, so each push_back changes it in place.
  for (int i = 0; i < 100; ++i) grow.push_back(JsonValue::integer(i));
  EXPECT_EQ(grow.size(), 100u);
  EXPECT_EQ(grow[99].number_text(), "99");
  JsonValue obj = JsonValue::object();
  // By bytes, "0" sorts first and "99" last among these keys, whatever the insertion order.
  // member_value_mut(0) therefore reaches the value for "0".
  for (int i = 99; i >= 0; --i) obj.set(std::to_string(i), JsonValue::integer(i));
  EXPECT_EQ(obj.members().front().key, "0");
  EXPECT_EQ(obj.members().back().key, "99");
  EXPECT_EQ(obj.member_value_mut(0).number_text(), "0");
}

TEST(JsonValue, EqualityComparesNumbersByExactValue) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Numbers compare by exact value, so spelling, exponent form and the sign of zero do not matter.
  // Any digit difference does matter, however far out it lies. Objects ignore member order; arrays
  // do not.
  const Case cases[] = {
      {"1", "1.0", true},
      {"1", "1e0", true},
      {"100", "1e2", true},
      {"0.1", "1e-1", true},
      {"-0", "0", true},
      {"0.0", "-0e5", true},
      {"10", "1.0e1", true},
      {"1", "1.0000000000000000000001", false},
      {"123456789012345678901234567890", "123456789012345678901234567891", false},
      {"123456789012345678901234567890", "1.2345678901234567890123456789e29", true},
      {"9007199254740993", "9007199254740992", false},  // equal as doubles, not as numbers
      {"[1,{\"a\":2.0}]", "[1.0,{\"a\":2}]", true},
      {"[1,2]", "[2,1]", false},
      {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", true},
      {"{\"a\":1}", "{\"a\":1,\"b\":2}", false},
      {"\"1\"", "1", false},
      {"true", "1", false},
      {"null", "null", true},
      {"[]", "{}", false},
  };
  for (const Case& c : cases) {
    JsonValue a = json(c.a);
    JsonValue b = json(c.b);
    EXPECT_EQ(json_equal(a, b), c.equal) << c.a << " vs " << c.b;
    // Equal values must hash alike. Unequal ones may still collide, so only the equal rows check
    // hashes.
    if (c.equal) {
      EXPECT_EQ(json_hash(a), json_hash(b)) << c.a << " vs " << c.b;
    }
  }
}

TEST(JsonValue, SameTextComparesNumbersByTheirTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Numbers here compare by their exact texts, so "1" and "1.0", or "0" and "-0", differ. Objects
  // with members given in another order are still the same.
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"0", "0e0", false},
      {"0", "-0", false},
      {"{\"a\":[{\"b\":{\"c\":0}}]}", "{\"a\":[{\"b\":{\"c\":0}}]}", true},
      {"{\"a\":[{\"b\":{\"c\":0}}]}", "{\"a\":[{\"b\":{\"c\":0.0}}]}", false},
      {"{\"a\":1,\"b\":\"x\"}", "{\"b\":\"x\",\"a\":1}", true},
      {"[1,2]", "[1,2,3]", false},
      {"\"1\"", "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_same_text(json(c.a), json(c.b)), c.same) << c.a << " vs " << c.b;
  }
}

TEST(JsonValue, IntegralNumbers) {
  for (const char* t :
       {"1", "0", "-7", "10", "123456789012345678901234567890", "1.0", "1e2", "-0", "1.5e1", "0.0", "1e400"}) {
    EXPECT_TRUE(json(t).is_integral_number()) << t;
  }
  // "25e-1" is 2.5, so it is not integral.
  for (const char* t : {"1.5", "1e-1", "25e-1", "0.000001"}) EXPECT_FALSE(json(t).is_integral_number()) << t;
  // A string holding digits is not a number at all.
  EXPECT_FALSE(JsonValue::string("1").is_integral_number());
}

TEST(JsonValue, DeepValuesAreReleasedAndComparedWithoutRecursion) {
  // A million nested arrays make copying, comparing, hashing, writing and releasing all walk the
  // whole chain.
  constexpr int kDepth = 1'000'000;
  JsonValue deep = JsonValue::array();
  for (int i = 0; i < kDepth; ++i) {
    JsonValue outer = JsonValue::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  JsonValue copy = deep;
  EXPECT_TRUE(json_equal(deep, copy));
  // A distinct but equal chain: equality walks it all without recursion.
  JsonValue other = JsonValue::array();
  for (int i = 0; i < kDepth; ++i) {
    JsonValue outer = JsonValue::array();
    outer.push_back(std::move(other));
    other = std::move(outer);
  }
  EXPECT_TRUE(json_equal(deep, other));
  EXPECT_EQ(json_hash(deep), json_hash(other));
  // Each of the kDepth wrapping levels writes "[" and "]", and the innermost empty array adds one
  // more pair, giving 2 * (kDepth + 1) bytes.
  EXPECT_EQ(write_json(other).size(), 2u * (kDepth + 1));
  // deep and copy share one chain, which is released only once both have been reset.
  deep = JsonValue();
  copy = JsonValue();
  other = JsonValue();  // would overflow the stack if release recursed
}

}  // namespace
}  // namespace lumivore

/*
 * Checks the JSON writer's string escaping and its compact and pretty layouts of a parsed value.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include "testing/json_literal.h"

namespace lumivore {
namespace {

using lumivore::testing::json;

TEST(JsonWriter, StringEscapes) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  std::string out;
  append_json_string(out, all_controls);
  EXPECT_EQ(out,
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
            "\\u001e\\u001f\"");
  // Among the other bytes only the quote and backslash are escaped. Slash, 0x7f and multi-byte
  // sequences pass through unchanged.
  EXPECT_EQ(write_json(JsonValue::string("a\"b\\c/d\x7f\xC3\xA9\xE2\x9C\x85")),
            "\"a\\\"b\\\\c/d\x7f\xC3\xA9\xE2\x9C\x85\"");
}

TEST(JsonWriter, CompactAndPretty) {
  JsonValue v = json(R"({"b":[1,{"c":[]},{}],"a":"x","k\n":1.50})");
  // Members come out in key order, and numbers keep their source text, such as "1.50".
  EXPECT_EQ(write_json(v), R"({"a":"x","b":[1,{"c":[]},{}],"k\n":1.50})");
  // Pretty output indents two spaces per level, while empty arrays and objects stay on one line.
  EXPECT_EQ(write_json_pretty(v),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"k\\n\": 1.50\n"
            "}");
  EXPECT_EQ(write_json_pretty(JsonValue::integer(3)), "3");
  EXPECT_EQ(write_json_pretty(JsonValue::array()), "[]");
}

}  // namespace
}  // namespace lumivore

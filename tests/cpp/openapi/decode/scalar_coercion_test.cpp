// Scalar coercion and candidate lists of parameter texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_writer.h"
#include "openapi/decode/scalar_coercion.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

// The candidates as one JSON array text.
std::string candidates_text(const CandidateList& list) {
  // Copies the candidates in their order into one JSON array text, so the order of readings is
  // part of each comparison.
  std::vector<JsonValue> values(list.values().begin(), list.values().end());
  return write_json(JsonValue::array(std::move(values)));
}

// Query value, not exploded, form style, hints from the schema.
std::string query_candidates(std::string_view text, std::string_view schema_text) {
  JsonValue schema = json(schema_text);
  CandidateList list;
  // parameter_hints takes the schema's hints plus explode=false and the form style;
  // decode_query_value fills `list` with every reading the schema's types allow.
  decode_query_value(text, parameter_hints(hints_for_schema(schema), false, StyleCode::form), schema, list);
  return candidates_text(list);
}

// coerce_value yields a single value rather than a list; CoerceTakesTheFirstReading shows it is
// the first candidate.
std::string coerced(std::string_view text, std::string_view schema_text) {
  JsonValue schema = json(schema_text);
  return write_json(coerce_value(text, parameter_hints(hints_for_schema(schema), false, StyleCode::form), schema));
}

TEST(ScalarCoercion, CandidateLists) {
  struct Case {
    const char* text;
    const char* schema;
    const char* candidates;
  };
  // Readings come in a fixed order: boolean, integer, number, string, array, object. Under {}, for
  // example, "1" gives true, 1, 1.0, "1", [true] and {}. A text that no admitted type reads falls
  // back to one String.
  const Case cases[] = {
      // Booleans: the six words in any letter case, "1" and "0" exactly.
      {"TRUE", R"({"type":"boolean"})", "[true]"},
      {"Yes", R"({"type":"boolean"})", "[true]"},
      {"oN", R"({"type":"boolean"})", "[true]"},
      {"OFF", R"({"type":"boolean"})", "[false]"},
      {"No", R"({"type":"boolean"})", "[false]"},
      {"2", R"({"type":"boolean"})", R"(["2"])"},
      {"y", R"({"type":"boolean"})", R"(["y"])"},
      {"t", R"({"type":"boolean"})", R"(["t"])"},
      {"1", R"({"type":["boolean","integer"]})", "[true,1]"},
      // Every type admitted: each reading; the array item under {} is never a number, the object
      // reading drops the lone name.
      {"1", "{}", R"([true,1,1.0,"1",[true],{}])"},
      {"5", R"({"type":["integer","number"]})", "[5,5.0]"},
      {"5", R"({"type":"number"})", "[5.0]"},
      // Integer texts.
      {"0", R"({"type":"integer"})", "[0]"},
      {"05", R"({"type":"integer"})", "[5]"},
      {"+5", R"({"type":"integer"})", "[5]"},
      {"0.5", R"({"type":"number"})", "[0.5]"},
      {"00", R"({"type":["integer","number"]})", R"(["00"])"},
      {"007", R"({"type":["integer","number"]})", R"(["007"])"},
      {"00.5", R"({"type":["integer","number"]})", R"(["00.5"])"},
      {"-0", R"({"type":"integer"})", "[0]"},
      {"-00", R"({"type":"integer"})", "[0]"},
      {"-007", R"({"type":"integer"})", "[-7]"},
      {"+00", R"({"type":"integer"})", "[0]"},
      {"-0.0", R"({"type":"number"})", "[-0.0]"},
      {"-9223372036854775808", R"({"type":"integer"})", "[-9223372036854775808]"},
      {"-9223372036854775809", R"({"type":"integer"})", R"(["-9223372036854775809"])"},
      {"18446744073709551615", R"({"type":"integer"})", "[18446744073709551615]"},
      {"18446744073709551616", R"({"type":"integer"})", R"(["18446744073709551616"])"},
      {"18446744073709551616", R"({"type":["integer","number"]})", "[1.8446744073709552e19]"},
      {"+", R"({"type":"integer"})", R"(["+"])"},
      {"-", R"({"type":"integer"})", R"(["-"])"},
      {" 5", R"({"type":["integer","number"]})", R"([" 5"])"},
      {"5 ", R"({"type":["integer","number"]})", R"(["5 "])"},
      // Floating-point texts: positional between 1e-5 and 1e16, exponent form outside.
      {"12.34", R"({"type":"number"})", "[12.34]"},
      {"1e15", R"({"type":"number"})", "[1000000000000000.0]"},
      {"1e16", R"({"type":"number"})", "[1e16]"},
      {"0.00001", R"({"type":"number"})", "[0.00001]"},
      {"15e-8", R"({"type":"number"})", "[1.5e-7]"},
      {"1e400", R"({"type":"number"})", "[null]"},
      {"inf", R"({"type":"number"})", "[null]"},
      {"NaN", R"({"type":"number"})", "[null]"},
      {"1e400", R"({"type":["number","string"]})", R"([null,"1e400"])"},
      // Numeric-looking strings are never numbers when strings are admitted.
      {"123", R"({"type":["string","integer"],"pattern":"^\\d+$"})", R"(["123"])"},
      {"123", R"({"type":["string","integer"]})", R"([123,"123"])"},
      // The empty text.
      {"", R"({"type":"integer"})", R"([""])"},
      {"", R"({"type":["integer","string"]})", R"([""])"},
      // Null.
      {"null", R"({"type":["null","string"]})", R"([null,"null"])"},
      {"NULL", R"({"type":"null"})", "[null]"},
      {"nul", R"({"type":"null"})", R"(["nul"])"},
      // No type admitted at all: one String.
      {"5", R"({"type":[]})", R"(["5"])"},
      // Not string-typed and nothing fits: a String for the validator to judge.
      {"abc", R"({"type":["integer","boolean"]})", R"(["abc"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query_candidates(c.text, c.schema), c.candidates) << c.text << " under " << c.schema;
  }
}

TEST(ScalarCoercion, CoerceTakesTheFirstReading) {
  // "1" reads as true before 1 because the boolean reading comes first.
  EXPECT_EQ(coerced("1", R"({"type":["boolean","integer"]})"), "true");
  EXPECT_EQ(coerced("5", R"({"type":["integer","number"]})"), "5");
  EXPECT_EQ(coerced("x", R"({"type":["integer","number"]})"), R"("x")");
  // Not exploded, form style: the array text is split at commas and each item is read as an
  // integer.
  EXPECT_EQ(coerced("1,2", R"({"type":"array","items":{"type":"integer"}})"), "[1,2]");
  // The number reading of "inf" comes first and is null, as in the candidate case for "1e400"
  // under number and string.
  EXPECT_EQ(coerced("inf", R"({"type":["number","string"]})"), "null");
}

TEST(ScalarCoercion, AtMostOneCandidateForOneType) {
  // Under a single type, no types, or an untyped array, each text yields exactly one candidate,
  // even one that does not fit that type.
  for (const char* schema :
       {R"({"type":"integer"})", R"({"type":"string"})", R"({"type":[]})", R"({"type":"array"})"}) {
    for (const char* text : {"1", "true", "null", "", "a,b", "1.5"}) {
      JsonValue s = json(schema);
      // A fresh list per pair, so the size counts only this decode's candidates.
      CandidateList list;
      decode_query_value(text, parameter_hints(hints_for_schema(s), false, StyleCode::form), s, list);
      EXPECT_EQ(list.size(), 1u) << text << " under " << schema;
    }
  }
}

TEST(ScalarCoercion, SwaggerRowsGiveTwoEqualArraysForArrayAndObject) {
  // Both admitted types accept the split row: the array and object readings each come out as the
  // same integer array.
  JsonValue schema = json(R"({"type":["array","object"],"items":{"type":"integer"}})");
  CandidateList list;
  // The pipes style splits "1|2" at "|"; below, the ssv style splits "1 2" at a space for the form
  // variant.
  decode_swagger2_value("1|2", parameter_hints(hints_for_schema(schema), true, StyleCode::pipes), schema, list);
  EXPECT_EQ(candidates_text(list), "[[1,2],[1,2]]");
  // The same list is passed again; the expected text of two items shows the earlier candidates
  // were removed, not appended to.
  decode_swagger2_value_for_form("1 2", parameter_hints(hints_for_schema(schema), true, StyleCode::ssv), schema, list);
  EXPECT_EQ(candidates_text(list), "[[1,2],[1,2]]");  // the list was cleared first
}

TEST(ScalarCoercion, HeaderAndCookieRows) {
  const JsonValue array = json(R"({"type":"array","items":{"type":"integer"}})");
  const JsonValue object = json(R"({"type":"object"})");
  const DecodingHints exploded = parameter_hints(hints_for_schema(array), true, StyleCode::form);
  const DecodingHints plain = parameter_hints(hints_for_schema(array), false, StyleCode::form);
  // Header arrays split at "," whatever explode says; objects by explode.
  EXPECT_EQ(write_json(coerce_value_for_header("1,2", exploded, array)), "[1,2]");
  EXPECT_EQ(write_json(coerce_value_for_header("1,2", plain, array)), "[1,2]");
  // With the second hint field true, "a=1,b" is read as name=value items and the "b" item without
  // "=" is dropped; with it false, as on the next call, items alternate name and value, so
  // "a,1,b,2" gives two members.
  EXPECT_EQ(write_json(coerce_value_for_header("a=1,b", {false, true, {}, hints_for_schema(object).types}, object)),
            R"({"a":"1"})");
  EXPECT_EQ(write_json(coerce_value_for_header("a,1,b,2", {false, false, {}, hints_for_schema(object).types}, object)),
            R"({"a":"1","b":"2"})");
  // Cookies: exploded values stay Strings.
  EXPECT_EQ(write_json(coerce_value_for_cookie("1,2", exploded, array)), R"("1,2")");
  EXPECT_EQ(write_json(coerce_value_for_cookie("1,2", plain, array)), "[1,2]");
  EXPECT_EQ(write_json(coerce_value_for_cookie("a,1", {false, false, {}, hints_for_schema(object).types}, object)),
            R"({"a":"1"})");
}

TEST(ScalarCoercion, HintsForSchema) {
  EXPECT_EQ(hints_for_schema(json(R"({"type":"integer"})")),
            (DecodingHints{false, true, StyleCode::form, {JsonTypeSet::kInteger}}));
  // A type name the hints do not recognise gives the same hints as catch_all().
  EXPECT_EQ(hints_for_schema(json(R"({"type":"strin"})")), DecodingHints::catch_all());
  // A string enum whose members are digit texts sets numeric_string.
  EXPECT_TRUE(hints_for_schema(json(R"({"type":"string","enum":["1","2"]})")).numeric_string);
}

}  // namespace
}  // namespace lumivore::openapi

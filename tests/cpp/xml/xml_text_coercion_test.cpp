// Character helpers (references, white space, UTF-8) and the typed reading of XML texts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/json_type_set.h"
#include "core/json_writer.h"
#include "core/utf8.h"
#include "xml/xml_coercion.h"
#include "xml/xml_hints.h"
#include "xml/xml_text.h"

namespace lumivore::xml {
namespace {

// resolve_reference takes the text between "&" and ";" and returns its character, or nullopt when
// refused. Leading zeros in a decimal reference are accepted, but an upper-case "X", missing
// digits, a surrogate or a code past U+10FFFF are refused.
TEST(XmlText, References) {
  // name is the reference without its "&" and ";", and c is the expected character, with nullopt
  // meaning the reference must be refused.
  struct Case {
    const char* name;
    std::optional<char32_t> c;
  };
  const Case cases[] = {
      {"lt", U'<'},
      {"gt", U'>'},
      {"amp", U'&'},
      {"apos", U'\''},
      {"quot", U'"'},
      {"#65", U'A'},
      {"#x41", U'A'},
      {"#x1F600", U'\U0001F600'},
      {"#0000065", U'A'},
      {"#x10FFFF", U'\U0010FFFF'},
      {"#0", U'\0'},
      {"nbsp", std::nullopt},
      {"AMP", std::nullopt},  // only the five predefined names
      {"#X41", std::nullopt},
      {"#x", std::nullopt},
      {"#", std::nullopt},
      {"#1a", std::nullopt},
      {"#xD800", std::nullopt},
      {"#x110000", std::nullopt},                  // no Unicode scalar value
      {"#99999999999999999999999", std::nullopt},  // no overflow into a small code
  };
  // The name is streamed into each failure so the failing case shows in the test output.
  for (const Case& c : cases) EXPECT_EQ(resolve_reference(c.name), c.c) << c.name;
}

// Attribute values resolve references as element text does; any "&" that starts no reference that
// stands for a character makes the value fail.
TEST(XmlText, AttributeValues) {
  // raw is the attribute text as written in the document; a nullopt value means
  // append_attribute_value must return false.
  struct Case {
    const char* raw;
    std::optional<const char*> value;
  };
  const Case cases[] = {
      {"1 &amp; 2", "1 & 2"},
      {"&quot;hi&quot; &#x3C;&#62;", "\"hi\" <>"},
      {"", ""},
      {"AT&T", std::nullopt},
      {"&nbsp;", std::nullopt},
      {"x &amp", std::nullopt},
      {"&&amp;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&;", std::nullopt},
  };
  // A fresh out per case keeps one case's text from leaking into the next; out is compared only
  // when the call succeeds.
  for (const Case& c : cases) {
    std::string out;
    const bool ok = append_attribute_value(out, c.raw);
    EXPECT_EQ(ok, c.value.has_value()) << c.raw;
    if (ok) {
      EXPECT_EQ(out, *c.value) << c.raw;
    }
  }
}

// classify_text counts multi-byte Unicode spaces as white space as well as ASCII ones, gives
// has_content for any other character, and reports invalid UTF-8 even after content has been seen.
TEST(XmlText, ClassifyAndValidate) {
  EXPECT_EQ(classify_text(""), TextClass::white_space_only);
  EXPECT_EQ(classify_text(" \t\r\n"), TextClass::white_space_only);
  EXPECT_EQ(classify_text("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), TextClass::white_space_only);  // NBSP, ideographic, LS
  EXPECT_EQ(classify_text("  x "), TextClass::has_content);
  EXPECT_EQ(classify_text(" \xC3\xA9"), TextClass::has_content);
  EXPECT_EQ(classify_text(" x \xFF"), TextClass::invalid_utf8);   // past the first character too
  // An overlong form of a space is invalid UTF-8, not white space.
  EXPECT_EQ(classify_text("\xC0\xA0"), TextClass::invalid_utf8);  // overlong space
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));                    // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));                // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abcdefgh\xE2\x82"));                // cut short after an ASCII block
  // A valid four-byte sequence between two runs of eight ASCII bytes must pass, as the cut-short
  // case above must fail.
  EXPECT_TRUE(is_valid_utf8("abcdefgh\xF0\x9F\x98\x80ijklmnop"));
  // local_name drops only the text up to the first colon, so "a:b:c" keeps "b:c", and a name with
  // no colon comes back unchanged.
  EXPECT_EQ(local_name("ns:Pet"), "Pet");
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name("Pet"), "Pet");
}

// Integers accept leading zeros and exactly the int64 range, so one past INT64_MAX fails. Floats
// need digits on one side of the point only, overflow to a signed infinity, underflow to zero, and
// accept signed NaN and Infinity words. Any space, hex form, double sign, partial word or
// incomplete exponent fails.
TEST(XmlCoercion, Literals) {
  EXPECT_EQ(read_xml_integer("007"), 7);
  EXPECT_EQ(read_xml_integer("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(read_xml_integer("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(read_xml_integer("9223372036854775808"), std::nullopt);
  EXPECT_EQ(read_xml_integer("000000000000000000000000000001"), 1);
  EXPECT_EQ(read_xml_integer("+"), std::nullopt);
  EXPECT_EQ(read_xml_integer("1 "), std::nullopt);
  EXPECT_EQ(read_float_literal("5."), 5.0);
  EXPECT_EQ(read_float_literal(".5"), 0.5);
  EXPECT_EQ(read_float_literal("+1e3"), 1000.0);
  EXPECT_EQ(read_float_literal("1e400"), INFINITY);
  EXPECT_EQ(read_float_literal("-1e400"), -INFINITY);
  EXPECT_EQ(read_float_literal("0.000001e-400"), 0.0);
  EXPECT_EQ(read_float_literal("1000e-310").has_value(), true);  // subnormal range, not zero
  EXPECT_TRUE(std::isnan(*read_float_literal("-NaN")));
  EXPECT_EQ(read_float_literal("Infinity"), INFINITY);
  for (const char* bad : {"", ".", "e5", "1e", "1e+", "1.5.", "0x10", " 1", "1 ", "in", "nan1", "--1"}) {
    EXPECT_EQ(read_float_literal(bad), std::nullopt) << bad;
  }
}

// coerce_value_for_xml reads text by a JsonTypeSet bit mask, where 0 means guessing. Untyped,
// booleans match in any case, integers past int64 become floats, and NaN, inf, 1e400, padded text
// and "null" stay strings. When typed, kString beats kInteger ("42" stays a string), but kNull
// beats kString for "null". kBoolean takes 1 and 0, yet with kInteger "2" is 2. kNumber alone
// writes 5.0, and array and object places keep scalar text as a string.
TEST(XmlCoercion, ByTypes) {
  constexpr std::uint8_t kNull = JsonTypeSet::kNull, kBoolean = JsonTypeSet::kBoolean, kInteger = JsonTypeSet::kInteger,
                         kNumber = JsonTypeSet::kNumber, kString = JsonTypeSet::kString, kArray = JsonTypeSet::kArray,
                         kObject = JsonTypeSet::kObject;
  // types is the mask passed to coerce_value_for_xml, and json is the compact text write_json must
  // produce.
  struct Case {
    const char* text;
    std::uint8_t types;
    const char* json;
  };
  const Case cases[] = {
      // Without types.
      {"true", 0, "true"},
      {"FALSE", 0, "false"},
      {"1", 0, "1"},
      {"007", 0, "7"},
      {"-0", 0, "0"},
      {"+5", 0, "5"},
      {"1.50", 0, "1.5"},
      {"1e3", 0, "1000.0"},
      {"1e16", 0, "1e16"},
      {"1e15", 0, "1000000000000000.0"},
      {"0.00001", 0, "0.00001"},
      {"1.5e-7", 0, "1.5e-7"},
      {"-0.0", 0, "-0.0"},
      {"18446744073709551615", 0, "1.8446744073709552e19"},
      {"NaN", 0, "\"NaN\""},
      {"inf", 0, "\"inf\""},
      {"1e400", 0, "\"1e400\""},
      {" 5", 0, "\" 5\""},
      {"yes", 0, "\"yes\""},
      {"null", 0, "\"null\""},
      {"", 0, "\"\""},
      // With types.
      {"null", kNull | kString, "null"},
      {"NULL", kNull, "null"},
      {"null", kString, "\"null\""},
      {"1", kBoolean, "true"},
      {"0", kBoolean | kInteger, "false"},
      {"TRUE", kBoolean, "true"},
      {"yes", kBoolean, "\"yes\""},
      {"2", kBoolean | kInteger, "2"},
      {"42", kInteger, "42"},
      {"007", kInteger, "7"},
      {"42", kInteger | kString, "\"42\""},
      {"1.5", kInteger, "\"1.5\""},
      {"5", kNumber, "5.0"},
      {"5", kInteger | kNumber, "5"},
      {"1e3", kNumber, "1000.0"},
      {"NaN", kNumber, "\"NaN\""},
      {"1e400", kNumber, "\"1e400\""},
      {" 42", kInteger, "\" 42\""},
      {"true", kString, "\"true\""},
      {"5", kArray, "\"5\""},
      {"5", kObject, "\"5\""},
  };
  for (const Case& c : cases) {
    // The mask is printed through int because a uint8_t would stream as a character.
    EXPECT_EQ(write_json(coerce_value_for_xml(c.text, c.types)), c.json) << c.text << " types " << int(c.types);
  }
}

}  // namespace
}  // namespace lumivore::xml

/*
 * Checks escape_html_text and escape_html_attribute against one table: both escape "<", ">" and
 * "&", only the attribute form escapes double quotes, only the text form turns a UTF-8 no-break
 * space into "&nbsp;", and both replace NUL bytes with U+FFFD.
 */
#include "reports/html/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivore::openapi {
namespace {

using namespace reports;

using namespace std::string_view_literals;

struct Case {
  std::string_view input;
  const char* text;       // escape_html_text
  const char* attribute;  // escape_html_attribute
};

TEST(HtmlEscape, TextAndAttributeTables) {
  // input is a string_view so the row built with the sv suffix keeps its embedded NUL bytes, which
  // a plain C string would end at.
  const Case cases[] = {
      {"", "", ""},
      {"plain words", "plain words", "plain words"},
      {"a<b & c>d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d"},
      {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's", "it's"},
      {"a\u00a0b", "a&nbsp;b", "a\u00a0b"},
      {"\u00e9t\u00e9 \U0001F600", "\u00e9t\u00e9 \U0001F600", "\u00e9t\u00e9 \U0001F600"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"<<>>", "&lt;&lt;&gt;&gt;", "&lt;&lt;&gt;&gt;"},
      // a lone 0xC2 or 0xA0 byte is not the no-break space
      {"\xC2"
       "x\xA0",
       "\xC2"
       "x\xA0",
       "\xC2"
       "x\xA0"},
      {"\u00a0", "&nbsp;", "\u00a0"},
      {"end&", "end&amp;", "end&amp;"},
      {"a\0b\0"sv, "a\uFFFDb\uFFFD", "a\uFFFDb\uFFFD"},
  };
  for (const Case& c : cases) {
    // Escaping into a string that already holds "<p>" checks that the text form appends to its
    // output rather than replacing it.
    std::string text = "<p>";
    escape_html_text(c.input, text);
    EXPECT_EQ(text, std::string("<p>") + c.text) << c.text;
    std::string attribute;
    escape_html_attribute(c.input, attribute);
    EXPECT_EQ(attribute, c.attribute) << c.text;
  }
}

}  // namespace
}  // namespace lumivore::openapi

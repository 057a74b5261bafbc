#include "reports/visible_text.h"

#include <gtest/gtest.h>

namespace lumivore::openapi {
namespace {

using namespace reports;

TEST(VisibleText, ControlCharactersBidiControlsAndBrokenBytesBecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/pets/{id}", "/pets/{id}"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\nline\x7f", "tab\\x09here\\x0aline\\x7f"},
      {"csi \xc2\x9b"
       "2J",
       "csi \\x9b2J"},                                                                     // C1 as UTF-8
      {"\xc3\xa9\xe6\x97\xa5 \xf0\x9f\x98\x80", "\xc3\xa9\xe6\x97\xa5 \xf0\x9f\x98\x80"},  // printable stays
      {"bad \xff byte \xc3", "bad \\xff byte \\xc3"},
      // A literal backslash is doubled, so the four characters \x1b never read like ESC.
      {"/a\\x1b", "/a\\\\x1b"},
      {"/a\x1b", "/a\\x1b"},
      {"\\", "\\\\"},
      // Embeddings, overrides and isolates would reorder the line: "\u" and four digits.
      {"/\u202a\u202b\u202c\u202d\u202e/\u2066\u2067\u2068\u2069/",
       "/\\u202a\\u202b\\u202c\\u202d\\u202e/\\u2066\\u2067\\u2068\\u2069/"},
      {"/\u2029\u202f\u2065\u206a\u200f", "/\u2029\u202f\u2065\u206a\u200f"},  // their neighbours stay
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(visible_text(text), shown);
}

}  // namespace
}  // namespace lumivore::openapi

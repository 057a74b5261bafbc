#include "reports/visible_text.h"

#include <gtest/gtest.h>

namespace lumivore::openapi {
namespace {

TEST(VisibleText, ControlCharactersAndBrokenBytesBecomeEscapes) {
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
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(visible_text(text), shown);
}

}  // namespace
}  // namespace lumivore::openapi

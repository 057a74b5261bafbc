// UTF-8 checking and repair by the decoder's maximal-subpart rule.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/utf8_repair.h"

namespace lumivore::url {
namespace {

TEST(Utf8Repair, ValidityAndLossyForms) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: two bad lead bytes
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"a\xE2\x82", false, "a\xEF\xBF\xBD"},  // truncated: one maximal subpart
      {"\xE2\x82x", false, "\xEF\xBF\xBDx"},
      {"\xFF", false, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    std::string lossy;
    append_utf8_lossy(lossy, c.bytes);
    EXPECT_EQ(lossy, c.lossy) << testing::PrintToString(std::string(c.bytes));
    std::string repaired(c.bytes);
    repair_utf8(repaired);
    EXPECT_EQ(repaired, c.lossy);
  }
}

}  // namespace
}  // namespace lumivore::url

// UTF-8 checking, decoding and repair by the decoder's maximal-subpart rule; code point counts and
// Unicode white space.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace lumivore {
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

TEST(Utf8, DecodeAndFindInvalid) {
  struct Case {
    std::string_view bytes;
    std::vector<char32_t> code_points;  // decoded up to the first fault
    std::optional<std::size_t> invalid_at;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', 0xE9, 0x20AC, 0x1F600}, std::nullopt},
      {"ab\xC0\xAF", {U'a', U'b'}, 2},                                                           // overlong
      {"\xED\xA0\x80", {}, 0},                                                                   // a surrogate
      {"x\xF4\x90\x80\x80", {U'x'}, 1},                                                          // past U+10FFFF
      {"0123456789\xE2\x82", {U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9'}, 10},  // cut short
  };
  for (const Case& c : cases) {
    std::vector<char32_t> decoded;
    std::size_t pos = 0;
    for (char32_t cp; decode_utf8(c.bytes, pos, cp);) decoded.push_back(cp);
    EXPECT_EQ(decoded, c.code_points) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(find_invalid_utf8(c.bytes), c.invalid_at) << testing::PrintToString(std::string(c.bytes));
    if (c.invalid_at) {
      EXPECT_EQ(pos, *c.invalid_at);  // a failed step leaves the position where it was
    }
  }
}

TEST(Utf8, AppendRoundTripsEveryLength) {
  for (char32_t c : {U'A', char32_t{0x7FF}, char32_t{0xFFFD}, char32_t{0x10FFFF}}) {
    std::string text;
    append_utf8(text, c);
    std::size_t pos = 0;
    char32_t back = 0;
    ASSERT_TRUE(decode_utf8(text, pos, back));
    EXPECT_EQ(back, c);
    EXPECT_EQ(pos, text.size());
  }
}

TEST(Utf8, CodePointCounts) {
  EXPECT_EQ(count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(count_code_points("\xFF\x80"), 1u);  // a stray lead byte counts, a stray continuation byte does not
  EXPECT_EQ(take_code_points("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(take_code_points("ab", 5), "ab");
  EXPECT_EQ(take_code_points("\xF0\x9F", 1), "\xF0\x9F");  // a cut sequence ends with the text
}

TEST(Utf8, TrimUnicodeWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8\xC2\x85", "x y"},      // NBSP, ideographic space, LS, NEL
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space has no White_Space
      {" \xFF ", "\xFF"},                                          // invalid bytes stop the trim and stay
      {"\xE2\x80 ", "\xE2\x80"},                                   // a cut sequence is never taken apart
      {"x\x80\xC2\xA0", "x\x80"},                                  // a stray continuation before trailing space
      {"\xC2\xA0", ""},
      {"text/plain", "text/plain"},  // printable ASCII at both ends: nothing to trim
      {"x \t", "x"},                 // printable at one end only
      {"\n~", "~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace lumivore

/*
 * Exercises parse_header_block, which reads CR LF terminated "name: value" lines from the start of
 * a text into a caller-given span of HeaderField and stops at the first blank line. Each result
 * carries a status, the bytes consumed through that blank line and the number of fields written.
 * The cases tell complete blocks from ones that merely end early, ones with a byte or line that
 * can never be valid, and ones with more fields than the span holds.
 */
#include "multipart/header_block.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace lumivore::multipart {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(HeaderBlock, ReadsFieldsUpToTheBlankLine) {
  struct Case {
    std::string text;
    Fields fields;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"\r\n", {}, 2},
      {"A: 1\r\n\r\n", {{"A", "1"}}, 8},
      {"A:1\r\nb-C: two words \t\r\n\r\n", {{"A", "1"}, {"b-C", "two words"}}, 25},
      {"A:\r\n\r\n", {{"A", ""}}, 6},
      {"A: \t \r\n\r\n", {{"A", ""}}, 9},
      {"X: a\tb\r\n\r\n", {{"X", "a\tb"}}, 10},
      {"X: caf\xC3\xA9 \xFF\r\n\r\n", {{"X", "caf\xC3\xA9 \xFF"}}, 14},  // bytes >= 0x80 are obs-text
      {"!#$%&'*+-.^_`|~09az: v\r\n\r\n", {{"!#$%&'*+-.^_`|~09az", "v"}}, 26},
      {"A: 1\r\n\r\nB: 2\r\n\r\n", {{"A", "1"}}, 8},  // stops at the first blank line
      {"\r\nA: 1\r\n\r\n", {}, 2},
  };
  for (const Case& c : cases) {
    std::array<HeaderField, 32> out;
    const HeaderBlockResult r = parse_header_block(c.text, out);
    ASSERT_EQ(r.status, HeaderBlockStatus::complete) << c.text;
    EXPECT_EQ(r.consumed, c.consumed) << c.text;
    Fields got;
    // Only the first header_count entries of out are filled.
    for (std::size_t i = 0; i < r.header_count; ++i) got.emplace_back(out[i].name, out[i].value);
    EXPECT_EQ(got, c.fields) << c.text;
  }
}

TEST(HeaderBlock, TellsMalformedFromIncomplete) {
  struct Case {
    std::string text;
    HeaderBlockStatus status;
  };
  // A text that ends before its blank line, even right after a CR, is incomplete and could still
  // grow; one holding a byte or line shape that no further text could make valid is malformed.
  const Case cases[] = {
      {"", HeaderBlockStatus::incomplete},
      {"\r", HeaderBlockStatus::incomplete},
      {"A", HeaderBlockStatus::incomplete},
      {"A: 1", HeaderBlockStatus::incomplete},
      {"A: 1\r", HeaderBlockStatus::incomplete},
      {"A: 1\r\n", HeaderBlockStatus::incomplete},
      {"A: 1\r\nB: 2\r\n\r", HeaderBlockStatus::incomplete},
      {"A\r\n\r\n", HeaderBlockStatus::malformed},                   // no colon
      {"A : 1\r\n\r\n", HeaderBlockStatus::malformed},               // white space before the colon
      {": 1\r\n\r\n", HeaderBlockStatus::malformed},                 // empty name
      {"A(b): 1\r\n\r\n", HeaderBlockStatus::malformed},             // not a token
      {"A: 1\r\n continued\r\n\r\n", HeaderBlockStatus::malformed},  // obsolete line folding
      {"A: 1\nB: 2\r\n\r\n", HeaderBlockStatus::malformed},          // bare LF
      {"A: 1\rB: 2\r\n\r\n", HeaderBlockStatus::malformed},          // bare CR
      {"A: 1\r\n\rx", HeaderBlockStatus::malformed},
      {std::string("A: a\0b\r\n\r\n", 10), HeaderBlockStatus::malformed},
      {"A: a\x7F\r\n\r\n", HeaderBlockStatus::malformed},
      {"A: a\x01", HeaderBlockStatus::malformed},  // malformed before the text ends wins
      {"\n", HeaderBlockStatus::malformed},
  };
  for (const Case& c : cases) {
    std::array<HeaderField, 32> out;
    EXPECT_EQ(parse_header_block(c.text, out).status, c.status) << c.text;
  }
}

TEST(HeaderBlock, CountsAgainstTheRoomGiven) {
  std::string block;
  // Builds 32 lines "H0: v" to "H31: v", exactly as many as out holds, still without the closing
  // blank line.
  for (int i = 0; i < 32; ++i) block.append("H").append(std::to_string(i)).append(": v\r\n");
  std::array<HeaderField, 32> out;
  const std::string complete = block + "\r\n";  // the fields view it
  const HeaderBlockResult full = parse_header_block(complete, out);
  EXPECT_EQ(full.status, HeaderBlockStatus::complete);
  EXPECT_EQ(full.header_count, 32u);
  EXPECT_EQ(out[31].name, "H31");

  // A 33rd field finds no room: the status is too_many_headers and header_count stays at the 32
  // already written.
  const HeaderBlockResult over = parse_header_block(block + "H32: v\r\n\r\n", out);
  EXPECT_EQ(over.status, HeaderBlockStatus::too_many_headers);
  EXPECT_EQ(over.header_count, 32u);

  // An empty span takes only an empty block.
  EXPECT_EQ(parse_header_block("\r\n", std::span<HeaderField>()).status, HeaderBlockStatus::complete);
  // With no room at all, the very first field already overflows.
  EXPECT_EQ(parse_header_block("A: 1\r\n\r\n", std::span<HeaderField>()).status, HeaderBlockStatus::too_many_headers);
}

}  // namespace
}  // namespace lumivore::multipart

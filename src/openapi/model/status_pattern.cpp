/*
 * Parses a three-character status key into three positions and writes a pattern back as text from
 * one table built at compile time. Each position becomes a code from 0 to 10, and the three codes,
 * read as a base-11 number, index the table, whose entry i holds three characters.
 */
#include "openapi/model/status_pattern.h"

#include <cstddef>

#include "core/ascii.h"

namespace lumivore::openapi {

namespace {

// Position code: the digit 0-9 when fixed, 10 for a wildcard.
constexpr std::size_t kCodes = 11;

constexpr std::array<char, kCodes* kCodes* kCodes* 3> kTexts = [] {
  std::array<char, kCodes * kCodes * kCodes * 3> texts{};
  auto glyph = [](std::size_t code) { return code == 10 ? 'X' : static_cast<char>('0' + code); };
  for (std::size_t i = 0; i < kCodes * kCodes * kCodes; ++i) {
    // Entry i spells the base-11 digits of i: i = 10*121 + 0*11 + 10 = 1220 gives "X0X".
    texts[i * 3] = glyph(i / (kCodes * kCodes));
    texts[i * 3 + 1] = glyph(i / kCodes % kCodes);
    texts[i * 3 + 2] = glyph(i % kCodes);
  }
  return texts;
}();

// Parsing gives fixed digits 0-9 only; anything else reads as a wildcard rather than indexing past
// the table.
constexpr std::size_t code_of(const StatusPosition& position) noexcept {
  return position.fixed && position.digit <= 9 ? position.digit : 10;
}

}  // namespace

LoadResult<StatusPattern> parse_status_pattern(std::string_view key) {
  // Length is checked before any character, so "2x" reports StatusLength and not the bad "x".
  if (key.size() != 3) return LoadError{LoadError::StatusLength{}};
  StatusPattern pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = key[i];
    if (c == 'X') {
      // A wildcard stores digit 0, which code_of ignores because fixed is false.
      pattern.positions[i] = StatusPosition{false, 0};
    } else if (is_ascii_digit(c)) {
      pattern.positions[i] = StatusPosition{true, static_cast<std::uint8_t>(c - '0')};
    } else {
      return LoadError{LoadError::StatusCharacter{c}};
    }
  }
  return pattern;
}

std::string_view status_pattern_text(const StatusPattern& pattern) noexcept {
  const std::size_t index =
      (code_of(pattern.positions[0]) * kCodes + code_of(pattern.positions[1])) * kCodes + code_of(pattern.positions[2]);
  return std::string_view(kTexts.data() + index * 3, 3);
}

}  // namespace lumivore::openapi

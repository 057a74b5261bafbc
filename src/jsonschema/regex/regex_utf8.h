// Small UTF-8 helpers shared by the regex files: decoding one code point from text, and (from
// core/utf8_encode.h) encoding one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8_encode.h"

namespace lumivore::regex {

// Decodes the code point that starts at `pos` of `text`, strictly (no overlong forms, no surrogates,
// nothing above U+10FFFF). On success stores it in `c`, advances `pos` past it and returns true; on an
// invalid sequence returns false and leaves `pos` unchanged.
inline bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& c) {
  if (pos >= text.size()) return false;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    c = b0;
    ++pos;
    return true;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (text.size() - pos < len) return false;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  c = value;
  pos += len;
  return true;
}

}  // namespace lumivore::regex

// Writing one code point as UTF-8.
//
// Readers that resolve escapes (XML character references, regex escapes) turn a code point back
// into bytes here. Validity is the caller's business: a surrogate is written as its three-byte form,
// as WTF-8 would, so callers that must produce UTF-8 refuse surrogates first.
#pragma once

#include <string>

namespace lumivore {

// Appends the UTF-8 form of `c`. REQUIRES: c <= 0x10FFFF.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace lumivore

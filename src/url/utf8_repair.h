// Reading bytes that should be UTF-8 the way the Encoding Standard's decoder does.
//
// URL text is a string of Unicode scalar values, but it reaches us as bytes that a caller may have
// produced carelessly. Wherever the URL Standard would see a code point we decode with the
// Encoding Standard's rules: each maximal invalid subpart (a bad lead byte, or a lead byte with the
// continuation bytes that were still acceptable before the fault) stands for one U+FFFD. That is
// also what "UTF-8 decode without BOM" does to percent-decoded bytes; a BOM is kept, not stripped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivore::url {

// One step of the decoder at a byte >= 0x80: `length` bytes form either a valid sequence
// (`valid`) or one maximal invalid subpart that decodes to U+FFFD. `length` is at least 1.
// REQUIRES: avail >= 1 and p[0] >= 0x80.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(const unsigned char* p, std::size_t avail) noexcept;

// Whether `bytes` is valid UTF-8 by the same decoder: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The three bytes of U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends `bytes` to `out` with every invalid subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Replaces the invalid subparts of `text` by U+FFFD; leaves valid UTF-8 untouched (no copy).
void repair_utf8(std::string& text);

}  // namespace lumivore::url

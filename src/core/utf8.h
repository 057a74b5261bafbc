// UTF-8 and Unicode text: the one decoder behind every validity check, repair, code point walk and
// white-space trim in the tree.
//
// Text reaches us as bytes that a caller may have produced carelessly (URLs, headers, bodies, file
// names). Every reader decides validity by the same rule, the Encoding Standard's UTF-8 decoder: no
// overlong forms, no surrogates, nothing above U+10FFFF. Where bytes must become text anyway, each
// maximal invalid subpart (a bad lead byte, or a lead byte with the continuation bytes that were still
// acceptable before the fault) stands for one U+FFFD. That is also what "UTF-8 decode without BOM"
// does; a BOM is kept, not stripped.
//
// Stateless; every function may be called from any number of threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore {

// ------------------------------------------------------------------ decoding and validity

// One step of the decoder at a byte >= 0x80: `length` bytes form either a valid sequence
// (`valid`) or one maximal invalid subpart that decodes to U+FFFD. `length` is at least 1.
// REQUIRES: avail >= 1 and p[0] >= 0x80.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(const unsigned char* p, std::size_t avail) noexcept;

// Whether `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The byte offset of the first invalid sequence in `bytes`, or nullopt when it is valid UTF-8.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) noexcept;

namespace detail {
bool decode_utf8_multibyte(std::string_view text, std::size_t& pos, char32_t& c) noexcept;
}

// Decodes the code point that starts at `pos` of `text`, strictly. On success stores it in `c`,
// advances `pos` past it and returns true; at the end or on an invalid sequence returns false and
// leaves `pos` unchanged.
inline bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& c) noexcept {
  if (pos >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    c = lead;
    ++pos;
    return true;
  }
  return detail::decode_utf8_multibyte(text, pos, c);
}

// Whether `byte` continues a multi-byte sequence (10xxxxxx).
constexpr bool is_utf8_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The number of characters in `text`, counting every byte that is no continuation byte: a code
// point of valid UTF-8, and one each for stray lead bytes of invalid text.
std::size_t count_code_points(std::string_view text) noexcept;

// The first `limit` characters of `text`, a character being a lead byte with the continuation
// bytes its value announces (a stray continuation byte is one character), cut at the end of `text`.
std::string_view take_code_points(std::string_view text, std::size_t limit) noexcept;

// ------------------------------------------------------------------ encoding and repair

// The three bytes of U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends the UTF-8 form of `c`. Validity is the caller's business: a surrogate is written as its
// three-byte form, as WTF-8 would, so callers that must produce UTF-8 refuse surrogates first.
// REQUIRES: c <= 0x10FFFF.
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` to `out` with every invalid subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Replaces the invalid subparts of `text` by U+FFFD; leaves valid UTF-8 untouched (no copy).
void repair_utf8(std::string& text);

// ------------------------------------------------------------------ white space

// Whether `c` has the Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without Unicode white space at either end. Only whole, valid sequences are taken away, so
// bytes that are not UTF-8 are never cut inside a character and stop the trim where they stand.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// Bytes read as UTF-8 with each invalid sequence replaced by U+FFFD: a view of the bytes themselves
// when they were valid, an owned repaired copy otherwise.
class RepairedText {
 public:
  explicit RepairedText(std::string_view bytes);

  std::string_view view() const noexcept { return repaired_ ? std::string_view(owned_) : borrowed_; }
  // Whether the bytes needed repair (and so the text is a copy).
  bool repaired() const noexcept { return repaired_; }

  friend bool operator==(const RepairedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::string_view borrowed_;
  std::string owned_;
  bool repaired_ = false;
};

}  // namespace lumivore

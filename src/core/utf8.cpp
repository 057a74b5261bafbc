/*
 * Implements the decoder of utf8.h. utf8_step measures one sequence that starts at a byte of 0x80
 * or more, and validation, strict decoding, lossy copying and trimming all walk through it, so
 * they agree on which bytes are valid and where each invalid subpart ends. Validation skips ASCII
 * eight bytes at a time, while counting and cutting by characters only tell lead bytes from
 * continuation bytes.
 */
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumivore {

namespace {

inline bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Whether the 8 bytes at p are all ASCII: validity checks skip plain text a word at a time.
inline bool ascii8(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder: the lead byte narrows the range of the first
// continuation byte (no overlong forms, no surrogates, nothing above U+10FFFF).
Utf8Step utf8_step(const unsigned char* p, std::size_t avail) noexcept {
  const unsigned char lead = p[0];
  std::size_t needed;
  unsigned char lo = 0x80, hi = 0xBF;
  // Bytes 0x80 to 0xC1 and 0xF5 and above reach the final else, each a one-byte invalid subpart.
  if (in_range(lead, 0xC2, 0xDF)) {
    needed = 1;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    needed = 2;
    // Only the first continuation byte is narrowed: E0 needs A0 to BF (no overlong forms), ED
    // needs 80 to 9F (no surrogates); F0 and F4 below do the same against overlong forms and
    // values above U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    needed = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i <= needed; ++i) {
    // A missing or out-of-range byte ends the subpart before it: for E2 41, the length is 1, so 41
    // is read again as its own character.
    if (i >= avail || !in_range(p[i], lo, hi)) return {i, false};
    lo = 0x80;
    hi = 0xBF;
  }
  // Here i is needed + 1, the whole sequence's length.
  return {i, true};
}

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // The test i + 8 <= n keeps the word read within the bytes.
    if (i + 8 <= n && ascii8(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(p + i, n - i);
    // The offset of the lead byte of the sequence that failed.
    if (!step.valid) return i;
    i += step.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) noexcept { return !find_invalid_utf8(bytes).has_value(); }

namespace detail {

bool decode_utf8_multibyte(std::string_view text, std::size_t& pos, char32_t& c) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const Utf8Step step = utf8_step(p, text.size() - pos);
  if (!step.valid) return false;
  // The lead byte keeps 0x7F >> length bits: 5 for two bytes (0x1F), 4 for three, 3 for four.
  char32_t value = p[0] & (0x7F >> step.length);
  for (std::size_t i = 1; i < step.length; ++i) value = (value << 6) | (p[i] & 0x3F);
  c = value;
  pos += step.length;
  return true;
}

}  // namespace detail

std::size_t count_code_points(std::string_view text) noexcept {
  std::size_t count = 0;
  for (unsigned char c : text) count += !is_utf8_continuation(c);
  return count;
}

std::string_view take_code_points(std::string_view text, std::size_t limit) noexcept {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < limit && i < text.size(); ++taken) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length is read from the lead byte without checking the continuation bytes, so a sequence
    // cut short by the end can overshoot the size, which the min below allows for.
    i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  return text.substr(0, std::min(i, text.size()));
}

void append_utf8(std::string& out, char32_t c) {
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

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const Utf8Step step = utf8_step(p, static_cast<std::size_t>(end - p));
    if (step.valid) {
      out.append(reinterpret_cast<const char*>(p), step.length);
    } else {
      out.append(kReplacementCharacter);
    }
    // An invalid step is at least one byte long, so the loop always advances.
    p += step.length;
  }
}

void repair_utf8(std::string& text) {
  // Valid text is left as it is, without a copy.
  if (is_valid_utf8(text)) return;
  std::string repaired;
  repaired.reserve(text.size() + 8);
  append_utf8_lossy(repaired, text);
  text = std::move(repaired);
}

namespace {

[[gnu::noinline]] std::string_view trim_white_space_sequences(std::string_view text) noexcept {
  char32_t c = 0;
  std::size_t begin = 0;
  // begin moves past each whole white-space character, stopping at the first one that is not white
  // space or not valid.
  for (std::size_t pos = begin; decode_utf8(text, pos, c) && is_unicode_white_space(c);) begin = pos;
  std::size_t end = text.size();
  while (end > begin) {
    // Back to the lead byte of the last character: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t pos = start;
    // pos != end means the decoded sequence does not end where the trim stands (stray continuation
    // bytes, for example), so the trim stops there.
    if (!decode_utf8(text, pos, c) || pos != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// A byte that is a whole character, and not white space.
bool is_kept_ascii(char c) noexcept { return c > 0x20 && c < 0x7F; }

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  // Most texts (header values) begin and end in printable ASCII: nothing to decode.
  if (!text.empty() && is_kept_ascii(text.front()) && is_kept_ascii(text.back())) return text;
  // An empty text also comes here, and it comes back empty.
  return trim_white_space_sequences(text);
}

// borrowed_ is always set, and owned_ is filled only when the bytes are invalid; view() picks
// between them by repaired_.
RepairedText::RepairedText(std::string_view bytes) : borrowed_(bytes) {
  if (is_valid_utf8(bytes)) return;
  append_utf8_lossy(owned_, bytes);
  repaired_ = true;
}

}  // namespace lumivore

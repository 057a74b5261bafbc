/*
 * Decodes UTF-8 by the Encoding Standard's rules. utf8_step measures one step at a byte >= 0x80:
 * either a valid sequence or one maximal invalid subpart. is_valid_utf8, append_utf8_lossy and
 * repair_utf8 each pass over ASCII themselves and call utf8_step for the other bytes. repair_utf8
 * scans in place and rebuilds the text through append_utf8_lossy only on meeting the first invalid
 * subpart.
 */
#include "url/utf8_repair.h"

namespace lumivore::url {

namespace {

inline bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder: the lead byte narrows the range of the first
// continuation byte (no overlong forms, no surrogates, nothing above U+10FFFF).
Utf8Step utf8_step(const unsigned char* p, std::size_t avail) noexcept {
  const unsigned char lead = p[0];
  std::size_t needed;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    needed = 1;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    needed = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    needed = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  // i counts the bytes accepted so far, so a failure at i gives a subpart of i bytes. For example,
  // E0 A0 41 fails at i = 2 and gives length 2, while E0 80 fails at i = 1 because E0 raised lo to
  // A0.
  std::size_t i = 1;
  for (; i <= needed; ++i) {
    if (i >= avail || !in_range(p[i], lo, hi)) return {i, false};
    // Only the first continuation byte has a narrowed range; every later one is 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return {i, true};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(p + i, bytes.size() - i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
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
    p += step.length;
  }
}

void repair_utf8(std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Utf8Step step = utf8_step(p, static_cast<std::size_t>(end - p));
    if (!step.valid) {
      std::string repaired;
      // The reserve is only a hint, since each one-byte subpart grows by two bytes when replaced.
      repaired.reserve(text.size() + 8);
      append_utf8_lossy(repaired, text);
      text = std::move(repaired);
      return;
    }
    p += step.length;
  }
}

}  // namespace lumivore::url

#include "xml/xml_text.h"

#include <cstdint>
#include <cstring>

#include "core/utf8_encode.h"

namespace lumivore::xml {
namespace {

// Decodes one UTF-8 sequence at text[i] (a lead byte >= 0x80). Returns its length, or 0 when the
// sequence is malformed; `c` receives the code point.
std::size_t decode_multibyte(std::string_view text, std::size_t i, char32_t& c) noexcept {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  std::size_t avail = text.size() - i;
  auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail < 2 || !cont(1)) return 0;
    c = (char32_t(b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || !cont(1) || !cont(2)) return 0;
    c = (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    c = (char32_t(b0 & 0x07) << 18) | (char32_t(byte(i + 1) & 0x3F) << 12) | (char32_t(byte(i + 2) & 0x3F) << 6) |
        (byte(i + 3) & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

constexpr bool is_ascii_space(unsigned char b) noexcept { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

constexpr bool is_unicode_space(char32_t c) noexcept {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether the 8 bytes at p are all ASCII.
inline bool ascii8(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::string_view local_name(std::string_view qualified_name) noexcept {
  std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && ascii8(text.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    std::size_t len = decode_multibyte(text, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

TextClass classify_text(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Leading white space decides nothing; the first other character settles the class, after which
  // only validity is left to check.
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!is_ascii_space(b))
        return is_valid_utf8(text.substr(i + 1)) ? TextClass::has_content : TextClass::invalid_utf8;
      ++i;
      continue;
    }
    char32_t c;
    std::size_t len = decode_multibyte(text, i, c);
    if (len == 0) return TextClass::invalid_utf8;
    i += len;
    if (!is_unicode_space(c)) return is_valid_utf8(text.substr(i)) ? TextClass::has_content : TextClass::invalid_utf8;
  }
  return TextClass::white_space_only;
}

std::optional<char32_t> resolve_reference(std::string_view name) noexcept {
  if (name.empty()) return std::nullopt;
  if (name[0] != '#') {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "apos") return U'\'';
    if (name == "quot") return U'"';
    return std::nullopt;
  }
  bool hex = name.size() > 1 && name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (char ch : digits) {
    std::uint32_t d;
    if (ch >= '0' && ch <= '9') {
      d = static_cast<std::uint32_t>(ch - '0');
    } else if (hex && ch >= 'a' && ch <= 'f') {
      d = static_cast<std::uint32_t>(ch - 'a' + 10);
    } else if (hex && ch >= 'A' && ch <= 'F') {
      d = static_cast<std::uint32_t>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + d;
    if (code > 0x10FFFF) return std::nullopt;  // stops before any overflow, leading zeros or not
  }
  if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(code);
}

void append_attribute_value(std::string& out, std::string_view raw) {
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
      out.append(raw);
      return;
    }
    out.append(raw.substr(0, amp));
    raw.remove_prefix(amp);
    // A reference name never holds "&", so the next ";" before the next "&" closes this one.
    std::size_t end = raw.find_first_of(";&", 1);
    std::optional<char32_t> c;
    if (end != std::string_view::npos && raw[end] == ';') c = resolve_reference(raw.substr(1, end - 1));
    if (c) {
      append_utf8(out, *c);
      raw.remove_prefix(end + 1);
    } else {
      out.push_back('&');
      raw.remove_prefix(1);
    }
  }
}

}  // namespace lumivore::xml

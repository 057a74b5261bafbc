/*
 * Answers the character-level questions the XML conversion asks: what a name is without its
 * prefix, whether text is invalid UTF-8, only white space or real content, and which code point a
 * reference names. append_attribute_value uses resolve_reference for each "&...;" it finds and
 * copies the plain stretches between them. No function keeps state.
 */
#include "xml/xml_text.h"

#include <cstdint>

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::xml {

std::string_view local_name(std::string_view qualified_name) noexcept {
  std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

TextClass classify_text(std::string_view text) noexcept {
  // Leading white space decides nothing; the first other character settles the class, after which
  // only validity is left to check.
  std::size_t i = 0;
  char32_t c;
  while (i < text.size()) {
    // The loop ends only because decode_utf8 moves i past each character; a byte sequence that
    // fails to decode settles the class at once.
    if (!decode_utf8(text, i, c)) return TextClass::invalid_utf8;
    if (!is_unicode_white_space(c))
      return is_valid_utf8(text.substr(i)) ? TextClass::has_content : TextClass::invalid_utf8;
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
  // Only a lower-case x selects hex, so "#X41" is read as decimal and fails at 'X'.
  bool hex = name.size() > 1 && name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (char ch : digits) {
    const int d = hex ? ascii_hex_value(ch) : is_ascii_digit(ch) ? ch - '0' : -1;
    if (d < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    // The largest value before this check is 0x10FFFF*16+15, which fits in 32 bits. Hex "110000"
    // passes five digits and is refused at the sixth.
    if (code > 0x10FFFF) return std::nullopt;  // stops before any overflow, leading zeros or not
  }
  if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(code);
}

bool append_attribute_value(std::string& out, std::string_view raw) {
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
      out.append(raw);
      return true;
    }
    out.append(raw.substr(0, amp));
    raw.remove_prefix(amp);
    // Example: "a&lt;b" appends "a", finds ";" at 3, resolves "lt" to '<', then drops four bytes
    // and copies "b".
    const std::size_t end = raw.find(';', 1);
    if (end == std::string_view::npos) return false;
    const std::optional<char32_t> c = resolve_reference(raw.substr(1, end - 1));
    if (!c) return false;
    append_utf8(out, *c);
    raw.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace lumivore::xml

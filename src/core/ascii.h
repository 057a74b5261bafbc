// ASCII character classes and letter case for the fixed words and grammars of wire formats and
// documents (media types, header names, URL schemes, "true", "null", "inf", hexadecimal escapes).
//
// Locale-free by design: the interpreter sets LC_CTYPE from the environment, and <cctype> would then
// classify bytes >= 0x80 by whatever single-byte code page that names. Only A-Z and a-z are folded,
// every other byte compares exactly. Text that users read as words (tags, names in reports) is
// folded with utf8proc instead, where it matters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivore {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) noexcept { return is_ascii_digit(c) || is_ascii_alpha(c); }

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int ascii_hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_ascii_hex_digit(char c) noexcept { return ascii_hex_value(c) >= 0; }

// `c` with A-Z mapped to a-z.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z mapped to a-z.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether `a` and `b` are equal once their ASCII letters are lower-cased.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Most bytes are equal as they are: only the others are lower-cased.
    if (a[i] != b[i] && ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix`, ASCII letters compared without regard to case.
constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace lumivore

// ASCII letter case for the fixed words of wire formats and documents (media types, header names,
// "true", "null", "inf"): only A-Z and a-z are folded, every other byte compares exactly. Text that
// users read as words (tags, names in reports) is folded with utf8proc instead, where it matters.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumivore {

// `c` with A-Z mapped to a-z.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `a` and `b` are equal once their ASCII letters are lower-cased.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix`, ASCII letters compared without regard to case.
constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace lumivore

// UTF-16 surrogates as "\uXXXX" escapes name them: a pattern may write a code point above U+FFFF as a
// high escape followed by a low one, and both pattern readers join such a pair the same way.
#pragma once

namespace lumivore::regex {

constexpr bool is_high_surrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of the pair (high, low). REQUIRES: is_high_surrogate(high), is_low_surrogate(low).
constexpr char32_t join_surrogates(char32_t high, char32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace lumivore::regex

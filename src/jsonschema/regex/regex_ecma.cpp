#include "jsonschema/regex/regex_ecma.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/ascii.h"
#include "jsonschema/regex/regex_unicode_sets.h"
#include "jsonschema/regex/utf16_surrogates.h"

namespace lumivore::regex {

namespace {

// Four hexadecimal digits at `pos`, or -1.
long four_hex(std::string_view p, std::size_t pos) {
  if (p.size() - pos < 4) return -1;
  long v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = ascii_hex_value(p[pos + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  TranslatedPattern run() {
    out_.text.reserve(p_.size() + 8);
    out_.source_offsets.reserve(p_.size() + 9);
    std::size_t i = 0;
    bool in_class = false;
    while (i < p_.size()) {
      if (p_[i] != '\\' || i + 1 >= p_.size()) {
        i = plain(i, in_class);
        continue;
      }
      const char c = p_[i + 1];
      if (c == 'Q') {
        // Quoted text runs to \E (or the end) and is literal: copied as it is.
        std::size_t end = p_.find("\\E", i + 2);
        end = end == std::string_view::npos ? p_.size() : end + 2;
        emit(p_.substr(i, end - i), i);
        i = end;
      } else if (c == 'u') {
        i = translate_u(i);
      } else if (c == 'v') {
        emit("\\x{B}", i);
        i += 2;
      } else if ((c == 'p' || c == 'P') && i + 2 < p_.size() && p_[i + 2] == '{') {
        const std::size_t close = p_.find('}', i + 3);
        if (close == std::string_view::npos) {
          emit(p_.substr(i, 2), i);
          i += 2;
          continue;
        }
        std::string_view name = p_.substr(i + 3, close - i - 3);
        std::string prefix;
        if (!name.empty() && name[0] == '^') {
          prefix = "^";
          name.remove_prefix(1);
        }
        emit(fmt::format("\\{}{{{}{}}}", c, prefix, pcre2_property_name(name)), i);
        i = close + 1;
      } else {
        emit(p_.substr(i, 2), i);
        i += 2;
      }
    }
    out_.source_offsets.push_back(static_cast<std::uint32_t>(p_.size()));
    return std::move(out_);
  }

 private:
  // One character other than an escape at `i`; follows classes so that "[]" is found only where it
  // opens one. PCRE2 silently drops a quantifier after an empty class ("[]*" never matches, not even
  // ""), so "[]" is wrapped in a group, where quantifiers apply as in ECMA-262.
  std::size_t plain(std::size_t i, bool& in_class) {
    const char c = p_[i];
    if (!in_class && c == '[') {
      if (i + 1 < p_.size() && p_[i + 1] == ']') {
        emit("(?:[])", i);
        return i + 2;
      }
      in_class = true;
      std::size_t len = 1;
      if (i + 1 < p_.size() && p_[i + 1] == '^') len = 2;
      if (i + len < p_.size() && p_[i + len] == ']' && len == 2) len = 3;  // "[^]": complete
      if (len == 3) in_class = false;
      emit(p_.substr(i, len), i);
      return i + len;
    }
    if (in_class && c == '[' && i + 1 < p_.size() && p_[i + 1] == ':') {
      // A POSIX class "[:alpha:]" inside a class: its "]" does not close the outer class.
      const std::size_t close = p_.find(":]", i + 2);
      if (close != std::string_view::npos) {
        emit(p_.substr(i, close + 2 - i), i);
        return close + 2;
      }
    }
    if (in_class && c == ']') in_class = false;
    emit(p_.substr(i, 1), i);
    return i + 1;
  }

  void emit(std::string_view text, std::size_t source) {
    out_.text += text;
    out_.source_offsets.insert(out_.source_offsets.end(), text.size(), static_cast<std::uint32_t>(source));
  }

  // "\u" at `i`: \uHHHH (pairs combined) or \u{H..}; anything else is left for PCRE2 to refuse.
  std::size_t translate_u(std::size_t i) {
    if (i + 2 < p_.size() && p_[i + 2] == '{') {
      std::size_t j = i + 3;
      while (j < p_.size() && ascii_hex_value(p_[j]) >= 0) ++j;
      if (j > i + 3 && j < p_.size() && p_[j] == '}') {
        emit(fmt::format("\\x{{{}}}", p_.substr(i + 3, j - i - 3)), i);
        return j + 1;
      }
      emit(p_.substr(i, 2), i);
      return i + 2;
    }
    const long unit = four_hex(p_, i + 2);
    if (unit < 0) {
      emit(p_.substr(i, 2), i);
      return i + 2;
    }
    if (is_high_surrogate(char32_t(unit)) && i + 7 < p_.size() && p_[i + 6] == '\\' && p_[i + 7] == 'u') {
      const long low = four_hex(p_, i + 8);
      if (low >= 0 && is_low_surrogate(char32_t(low))) {
        const char32_t cp = join_surrogates(char32_t(unit), char32_t(low));
        emit(fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(cp)), i);
        return i + 12;
      }
    }
    emit(fmt::format("\\x{{{:X}}}", unit), i);
    return i + 6;
  }

  std::string_view p_;
  TranslatedPattern out_;
};

}  // namespace

TranslatedPattern translate_ecma_pattern(std::string_view pattern) { return Translator(pattern).run(); }

}  // namespace lumivore::regex

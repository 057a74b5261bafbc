/*
 * Expands "{name}" and "{name:spec}" placeholders in a pattern through lookup, with "{{" and "}}"
 * standing for literal braces. A spec can set fill, alignment (<, ^, >), width and precision, all
 * counted in code points. An unmatched or nested brace, a name that lookup does not know, or a bad
 * spec makes the whole result nullopt.
 */
#include "openapi/load/named_format.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::openapi {

namespace {

bool is_align(char c) noexcept { return c == '<' || c == '^' || c == '>'; }

// Reads decimal digits at `spec[pos]`; false when there are none or the number exceeds the cap.
bool read_count(std::string_view spec, std::size_t& pos, std::size_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < spec.size() && is_ascii_digit(spec[pos])) {
    value = value * 10 + static_cast<std::size_t>(spec[pos] - '0');
    // Checked after each digit, so reading stops as soon as the count passes the cap.
    if (value > kMaxFormatWidth) return false;
    ++pos;
  }
  return pos > start;
}

bool apply_spec(std::string_view value, std::string_view spec, std::string& out) {
  std::string_view fill = " ";
  char align = '<';
  std::size_t pos = 0;
  if (!spec.empty()) {
    // The fill may be one multi-byte code point. In "*>5" the first code point "*" is followed by
    // '>', so it becomes the fill. In ">5" the character after the first code point is '5', so the
    // next branch reads '>' as the alignment and the fill stays a space.
    const std::size_t first = take_code_points(spec, 1).size();
    if (first < spec.size() && is_align(spec[first])) {
      fill = spec.substr(0, first);
      align = spec[first];
      pos = first + 1;
    } else if (is_align(spec[0])) {
      align = spec[0];
      pos = 1;
    }
  }
  std::size_t width = 0;
  if (pos < spec.size() && is_ascii_digit(spec[pos])) {
    if (!read_count(spec, pos, width)) return false;
  }
  if (pos < spec.size() && spec[pos] == '.') {
    ++pos;
    std::size_t precision = 0;
    if (!read_count(spec, pos, precision)) return false;
    // A precision cuts the value to that many code points before padding.
    value = take_code_points(value, precision);
  }
  if (pos != spec.size()) return false;

  const std::size_t length = count_code_points(value);
  const std::size_t pad = width > length ? width - length : 0;
  // When centering, the odd pad unit goes after the value: a pad of 5 puts 2 fill units before and
  // 3 after.
  const std::size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  for (std::size_t i = 0; i < before; ++i) out.append(fill);
  out.append(value);
  for (std::size_t i = before; i < pad; ++i) out.append(fill);
  return true;
}

}  // namespace

std::optional<std::string> format_named(
    std::string_view pattern, const std::function<std::optional<std::string_view>(std::string_view)>& lookup) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '{') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
        out.push_back('{');
        i += 2;
        continue;
      }
      // Finding a '{' before the closing '}' means a nested brace, and the pattern is refused.
      const std::size_t close = pattern.find_first_of("{}", i + 1);
      if (close == std::string_view::npos || pattern[close] == '{') return std::nullopt;
      const std::string_view inner = pattern.substr(i + 1, close - i - 1);
      const std::size_t colon = inner.find(':');
      const std::string_view name = inner.substr(0, colon);
      const std::optional<std::string_view> value = lookup(name);
      if (!value) return std::nullopt;
      if (colon == std::string_view::npos) {
        out.append(*value);
      } else if (!apply_spec(*value, inner.substr(colon + 1), out)) {
        return std::nullopt;
      }
      i = close + 1;
    } else if (c == '}') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      // A single '}' outside a placeholder is refused.
      return std::nullopt;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace lumivore::openapi

#include "openapi/load/named_format.h"

#include <algorithm>

namespace lumivore::openapi {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for stray continuation bytes).
std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::size_t count_code_points(std::string_view text) noexcept {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The first `limit` code points of `text`.
std::string_view take_code_points(std::string_view text, std::size_t limit) noexcept {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < limit && i < text.size(); ++taken) {
    i += sequence_length(static_cast<unsigned char>(text[i]));
  }
  return text.substr(0, std::min(i, text.size()));
}

bool is_align(char c) noexcept { return c == '<' || c == '^' || c == '>'; }

// Reads decimal digits at `spec[pos]`; false when there are none or the number exceeds the cap.
bool read_count(std::string_view spec, std::size_t& pos, std::size_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < spec.size() && spec[pos] >= '0' && spec[pos] <= '9') {
    value = value * 10 + static_cast<std::size_t>(spec[pos] - '0');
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
    const std::size_t first = std::min(sequence_length(static_cast<unsigned char>(spec[0])), spec.size());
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
  if (pos < spec.size() && spec[pos] >= '0' && spec[pos] <= '9') {
    if (!read_count(spec, pos, width)) return false;
  }
  if (pos < spec.size() && spec[pos] == '.') {
    ++pos;
    std::size_t precision = 0;
    if (!read_count(spec, pos, precision)) return false;
    value = take_code_points(value, precision);
  }
  if (pos != spec.size()) return false;

  const std::size_t length = count_code_points(value);
  const std::size_t pad = width > length ? width - length : 0;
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
      return std::nullopt;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace lumivore::openapi

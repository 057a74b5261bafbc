/*
 * Parses the header block of a multipart part in one forward pass. Each loop turn either ends the
 * block at a blank line or reads one field line (name, colon, optional white space, value, CR LF)
 * and writes a pair of views into the caller's span. A compile-time table decides which bytes may
 * form a name, and two small predicates decide value bytes and white space. Every return reports
 * how many fields were written up to that point.
 */
#include "multipart/header_block.h"

#include <array>

namespace lumivore::multipart {
namespace {

// Builds the 256-entry set of bytes allowed in a field name: digits, ASCII letters and the listed
// punctuation. Every other byte stays false, including all bytes from 0x80.
constexpr std::array<bool, 256> make_tchar_table() {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kTchar = make_tchar_table();

// Bytes that may stand inside a field value: HTAB, SP, visible ASCII and everything from 0x80.
constexpr bool is_value_byte(unsigned char c) noexcept { return c == '\t' || (c >= 0x20 && c != 0x7F); }

constexpr bool is_ows(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

HeaderBlockResult parse_header_block(std::string_view text, std::span<HeaderField> out) noexcept {
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t pos = 0;
  auto stop = [&](HeaderBlockStatus status) { return HeaderBlockResult{status, count, 0}; };

  for (;;) {
    if (pos == size) return stop(HeaderBlockStatus::incomplete);
    if (text[pos] == '\r') {
      if (pos + 1 == size) return stop(HeaderBlockStatus::incomplete);
      if (text[pos + 1] != '\n') return stop(HeaderBlockStatus::malformed);
      return HeaderBlockResult{HeaderBlockStatus::complete, count, pos + 2};
    }
    // The span is checked only when another header line begins. A block with exactly out.size()
    // fields followed by its blank line still completes.
    if (count == out.size()) return stop(HeaderBlockStatus::too_many_headers);

    const std::size_t name_start = pos;
    while (pos < size && kTchar[static_cast<unsigned char>(text[pos])]) ++pos;
    if (pos == size) return stop(HeaderBlockStatus::incomplete);
    if (pos == name_start || text[pos] != ':') return stop(HeaderBlockStatus::malformed);
    const std::string_view name = text.substr(name_start, pos - name_start);
    ++pos;

    while (pos < size && is_ows(text[pos])) ++pos;
    const std::size_t value_start = pos;
    while (pos < size && is_value_byte(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == size) return stop(HeaderBlockStatus::incomplete);
    if (text[pos] != '\r') return stop(HeaderBlockStatus::malformed);
    if (pos + 1 == size) return stop(HeaderBlockStatus::incomplete);
    if (text[pos + 1] != '\n') return stop(HeaderBlockStatus::malformed);
    std::size_t value_end = pos;
    while (value_end > value_start && is_ows(text[value_end - 1])) --value_end;
    out[count++] = HeaderField{name, text.substr(value_start, value_end - value_start)};
    pos += 2;
  }
}

}  // namespace lumivore::multipart

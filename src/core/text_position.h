// Line and column of a byte offset in a UTF-8 text, for parse error messages (internal to core).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumivore::detail {

// Lines split at "\n" (so "\r\n" counts once); columns count characters (UTF-8 lead bytes and
// stray bytes, not continuation bytes). Both 1-based. Offsets past the end locate the end.
inline void locate_text_offset(std::string_view text, std::size_t offset, std::uint64_t& line, std::uint64_t& column) {
  line = 1;
  column = 1;
  std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
}

}  // namespace lumivore::detail

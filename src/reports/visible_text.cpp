#include "reports/visible_text.h"

#include <fmt/core.h>

#include "core/utf8.h"

namespace lumivore::reports {
namespace {

// C0 controls, DEL and the C1 range.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Bidi embedding/override and isolate controls.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

void append_visible_text(std::string_view text, std::string& out) {
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    std::size_t next = at;
    const bool valid = decode_utf8(text, next, c);
    if (valid && c != U'\\' && !is_control(c) && !is_bidi_control(c)) {
      at = next;
      continue;
    }
    // Copy the pending run before writing the escape.
    out.append(text.substr(run, at - run));
    if (!valid) {
      // Only one byte is consumed, so a lone 0xFF reads "\xff" and decoding resumes at the next
      // byte.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[at]));
    } else if (c == U'\\') {
      // Doubling the backslash keeps a literal "\x1b" in the source distinct from an escape
      // written here.
      out += "\\\\";
    } else if (is_bidi_control(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    } else {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(c));
    }
    at = valid ? next : at + 1;
    run = at;
  }
  out.append(text.substr(run));
}

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_visible_text(text, out);
  return out;
}

}  // namespace lumivore::reports

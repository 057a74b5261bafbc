// Texts from the document or the recorded traffic, made safe to show in a terminal or in Markdown.
//
// A path or a parameter name can hold control characters. Written raw, an escape sequence in a path
// would retitle or clear the user's terminal, a line break would break a Markdown table, and a
// bidirectional control would reorder what the reader sees. Every control character (C0
// U+0000-U+001F, DEL U+007F and C1 U+0080-U+009F) and every byte that is not valid UTF-8 is shown as
// "\x" and two lower-case hex digits of its code ("\x1b", "\x9b"); the bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) as "\u" and four ("\u202e"). The backslash
// itself is doubled, so that a text holding the four characters \x1b reads "\\x1b" and never looks
// like one holding ESC. Every other character passes unchanged. The report's own colour sequences
// are written around such texts, never through this function.
#pragma once

#include <string>
#include <string_view>

namespace lumivore::reports {

void append_visible_text(std::string_view text, std::string& out);
std::string visible_text(std::string_view text);

}  // namespace lumivore::reports

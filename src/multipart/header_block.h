// The header block of a multipart part: "Name: value" lines up to and including a blank line.
//
// The grammar accepted (RFC 9112 field lines, read strictly):
//   block      = *( field-line CRLF ) CRLF
//   field-line = field-name ":" OWS field-value OWS
//   field-name = 1*tchar           (letters, digits and !#$%&'*+-.^_`|~)
//   field-value: any bytes but CR, LF and the other controls; HTAB and bytes >= 0x80 are allowed
// No white space may stand between a name and its ":"; a line that begins with white space (the
// obsolete line folding) is malformed, as are a bare CR or LF. The value is delivered without the
// white space around it. Names are ASCII, so they are valid text; values are bytes.
//
// The parser writes borrowed views into a caller-provided span: no allocation, and its work is linear
// in the bytes it reads. It stops at the first blank line; bytes after it are not looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumivore::multipart {

// One header line: its name as written and its value without surrounding white space, both viewing
// the parsed block.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

enum class HeaderBlockStatus : std::uint8_t {
  complete,          // a blank line ended the block
  incomplete,        // the text ended before a blank line (possibly inside a line)
  malformed,         // a line breaks the grammar
  too_many_headers,  // a header line found the span full
};

struct HeaderBlockResult {
  HeaderBlockStatus status;
  // Fields written to the span: all of them when complete, those read before the stop otherwise.
  std::size_t header_count;
  // When complete: the bytes up to and including the blank line's CR LF. Otherwise 0.
  std::size_t consumed;
};

// Parses the header block at the start of `text` into `out`, at most out.size() fields; a further
// header line gives too_many_headers. A malformed line before the end of the text wins over
// incompleteness.
HeaderBlockResult parse_header_block(std::string_view text, std::span<HeaderField> out) noexcept;

}  // namespace lumivore::multipart

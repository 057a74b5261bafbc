/*
 * Pulls the parts of a multipart body out one at a time. next_part finds the opening delimiter
 * from the stored position and checks for the close marker or the delimiter line's CR LF. It then
 * parses the header block and Content-Disposition, and searches for the next delimiter to bound
 * the content. The position is left on that closing delimiter, which the next call finds in place.
 * The first error is stored, and every later call repeats it.
 */
#include "multipart/multipart_parser.h"

#include <cstring>
#include <string.h>  // memmem

#include "multipart/header_block.h"
#include "multipart/part_headers.h"

namespace lumivore::multipart {
namespace {

// The offset of the first `needle` in `haystack` at or after `from`.
std::optional<std::size_t> search(std::string_view haystack, std::size_t from, std::string_view needle) noexcept {
  // A start past the end gives nullopt, so haystack.size() - from cannot wrap around.
  if (from > haystack.size()) return std::nullopt;
  const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

}  // namespace

MultipartParser::MultipartParser(std::string_view body, std::string_view boundary)
    : body_(body), delimiter_size_(boundary.size() + 2) {
  char* out = inline_delimiter_.data();
  // A boundary longer than 78 bytes makes the delimiter longer than 80 bytes, so it goes to the
  // heap; delimiter() uses the heap copy whenever one exists.
  if (delimiter_size_ > kInlineDelimiter) {
    long_delimiter_ = std::make_unique<char[]>(delimiter_size_);
    out = long_delimiter_.get();
  }
  out[0] = '-';
  out[1] = '-';
  // With an empty boundary the delimiter is just "--", and memcpy is not called with its data
  // pointer.
  if (!boundary.empty()) std::memcpy(out + 2, boundary.data(), boundary.size());
}

std::optional<std::size_t> MultipartParser::find_boundary(std::size_t from) const noexcept {
  const std::string_view needle = delimiter();
  // After a part the position stands on its closing delimiter: look there before searching.
  if (from <= body_.size() && body_.size() - from >= needle.size() &&
      std::memcmp(body_.data() + from, needle.data(), needle.size()) == 0) {
    return from;
  }
  return search(body_, from, needle);
}

NextPart MultipartParser::fail(MultipartError error) noexcept {
  error_ = error;
  return error;
}

NextPart MultipartParser::next_part() {
  if (error_) return *error_;
  const std::string_view body = body_;
  const std::size_t size = body.size();
  if (position_ >= size) return MultipartEnd{};

  const std::optional<std::size_t> opening = find_boundary(position_);
  if (!opening) return fail(MultipartError::missing_boundary);
  // The position moves past the opening delimiter before any check, so a later error is stored
  // with the position already beyond it.
  std::size_t pos = *opening + delimiter_size_;
  position_ = pos;

  // With boundary "b", the bytes "--b--" close the body. The position jumps to the end, so every
  // later call gives MultipartEnd.
  if (size - pos >= 2 && body[pos] == '-' && body[pos + 1] == '-') {
    position_ = size;
    return MultipartEnd{};
  }
  while (pos < size && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
  if (size - pos < 2 || body[pos] != '\r' || body[pos + 1] != '\n') return fail(MultipartError::missing_crlf);
  const std::size_t headers_start = pos + 2;

  // The blank line is searched in the whole rest of the body, so it may lie beyond the next
  // delimiter. headers_end includes its four bytes, which makes the block handed to the header
  // parser end with that blank line.
  const std::optional<std::size_t> blank_line = search(body, headers_start, "\r\n\r\n");
  if (!blank_line) return fail(MultipartError::unterminated_headers);
  const std::size_t headers_end = *blank_line + 4;

  std::array<HeaderField, kMaxPartHeaders> fields;
  const HeaderBlockResult block = parse_header_block(body.substr(headers_start, headers_end - headers_start), fields);
  switch (block.status) {
    case HeaderBlockStatus::complete:
      break;
    case HeaderBlockStatus::incomplete:
      return fail(MultipartError::unterminated_headers);
    case HeaderBlockStatus::malformed:
    case HeaderBlockStatus::too_many_headers:
      return fail(MultipartError::invalid_headers);
  }
  const std::span<const HeaderField> headers(fields.data(), block.header_count);

  auto disposition = parse_content_disposition(headers);
  if (!disposition.ok()) return fail(disposition.error());

  const std::optional<std::size_t> closing = find_boundary(headers_end);
  if (!closing) return fail(MultipartError::missing_boundary);
  std::size_t content_end = *closing;
  // The CR LF before the closing delimiter belongs to the delimiter and is cut from the content.
  // The size test keeps an empty content from reaching back into the blank line.
  if (content_end - headers_end >= 2 && body[content_end - 2] == '\r' && body[content_end - 1] == '\n') {
    content_end -= 2;
  }
  position_ = *closing;

  Part part;
  // The fields are copied out of the local array before it goes out of scope; the copied views
  // still point into the body.
  part.headers.assign(headers);
  part.content_type = find_content_type(headers);
  part.body = body.substr(headers_end, content_end - headers_end);
  const ContentDisposition& names = disposition.value();
  part.name = names.name;
  part.filename = names.filename;
  return part;
}

}  // namespace lumivore::multipart

// MultipartParser: a pull parser that splits a multipart/form-data body into its parts.
//
// The form decoders build one parser per request body, with the boundary from the request's
// Content-Type, and call next_part() until it gives the end or an error; on an error they keep the
// parts they received before it. Nothing is copied: a part's body, name and file name view the request
// body, which must outlive the parser and its parts.
//
// A delimiter is "--" and the boundary. It is found anywhere, not only at the start of a line, so a
// part's content ends at the first delimiter inside it; the CR LF right before a delimiter belongs to
// the delimiter. One part, as read from a delimiter:
//   "--" boundary *(SP / HTAB) CRLF        (a following "--" instead is the close delimiter: the end)
//   header block, up to the first CRLF CRLF after the delimiter line, searched in the rest of the
//     whole body (so a part without a blank line takes its header block from what follows)
//   content, up to the next delimiter
// The preamble before the first delimiter and the epilogue after the close delimiter are never read.
//
// Cost: linear in the body whatever it holds. Both searches (the delimiter, and CRLF CRLF) use the C
// library's memmem, whose worst case is linear in haystack plus needle, so long boundaries and bodies
// full of boundary prefixes or dashes do not make it quadratic; every byte is searched a bounded number
// of times. Memory: the delimiter is kept inline up to kInlineDelimiter bytes (RFC 2046 boundaries are
// at most 70), and a part allocates only when it has more than HeaderList::kInlineFields headers.
//
// Not thread-safe; one parser per body.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "multipart/multipart_error.h"
#include "multipart/part.h"

namespace lumivore::multipart {

// The most header lines a part may have; one more is invalid_headers.
inline constexpr std::size_t kMaxPartHeaders = 32;

// next_part() found the close delimiter or the end of the body: there are no more parts.
struct MultipartEnd {
  friend bool operator==(MultipartEnd, MultipartEnd) noexcept { return true; }
};

using NextPart = std::variant<MultipartEnd, Part, MultipartError>;

class MultipartParser {
 public:
  static constexpr std::size_t kInlineDelimiter = 80;

  // `body` is the whole request body, `boundary` the media type's "boundary" parameter without the
  // leading "--". Both are borrowed. The position starts at 0.
  MultipartParser(std::string_view body, std::string_view boundary);

  MultipartParser(const MultipartParser&) = delete;
  MultipartParser& operator=(const MultipartParser&) = delete;
  MultipartParser(MultipartParser&&) noexcept = default;
  MultipartParser& operator=(MultipartParser&&) noexcept = default;

  // The next part, the end, or why the body cannot be read further. Once an error was given, every
  // later call gives the same error (the parse never resumes at a position the error left behind);
  // once the end was given, every later call gives the end.
  NextPart next_part();

  // The offset of the first delimiter at or after `from`; nullopt when there is none.
  std::optional<std::size_t> find_boundary(std::size_t from) const noexcept;

  // Where the next search starts.
  std::size_t position() const noexcept { return position_; }

 private:
  std::string_view delimiter() const noexcept {
    return {long_delimiter_ ? long_delimiter_.get() : inline_delimiter_.data(), delimiter_size_};
  }
  NextPart fail(MultipartError error) noexcept;

  std::string_view body_;
  std::size_t position_ = 0;
  std::optional<MultipartError> error_;
  std::size_t delimiter_size_ = 0;
  std::array<char, kInlineDelimiter> inline_delimiter_{};
  std::unique_ptr<char[]> long_delimiter_;  // set when the delimiter does not fit inline
};

}  // namespace lumivore::multipart

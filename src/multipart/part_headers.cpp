/*
 * Reads the headers of a multipart part. A case-insensitive, first-match lookup serves both the
 * Content-Disposition parser and the Content-Type lookup. The Content-Disposition parser checks
 * the value is UTF-8, splits it at semicolons and picks out name and filename. trim_quotes strips
 * the surrounding quotes from those two parameters.
 */
#include "multipart/part_headers.h"

#include <cstddef>
#include <cstdint>

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::multipart {
namespace {

const HeaderField* find_header(std::span<const HeaderField> headers, std::string_view lower_name) noexcept {
  for (const HeaderField& field : headers) {
    if (equals_ignoring_ascii_case(field.name, lower_name)) return &field;
  }
  return nullptr;
}

}  // namespace

Result<ContentDisposition, MultipartError> parse_content_disposition(std::span<const HeaderField> headers) {
  const HeaderField* header = find_header(headers, "content-disposition");
  if (header == nullptr) return MultipartError::missing_content_disposition;
  if (!is_valid_utf8(header->value)) return MultipartError::invalid_content_disposition;

  ContentDisposition result;
  std::string_view rest = header->value;
  for (;;) {
    // When no ';' remains, semicolon is npos and substr takes the rest. The last piece is
    // therefore handled before the loop breaks.
    const std::size_t semicolon = rest.find(';');
    const std::string_view piece = trim_unicode_white_space(rest.substr(0, semicolon));
    // "filename=" does not begin with "name=", so the two tests cannot confuse each other. For
    // example, "form-data; name=\"a\"; filename=\"b.txt\"" gives name a and filename b.txt.
    if (piece.starts_with("name=")) {
      result.name = trim_quotes(piece.substr(5));
    } else if (piece.starts_with("filename=")) {
      result.filename = trim_quotes(piece.substr(9));
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return result;
}

std::optional<RepairedText> find_content_type(std::span<const HeaderField> headers) {
  const HeaderField* header = find_header(headers, "content-type");
  if (header == nullptr) return std::nullopt;
  return RepairedText(header->value);
}

std::string_view trim_quotes(std::string_view text) noexcept {
  const std::size_t begin = text.find_first_not_of('"');
  // An empty text, or one made only of quotes, gives an empty view at the text's end.
  if (begin == std::string_view::npos) return text.substr(text.size());
  const std::size_t end = text.find_last_not_of('"');
  return text.substr(begin, end + 1 - begin);
}

}  // namespace lumivore::multipart

#include "multipart/part_headers.h"

#include <cstddef>
#include <cstdint>

#include "core/ascii_case.h"
#include "url/utf8_repair.h"

namespace lumivore::multipart {
namespace {

const HeaderField* find_header(std::span<const HeaderField> headers, std::string_view lower_name) noexcept {
  for (const HeaderField& field : headers) {
    if (equals_ignoring_ascii_case(field.name, lower_name)) return &field;
  }
  return nullptr;
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the sequence of `length` bytes at `p`. REQUIRES: valid UTF-8.
char32_t decode(const unsigned char* p, std::size_t length) noexcept {
  if (length == 1) return p[0];
  char32_t c = p[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

std::size_t sequence_length(unsigned char lead) noexcept {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// `text` without Unicode white space at either end. REQUIRES: valid UTF-8.
std::string_view trim_white_space(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t length = sequence_length(p[begin]);
    if (!is_white_space(decode(p + begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (p[start] & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(p + start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::variant<ContentDisposition, MultipartError> parse_content_disposition(std::span<const HeaderField> headers) {
  const HeaderField* header = find_header(headers, "content-disposition");
  if (header == nullptr) return MultipartError::missing_content_disposition;
  if (!url::is_valid_utf8(header->value)) return MultipartError::invalid_content_disposition;

  ContentDisposition result;
  std::string_view rest = header->value;
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view piece = trim_white_space(rest.substr(0, semicolon));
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
  if (begin == std::string_view::npos) return text.substr(text.size());
  const std::size_t end = text.find_last_not_of('"');
  return text.substr(begin, end + 1 - begin);
}

}  // namespace lumivore::multipart

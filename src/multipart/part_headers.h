// Reading the headers of a multipart part: the field name and file name from Content-Disposition, the
// content type, and the quote trimming both use.
//
// Header names are matched ASCII case-insensitively and the first matching header wins; later ones are
// ignored.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include "core/result.h"
#include "multipart/header_block.h"
#include "multipart/multipart_error.h"
#include "multipart/part.h"

namespace lumivore::multipart {

// The form field's name and file name, viewing the header value; each nullopt when not given.
struct ContentDisposition {
  std::optional<std::string_view> name;
  std::optional<std::string_view> filename;
};

// Reads the first Content-Disposition header. Its value must be valid UTF-8 (else
// invalid_content_disposition); without one: missing_content_disposition.
// The value is split at every ";" (quotes do not protect one, so filename="a;b" gives "a"), and each
// piece trimmed of Unicode white space. A piece beginning with "name=" or "filename=" (exactly so:
// "Name=" is not a name) sets that field to trim_quotes of the rest; a later piece overrides an
// earlier one. The disposition type (the first piece) is not checked.
Result<ContentDisposition, MultipartError> parse_content_disposition(std::span<const HeaderField> headers);

// The value of the first Content-Type header as UTF-8, invalid sequences replaced by U+FFFD; nullopt
// without one.
std::optional<RepairedText> find_content_type(std::span<const HeaderField> headers);

// `text` without every double quote at its start and every one at its end: "\"\"a\"\"" gives "a",
// "\"a" gives "a". Inner quotes and backslashes stay.
std::string_view trim_quotes(std::string_view text) noexcept;

}  // namespace lumivore::multipart

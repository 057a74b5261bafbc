// Why the multipart parser gave up on a body. The codes are fixed (0 to 5); the errors carry no text
// because the callers only stop on them and keep the parts read before.
#pragma once

#include <cstdint>

namespace lumivore::multipart {

enum class MultipartError : std::uint8_t {
  missing_boundary = 0,             // no delimiter where one must follow: at the start or after headers
  missing_crlf = 1,                 // a delimiter line does not end in CR LF after its padding
  unterminated_headers = 2,         // no blank line ends the part's header block
  invalid_headers = 3,              // a malformed header line, or more than 32 headers
  invalid_content_disposition = 4,  // the Content-Disposition value is not valid UTF-8
  missing_content_disposition = 5,  // the part has no Content-Disposition header
};

}  // namespace lumivore::multipart

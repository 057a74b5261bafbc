// HydrationError: why a schema could not be made self-contained by `hydrate` (hydration.h).
//
// The caller wraps it into LoadError (load_error.h) and leaves the one parameter, body or response
// media type out; nothing else of the load is affected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace lumivore::openapi {

enum class HydrationErrorCode : std::uint8_t {
  invalid_percent_encoding = 0,
  reference_not_found = 1,
  non_local_reference = 2,
};

struct HydrationError {
  // A reference's pointer, once percent-decoded, is not UTF-8 text; `position` is the byte offset of
  // the first invalid sequence in the decoded pointer.
  struct InvalidPercentEncoding {
    std::size_t position = 0;
  };
  // The pointer of `reference` names nothing in the document.
  struct ReferenceNotFound {
    std::string reference;
  };
  // A "$ref" string that does not begin with "#/": a file, a URL, "#" alone, the empty text.
  struct NonLocalReference {
    std::string reference;
  };

  std::variant<InvalidPercentEncoding, ReferenceNotFound, NonLocalReference> detail;

  HydrationErrorCode code() const noexcept { return static_cast<HydrationErrorCode>(detail.index()); }
};

}  // namespace lumivore::openapi

// URI references as JSON Schema uses them (RFC 3986): splitting, resolution against a base, and the
// split of a resolved reference into the resource URI and the fragment.
//
// Splitting follows the regular expression of RFC 3986 appendix B, so it never fails; whether a text
// is a well-formed URI is a question for the "uri" formats, not for reference resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivore::jsonschema {

struct UriParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// The five components of `text` (views into it).
UriParts split_uri_reference(std::string_view text);

// RFC 3986 section 5.2: `reference` resolved against the absolute `base` (a base without a scheme is
// used as it is). The scheme is lower-cased; dot segments are removed.
std::string resolve_uri_reference(std::string_view base, std::string_view reference);

// A resolved reference split at its first "#": the part before (the resource) and the fragment,
// percent-decoded (nullopt when there is no "#").
struct UriAndFragment {
  std::string resource;
  std::optional<std::string> fragment;
};
UriAndFragment split_fragment(std::string_view uri);

}  // namespace lumivore::jsonschema

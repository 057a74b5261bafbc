// The "format" values the validator checks, in both drafts. One list: the keyword map builder makes
// entries only for these (an unchecked format could never be covered), and the validator dispatches
// its format checks on them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace lumivore::jsonschema {

// Sorted by bytes, so lookups can bisect.
inline constexpr std::array<std::string_view, 25> kKnownFormats = {
    "binary",
    "byte",
    "date",
    "date-time",
    "double",
    "duration",
    "email",
    "hostname",
    "idn-email",
    "idn-hostname",
    "int32",
    "int64",
    "ipv4",
    "ipv6",
    "iri",
    "iri-reference",
    "json-pointer",
    "regex",
    "relative-json-pointer",
    "time",
    "uri",
    "uri-reference",
    "uri-template",
    "uuid",
    "uuid4",
};

inline constexpr bool is_known_format(std::string_view name) noexcept {
  return std::binary_search(kKnownFormats.begin(), kKnownFormats.end(), name);
}

}  // namespace lumivore::jsonschema

// Why a URL did not parse.
//
// The URL Standard lists some forty validation errors, a dozen of which make parsing fail. Users see
// the failure as text ("Invalid URL: {}"), so every failing error of the standard is folded into one
// of the few kinds below, each with a fixed description:
//
//   relative_url_without_base   no scheme (missing-scheme-non-relative-URL): the input is relative
//                               and we never parse against a base
//   empty_host                  host-missing: "http://", "http://user@/", "http://:80/", and a
//                               domain that IDNA mapping turns into nothing
//   invalid_port                port-invalid, port-out-of-range
//   invalid_ipv4_address        IPv4-too-many-parts, IPv4-non-numeric-part, IPv4-out-of-range-part
//   invalid_ipv6_address        IPv6-* and IPv4-in-IPv6-* (including an unclosed "[")
//   invalid_domain_character    host-invalid-code-point (opaque hosts), domain-invalid-code-point
//   invalid_international_domain  domain-to-ASCII (UTS #46 processing refused the domain)
//   too_long                    our own limit: a serialised URL must stay below 4 GiB, because
//                               component positions are 32-bit
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace lumivore::url {

enum class UrlError : std::uint8_t {
  relative_url_without_base,
  empty_host,
  invalid_port,
  invalid_ipv4_address,
  invalid_ipv6_address,
  invalid_domain_character,
  invalid_international_domain,
  too_long,
};

// The user-visible description, e.g. "relative URL without a base" or "invalid port number".
std::string_view url_error_text(UrlError error) noexcept;

// A parsing step that writes its part of the URL and can fail.
using UrlStep = Result<void, UrlError>;

}  // namespace lumivore::url

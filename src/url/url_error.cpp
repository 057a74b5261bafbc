#include "url/url_error.h"

namespace lumivore::url {

std::string_view url_error_text(UrlError error) noexcept {
  switch (error) {
    case UrlError::relative_url_without_base:
      return "relative URL without a base";
    case UrlError::empty_host:
      return "empty host";
    case UrlError::invalid_port:
      return "invalid port number";
    case UrlError::invalid_ipv4_address:
      return "invalid IPv4 address";
    case UrlError::invalid_ipv6_address:
      return "invalid IPv6 address";
    case UrlError::invalid_domain_character:
      return "invalid domain character";
    case UrlError::invalid_international_domain:
      return "invalid international domain name";
    case UrlError::too_long:
      return "URL too long";
  }
  return "invalid URL";
}

}  // namespace lumivore::url

// A parsed URL: its serialisation (href) with the positions of its components.
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// `parse_url` runs the URL Standard's basic URL parser on an absolute URL, without a base URL and
// without state override, with UTF-8 as the query encoding, and serialises the result while it
// parses. A `Url` is that one text plus a handful of 32-bit positions, so every component is a
// view into `href()` and reading the path, query or fragment costs nothing.
//
// The text handed to `parse_url` is treated as UTF-8; bytes that are not valid UTF-8 count as
// U+FFFD, as if the caller had decoded them leniently. Parsing `href()` again gives an equal URL.
//
// Example: "HTTP://User:Pw@Example.COM:8080/a/./b/../c?q=1#frag" gives the href
// "http://User:Pw@example.com:8080/a/c?q=1#frag", scheme "http", username "User", password "Pw",
// host "example.com", port 8080, path "/a/c", query "q=1", fragment "frag".
//
// Thread safety: a `Url` is a value; const member functions may be called concurrently.
// `parse_url` is reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "url/url_error.h"

namespace lumivore::url {

class Url {
 public:
  // The whole serialisation, e.g. "https://example.com/pets?limit=10".
  const std::string& href() const noexcept { return href_; }

  // Lower-case scheme without the ":" ("http", "mailto", "web+demo").
  std::string_view scheme() const noexcept { return view(0, scheme_end_); }
  // Whether the scheme is one of ftp, file, http, https, ws, wss.
  bool is_special() const noexcept { return special_; }

  // Percent-encoded user information; empty when absent.
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;

  // Whether the URL has a host at all ("file:///x" has the empty host; "mailto:x" has none).
  bool has_host() const noexcept { return has_host_; }
  // The serialised host: a domain, dotted IPv4, bracketed IPv6, or an opaque host; empty when the
  // host is empty or absent.
  std::string_view host() const noexcept { return view(host_start_, host_end_); }
  // The port; absent when not given or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const noexcept {
    if (port_ == kNone) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
  }

  // The serialised path, percent-encoded: "/a/b" for hierarchical paths (special URLs always
  // have at least "/"), or the opaque path as written after the scheme ("mailto:x@y" gives
  // "x@y"). May be empty for URLs that are not special.
  std::string_view path() const noexcept { return view(path_start_, path_end()); }
  // Whether the path is opaque (no "/" after "scheme:"), as in "mailto:" or "data:" URLs.
  bool has_opaque_path() const noexcept { return opaque_path_; }

  // The query without "?", percent-encoded; absent when the URL has no "?" ("a?" gives "").
  std::optional<std::string_view> query() const noexcept {
    if (query_start_ == kNone) return std::nullopt;
    return view(query_start_ + 1, fragment_start_ == kNone ? size() : fragment_start_);
  }
  // The fragment without "#", percent-encoded; absent when the URL has no "#".
  std::optional<std::string_view> fragment() const noexcept {
    if (fragment_start_ == kNone) return std::nullopt;
    return view(fragment_start_ + 1, size());
  }

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  Url() = default;
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(href_.size()); }
  std::uint32_t path_end() const noexcept {
    return query_start_ != kNone ? query_start_ : fragment_start_ != kNone ? fragment_start_ : size();
  }
  std::string_view view(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(href_).substr(begin, end - begin);
  }

  // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  //         ["?" query] ["#" fragment]
  std::string href_;
  std::uint32_t scheme_end_ = 0;    // the ":" after the scheme
  std::uint32_t username_end_ = 0;  // == host_start_ when there are no credentials
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kNone;     // the "?"
  std::uint32_t fragment_start_ = kNone;  // the "#"
  std::uint32_t port_ = kNone;
  bool special_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Either a Url or the reason it did not parse.
using UrlParseResult = Result<Url, UrlError>;

inline std::string_view Url::username() const noexcept {
  return has_host_ ? view(scheme_end_ + 3, username_end_) : std::string_view();
}

inline std::string_view Url::password() const noexcept {
  if (username_end_ < host_start_ && href_[username_end_] == ':') return view(username_end_ + 1, host_start_ - 1);
  return {};
}

// Parses `input` as an absolute URL (no base URL). Leading and trailing C0 controls and spaces
// and every tab and newline are ignored, as the standard says.
UrlParseResult parse_url(std::string_view input);

}  // namespace lumivore::url

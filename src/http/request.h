// Request: the request side of one recorded HTTP exchange, as a plain record that does not depend on
// the client library that produced it.
//
// The binding layer builds one per exchange with Request::create, which parses the URL text; a text
// that is not an absolute URL is refused with the URL parser's error, and nothing is recorded for that
// exchange. The record owns its four parts and leaves them public: recording moves them into an
// interaction as they are, so the URL text, the body bytes and the header buffer are never copied.
//
// Thread safety: a value; const access may be shared, anything else may not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/internal_stop.h"
#include "http/headers.h"
#include "http/method.h"
#include "url/url.h"
#include "url/url_error.h"

namespace lumivore::http {

class RequestResult;

struct Request {
  // The parsed absolute URL; its fragment, if any, is kept.
  url::Url url;
  // Absent when the client's request carried no body; otherwise the raw bytes, possibly none.
  std::optional<std::string> body;
  Headers headers;
  Method method;

  // Parses `url_text` as an absolute URL (default options, no base URL) and moves the parts into a
  // Request. On failure `body` and `headers` are released and the parser's error is returned; its
  // display text is url::url_error_text(error), e.g. "relative URL without a base".
  static RequestResult create(Method method, std::string_view url_text, std::optional<std::string> body,
                              Headers headers);
};

// Either a Request or the reason its URL did not parse.
class [[nodiscard]] RequestResult {
 public:
  RequestResult(Request&& request) : v_(std::in_place_index<0>, std::move(request)) {}
  RequestResult(url::UrlError error) : v_(std::in_place_index<1>, error) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // REQUIRES: ok().
  const Request& value() const& { return std::get<0>(checked()); }
  Request& value() & { return std::get<0>(checked()); }
  Request&& value() && { return std::get<0>(std::move(checked())); }

  // REQUIRES: !ok().
  url::UrlError error() const {
    if (ok()) internal_stop("Request result holds a request");
    return std::get<1>(v_);
  }
  // The parser's description of the error, for "Invalid URL: {}". REQUIRES: !ok().
  std::string_view error_text() const { return url::url_error_text(error()); }

 private:
  std::variant<Request, url::UrlError>& checked() {
    if (!ok()) internal_stop("Request result holds an error");
    return v_;
  }
  const std::variant<Request, url::UrlError>& checked() const {
    if (!ok()) internal_stop("Request result holds an error");
    return v_;
  }

  std::variant<Request, url::UrlError> v_;
};

}  // namespace lumivore::http

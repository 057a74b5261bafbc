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

#include "core/result.h"
#include "http/headers.h"
#include "http/method.h"
#include "url/url.h"
#include "url/url_error.h"

namespace lumivore::http {

struct Request;
// Either a Request or the reason its URL did not parse.
using RequestResult = Result<Request, url::UrlError>;

struct Request {
  // The parsed absolute URL; its fragment, if any, is kept.
  url::Url url;
  // Absent when the client's request carried no body; otherwise the raw bytes, possibly none.
  std::optional<std::string> body;
  Headers headers;
  Method method;

  // Parses `url_text` as an absolute URL (default options, no base URL) and moves the parts into a
  // Request. On failure `body` and `headers` are released and the parser's error is returned; its
  // display text is url::url_error_text(error), e.g. "relative URL without a base", which callers
  // show as "Invalid URL: {}".
  static RequestResult create(Method method, std::string_view url_text, std::optional<std::string> body,
                              Headers headers);
};

}  // namespace lumivore::http

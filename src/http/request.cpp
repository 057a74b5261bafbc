/*
 * Parses the URL text first; only a URL that parses yields a Request holding the method, body and
 * headers, otherwise the parser's error is returned.
 */
#include "http/request.h"

namespace lumivore::http {

RequestResult Request::create(Method method, std::string_view url_text, std::optional<std::string> body,
                              Headers headers) {
  url::UrlParseResult parsed = url::parse_url(url_text);
  if (!parsed) return parsed.error();
  return RequestResult(std::in_place, std::move(parsed).value(), std::move(body), std::move(headers), method);
}

}  // namespace lumivore::http

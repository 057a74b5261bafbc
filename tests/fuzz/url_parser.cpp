// URL parser: any text either fails or gives a URL whose href parses again to the same href, with the
// same components.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = lumivore::fuzz::as_text(data, size);
  lumivore::url::UrlParseResult parsed = lumivore::url::parse_url(input);
  if (!parsed.ok()) return 0;
  const lumivore::url::Url& url = parsed.value();
  const std::string& href = url.href();
  lumivore::url::UrlParseResult again = lumivore::url::parse_url(href);
  FUZZ_CHECK(again.ok(), href);
  const lumivore::url::Url& second = again.value();
  FUZZ_CHECK(second.href() == href, href + " became " + second.href());
  FUZZ_CHECK(second.scheme() == url.scheme() && second.username() == url.username() &&
                 second.password() == url.password() && second.host() == url.host() && second.port() == url.port() &&
                 second.path() == url.path() && second.query() == url.query() && second.fragment() == url.fragment() &&
                 second.has_host() == url.has_host() && second.has_opaque_path() == url.has_opaque_path(),
             href);
  // The components are views into the href.
  for (std::string_view part : {url.scheme(), url.username(), url.password(), url.host(), url.path()}) {
    FUZZ_CHECK(lumivore::fuzz::within(part, href), href);
  }
  FUZZ_CHECK(!url.is_special() || url.path().starts_with("/"), href);
  return 0;
}

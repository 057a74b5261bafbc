#include "url/shown_location.h"

#include <algorithm>

#include "core/ascii.h"
#include "url/url.h"

namespace lumivore::url {
namespace {

bool is_scheme_character(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

// Where the authority of "scheme://..." starts, or npos when `location` does not begin that way.
std::size_t authority_start(std::string_view location) {
  const std::size_t colon = location.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(location[0])) return std::string_view::npos;
  for (std::size_t i = 1; i < colon; ++i) {
    if (!is_scheme_character(location[i])) return std::string_view::npos;
  }
  return colon + 3;
}

// `rest` (what follows the user information) without its query; the fragment stays.
std::string& append_without_query(std::string& shown, std::string_view rest) {
  const std::size_t hash = rest.find('#');
  const std::size_t query = rest.substr(0, hash).find('?');
  if (query == std::string_view::npos) return shown += rest;
  shown += rest.substr(0, query);
  if (hash != std::string_view::npos) shown += rest.substr(hash);
  return shown;
}

// The text as written, with the user information and the query cut where "scheme://" spells them.
std::string written_without_secrets(std::string_view location) {
  const std::size_t start = authority_start(location);
  if (start == std::string_view::npos) return std::string(location);
  const std::size_t end = std::min(location.find_first_of("/?#\\", start), location.size());
  const std::size_t at = location.substr(start, end - start).rfind('@');
  std::string shown(location.substr(0, start));
  return append_without_query(shown, location.substr(at == std::string_view::npos ? start : start + at + 1));
}

// The parsed URL's serialisation without its user information and query.
std::string serialised_without_secrets(const Url& url) {
  const std::string_view href = url.href();
  std::string shown;
  if (url.has_host()) {
    const std::size_t host = static_cast<std::size_t>(url.host().data() - href.data());
    shown.append(href.substr(0, url.scheme().size() + 3)).append(href.substr(host));
  } else {
    shown = href;
  }
  const std::size_t fragment = shown.find('#');
  const std::size_t query = shown.substr(0, fragment).find('?');
  if (query != std::string::npos)
    shown.erase(query, fragment == std::string::npos ? std::string::npos : fragment - query);
  return shown;
}

// A text the URL parser refused. A relative one that does not start with "//" is a file name and is
// shown as it is. Otherwise (a scheme, or "//" in front), anything up to the last "@" may be user
// information, for a parser that got further would have ended it there: the scheme and the slashes
// after it are shown, then only what follows that "@", without its query.
std::string unparsed_without_secrets(std::string_view location) {
  std::string text;
  for (const char c : location) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const std::size_t first =
      static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), is_c0_or_space) - text.begin());
  std::string_view view = std::string_view(text).substr(first);
  std::size_t prefix = 0;
  if (!view.empty() && is_ascii_alpha(view[0])) {
    while (prefix < view.size() && is_scheme_character(view[prefix])) ++prefix;
    prefix = prefix < view.size() && view[prefix] == ':' ? prefix + 1 : 0;
  }
  const bool network_path = view.size() >= 2 && is_slash(view[0]) && is_slash(view[1]);
  if (prefix == 0 && !network_path) return std::string(location);
  while (prefix < view.size() && is_slash(view[prefix])) ++prefix;
  const std::size_t at = view.rfind('@');
  std::string shown(view.substr(0, prefix));
  return append_without_query(shown, view.substr(at == std::string_view::npos || at < prefix ? prefix : at + 1));
}

}  // namespace

std::string shown_location(std::string_view location) {
  const UrlParseResult parsed = parse_url(location);
  if (!parsed.ok()) return unparsed_without_secrets(location);
  const Url& url = parsed.value();
  if (url.username().empty() && url.password().empty() && !url.query()) return std::string(location);
  // The text as written where cutting it gives the same URL without secrets; any other spelling the
  // parser accepts ("http:/u:p@host", backslashes, spaces in front) is shown serialised.
  std::string shown = serialised_without_secrets(url);
  std::string written = written_without_secrets(location);
  const UrlParseResult again = parse_url(written);
  if (again.ok() && again.value().href() == shown) return written;
  return shown;
}

}  // namespace lumivore::url

#include "url/shown_location.h"

#include <algorithm>

#include "core/ascii.h"

namespace lumivore::url {
namespace {

bool is_scheme_character(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

// Where the authority of "scheme://..." starts, or npos when `location` does not begin that way.
std::size_t authority_start(std::string_view location) {
  const std::size_t colon = location.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(location[0])) return std::string_view::npos;
  for (std::size_t i = 1; i < colon; ++i) {
    if (!is_scheme_character(location[i])) return std::string_view::npos;
  }
  return colon + 3;
}

}  // namespace

std::string shown_location(std::string_view location) {
  const std::size_t start = authority_start(location);
  if (start == std::string_view::npos) return std::string(location);
  const std::size_t end = std::min(location.find_first_of("/?#\\", start), location.size());
  const std::size_t at = location.substr(start, end - start).rfind('@');
  std::string shown(location.substr(0, start));
  std::string_view rest = location.substr(at == std::string_view::npos ? start : start + at + 1);
  const std::size_t hash = rest.find('#');
  const std::size_t query = rest.substr(0, hash).find('?');
  if (query == std::string_view::npos) {
    shown += rest;
  } else {
    shown += rest.substr(0, query);
    if (hash != std::string_view::npos) shown += rest.substr(hash);
  }
  return shown;
}

}  // namespace lumivore::url

#include "reports/report_location.h"

#include <algorithm>

#include "core/ascii.h"

namespace lumivore::openapi {
namespace {

bool is_scheme_character(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::string location_for_report(std::string_view location) {
  const std::size_t colon = location.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(location[0])) return std::string(location);
  for (std::size_t i = 1; i < colon; ++i) {
    if (!is_scheme_character(location[i])) return std::string(location);
  }
  const std::size_t start = colon + 3;
  const std::size_t end = std::min(location.find_first_of("/?#\\", start), location.size());
  const std::size_t at = location.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(location);
  std::string shown(location.substr(0, start));
  shown += location.substr(start + at + 1);
  return shown;
}

}  // namespace lumivore::openapi

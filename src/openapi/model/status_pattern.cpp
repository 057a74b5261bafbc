#include "openapi/model/status_pattern.h"

#include "core/ascii.h"

namespace lumivore::openapi {

LoadResult<StatusPattern> parse_status_pattern(std::string_view key) {
  if (key.size() != 3) return LoadError{LoadError::StatusLength{}};
  StatusPattern pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = key[i];
    if (c == 'X') {
      pattern.positions[i] = StatusPosition{false, 0};
    } else if (is_ascii_digit(c)) {
      pattern.positions[i] = StatusPosition{true, static_cast<std::uint8_t>(c - '0')};
    } else {
      return LoadError{LoadError::StatusCharacter{c}};
    }
  }
  return pattern;
}

}  // namespace lumivore::openapi

// StatusPattern: a declared response's status key ("200", "2XX", "XXX"): its parsing, its written
// form and which statuses it matches.
//
// Three positions (hundreds, tens, units), each a fixed digit or a wildcard ("X"). The number of
// fixed positions is the pattern's rank: declared responses are kept most fixed positions first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "openapi/model/load_error.h"

namespace lumivore::openapi {

struct StatusPosition {
  bool fixed = false;
  std::uint8_t digit = 0;  // 0 to 9 when fixed; meaningless otherwise

  friend bool operator==(const StatusPosition&, const StatusPosition&) = default;
};

struct StatusPattern {
  std::array<StatusPosition, 3> positions{};  // hundreds, tens, units

  // The all-wildcard pattern "XXX" of the default response.
  static StatusPattern any() noexcept { return StatusPattern{}; }
  // How many positions are fixed (0 to 3).
  int fixed_count() const noexcept {
    return int{positions[0].fixed} + int{positions[1].fixed} + int{positions[2].fixed};
  }
  // Whether `status` has the digit of every fixed position (a status above 999 has a hundreds
  // "digit" of 10 or more, which no fixed position matches).
  bool matches(std::uint16_t status) const noexcept {
    const std::array<unsigned, 3> digits = {status / 100u, status / 10u % 10u, status % 10u};
    for (std::size_t i = 0; i < 3; ++i) {
      if (positions[i].fixed && positions[i].digit != digits[i]) return false;
    }
    return true;
  }

  friend bool operator==(const StatusPattern&, const StatusPattern&) = default;
};

// One key of a "responses" map other than "default": exactly three bytes, each a digit or an
// upper-case "X". Wrong length gives LoadError status_length; the first other character (a
// lower-case "x" too) gives status_character carrying it.
LoadResult<StatusPattern> parse_status_pattern(std::string_view key);

// The written form: each fixed position its digit, each wildcard an "X" ("200", "2XX", "X0X", "XXX").
// Three characters viewing static storage: the texts of all 1,331 patterns are one constant table,
// so response lists, statistics and reports name a pattern without allocating. Where a list names
// the declared default response, callers write "default" instead.
std::string_view status_pattern_text(const StatusPattern& pattern) noexcept;

}  // namespace lumivore::openapi

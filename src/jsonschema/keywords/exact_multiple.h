// Whether one JSON number is an integer multiple of another, decided on the exact decimal values of
// their texts (0.3 is a multiple of 0.1; 1e308 of 0.5), never on binary floats.
//
// A divisor of up to 18 significant digits costs one pass over the value's digits. A longer divisor
// needs big-number division, one pass over the divisor per nine digits of the value: that work is
// bounded by kMaxMultipleOfWork (about 5 ms), and a check that would exceed it reads as "not a
// multiple", the way a "pattern" search stopped by its limit reads as no match. So a 20-digit
// divisor takes values of up to some 1.6 million digits exactly, a 2,000-digit one up to 78,000, a
// 20,000-digit one up to 16,000. A value with fewer digits than the divisor is decided at once.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumivore::jsonschema {

// Work of one exact check with a long divisor: (value digits / 9) * (divisor digits / 9 + 8).
inline constexpr std::size_t kMaxMultipleOfWork = std::size_t{2} << 20;

// REQUIRES: both are JSON number texts; `divisor` is not zero.
bool is_multiple_of(std::string_view value, std::string_view divisor);

}  // namespace lumivore::jsonschema

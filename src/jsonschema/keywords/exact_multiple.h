// Whether one JSON number is an integer multiple of another, decided on the exact decimal values of
// their texts (0.3 is a multiple of 0.1; 1e308 of 0.5), never on binary floats.
#pragma once

#include <string_view>

namespace lumivore::jsonschema {

// REQUIRES: both are JSON number texts; `divisor` is not zero.
bool is_multiple_of(std::string_view value, std::string_view divisor);

}  // namespace lumivore::jsonschema

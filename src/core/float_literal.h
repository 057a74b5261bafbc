// Floating-point literals in request and body texts.
//
// Parameter values, form fields and XML texts reach the recorder as text; where a schema admits
// numbers, a text is read as one when it is exactly such a literal. The grammar is wider than JSON's
// (a "+" sign, "5." and ".5", the words inf, infinity and nan) and narrower than strtod's (no white
// space, no hexadecimal floats, no trailing bytes).
#pragma once

#include <optional>
#include <string_view>

namespace lumivore {

// An optional "+" or "-", then either decimal digits with an optional "." and more digits (at least
// one digit in all), optionally followed by "e" or "E", an optional sign and one or more digits; or
// "inf", "infinity" or "nan" in any letter case. Nothing else, spaces included. The value is the
// nearest double; a literal beyond the range of doubles is infinite, one below it zero. nullopt when
// the text is no such literal.
std::optional<double> read_float_literal(std::string_view text) noexcept;

}  // namespace lumivore

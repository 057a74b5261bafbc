// Reading the texts of an XML body (element text, attribute values) as JSON values.
//
// An XML text has no type of its own: the JSON types the schema admits at its place decide what it
// becomes. Structure never comes from text here (arrays and objects come from the elements), and
// the text is never trimmed: " 42" stays a string even where only integers are admitted.
//
// The literal grammars are those of the scalar coercion of parameter values: read_float_literal
// (core/float_literal.h) is that coercion's floating-point reading; read_xml_integer differs from
// its integer reading in that leading zeros are allowed ("007" is 7) and the range is that of a
// signed 64-bit integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/float_literal.h"
#include "core/json_value.h"

namespace lumivore::xml {

// An optional "+" or "-" and one or more ASCII digits whose value fits a signed 64-bit integer;
// leading zeros allowed. nullopt for anything else (spaces, ".", an empty text, out of range).
std::optional<std::int64_t> read_xml_integer(std::string_view text) noexcept;

// The floating-point literal reading shared with the parameter coercion (core/float_literal.h).
using ::lumivore::read_float_literal;

// The JSON value of an XML text under `types` (JsonTypeSet bits, 0 when nothing is known):
//
// types 0:  "true"/"false" (ASCII case ignored) are booleans; an integer text (read_xml_integer)
//           is a Number with its canonical text ("007" gives 7, "-0" gives 0); a finite
//           floating-point literal is a Number with the shortest text that reads back ("1.50"
//           gives 1.5, "1e3" gives 1000.0); anything else is a String, "NaN" and "inf" included.
// types set, first match wins:
//   null admitted and the text is "null" (ASCII case ignored)       -> null
//   boolean admitted: "true" or "1" -> true, "false" or "0" -> false (case ignored for the words)
//   integer admitted, string not: an integer text                   -> its Number
//   number admitted, string not: a finite floating-point literal    -> its Number
//   otherwise (also when only arrays or objects are admitted)       -> a String of the text
JsonValue coerce_value_for_xml(std::string_view text, std::uint8_t types);

}  // namespace lumivore::xml

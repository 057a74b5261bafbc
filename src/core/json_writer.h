// JSON writer: JsonValue to text, compact or pretty.
//
// Compact: no white space between tokens. Pretty: two spaces of indentation per level, one element
// or member per line, ": " after keys, empty containers as "[]" and "{}". Members come in the
// value's key order (byte order); numbers are written as their stored text, unchanged.
//
// Strings use the standard escapes: quotation mark and reverse solidus escaped with a reverse
// solidus; 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n \f \r; other bytes below 0x20 as \u00xx with
// lower-case hexadecimal digits; everything else, "/" and non-ASCII included, unchanged.
//
// Writing never fails and never recurses (an explicit stack walks deep values).
#pragma once

#include <string>
#include <string_view>

#include "core/json_value.h"

namespace lumivore {

std::string write_json(const JsonValue& value);
std::string write_json_pretty(const JsonValue& value);
void append_json(std::string& out, const JsonValue& value);
void append_json_pretty(std::string& out, const JsonValue& value);

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);
// Appends the escaped characters of `text` without the surrounding quotes.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace lumivore

// JSON Pointer (RFC 6901): lookup in a JsonValue and the escaping of segments.
//
// Lookup rules: the empty pointer is the whole value; any other pointer must begin with "/". Each
// segment is unescaped ("~1" to "/", then "~0" to "~"; a "~" followed by anything else makes the
// pointer invalid). An object segment is a member key; an array segment must be a decimal index
// without sign or leading zero ("0" itself allowed) below the array's length ("-" names nothing).
// There is no percent-decoding: a pointer spelled with %2F finds nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace lumivore {

// The value that `pointer` names inside `root`, or nullptr when it names nothing (or is malformed).
// The result points into `root` and lives as long as `root` is neither changed nor destroyed.
const JsonValue* resolve_pointer(const JsonValue& root, std::string_view pointer);
// The same place for writing. Each container the walk passes through is made private to `root`
// first (copy-on-write: a node shared with other copies is copied one level deep), so a change
// through the result is seen through `root` only. The result lives until `root` is next changed.
JsonValue* resolve_pointer_mut(JsonValue& root, std::string_view pointer);

// A strict array index segment: "0", "7", "42"; not "", "00", "+1", "-1", "1.0" or values beyond
// size_t.
std::optional<std::size_t> parse_pointer_index(std::string_view segment);

// "~" as "~0", "/" as "~1".
std::string escape_pointer_segment(std::string_view segment);
void append_pointer_segment(std::string& pointer, std::string_view segment);  // appends "/" + escaped
// The inverse of escape_pointer_segment; nullopt for a "~" not followed by "0" or "1".
std::optional<std::string> unescape_pointer_segment(std::string_view segment);

// base + "/" + escaped segment; the base is used unchanged. join_pointer("/properties", "a/b~c") is
// "/properties/a~1b~0c", join_pointer("", "type") is "/type".
std::string join_pointer(std::string_view base, std::string_view segment);
// base + "/" + the decimal index.
std::string join_pointer(std::string_view base, std::size_t index);

}  // namespace lumivore

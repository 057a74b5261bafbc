// Scalar readings: the null, boolean, integer and number stages that turn a parameter or form-field
// text into one JSON scalar, which the whole-value coercions and the delimited readings both use.
//
// These stages sit below both scalar_coercion.h (which adds the array and object readings of a
// whole value) and delimited_values.h (which cuts a text into items): an item is never split again,
// so reading it needs the scalar stages only, and the two families do not call each other in a
// circle. The rules of each stage are listed in scalar_coercion.h.
//
// Pure; callable from any thread. The shared empty schema is created once, safely under races.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "openapi/model/decoding_hints.h"

namespace lumivore::openapi {

// The empty schema {}, built once for the process and never changed.
const JsonValue& empty_schema();

// "null", ASCII case ignored.
bool is_null_word(std::string_view text) noexcept;
// The boolean of a boolean word, or nullopt.
std::optional<bool> read_boolean_word(std::string_view text) noexcept;
// The Number of an integer text, or nullopt.
std::optional<JsonValue> read_integer_text(std::string_view text);
// The Number of a floating-point literal, Null for an infinite or NaN value; nullopt when the text
// is no literal or begins with "00".
std::optional<JsonValue> read_number_text(std::string_view text);
// Whether integers and numbers are read at all: not where the schema describes numeric-looking
// strings (numeric_string with string admitted).
bool numbers_readable(const DecodingHints& hints) noexcept;

// The first scalar reading that the hints' types admit, in the order null, boolean, integer,
// number; nullopt when none fits.
std::optional<JsonValue> read_scalar(std::string_view text, const DecodingHints& hints);

}  // namespace lumivore::openapi

// DecodingHints: what the decoders of parameter and form-field texts need to know of a schema.
//
// Four one-byte fields, read together as the flags of one coercion: whether the schema describes
// numeric-looking strings (then a text is not also tried as an integer or number when strings are
// admitted), the explode flag and style of a form property (parameter models put true and form
// there), and the JSON types the schema admits.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "core/json_type_set.h"
#include "openapi/model/schema_value_error.h"

namespace lumivore::openapi {

// The styles a form property's "encoding" can name.
enum class StyleCode : std::uint8_t {
  form = 0,
  space_delimited = 1,
  pipe_delimited = 2,
  deep_object = 3,
};

struct DecodingHints {
  bool numeric_string = false;
  bool explode = true;
  StyleCode style = StyleCode::form;
  JsonTypeSet types = JsonTypeSet::all();

  // Where the types of a schema cannot be determined, and for undeclared form fields: every type,
  // numeric strings, exploded, form.
  static constexpr DecodingHints catch_all() noexcept { return {true, true, StyleCode::form, JsonTypeSet::all()}; }
  friend constexpr bool operator==(const DecodingHints&, const DecodingHints&) = default;
};

// "form" 0, "spaceDelimited" 1, "pipeDelimited" 2, "deepObject" 3 (exact, case-sensitive); any other
// text, the empty one included, is a bad value with the key "style".
std::variant<StyleCode, SchemaValueError> parse_style_name(std::string_view text);

}  // namespace lumivore::openapi

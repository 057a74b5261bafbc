// DecodingHints: what the decoders of parameter and form-field texts need to know of a schema.
//
// Four one-byte fields, read together as the flags of one coercion: whether the schema describes
// numeric-looking strings (then a text is not also tried as an integer or number when strings are
// admitted), the explode flag and style of a form property (parameter models put true and form
// there), and the JSON types the schema admits.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json_type_set.h"
#include "core/result.h"
#include "openapi/model/schema_value_error.h"

namespace lumivore::openapi {

// How a parameter or form property lays its value out: the query styles (which a form property's
// "encoding" can name too), the path styles and the Swagger 2.0 collectionFormat codes. The values
// are distinct across the three families; the dialect and location tell which family a field holds.
enum class StyleCode : std::uint8_t {
  // query and form
  form,
  space_delimited,
  pipe_delimited,
  deep_object,
  // path
  simple,
  label,
  matrix,
  // collectionFormat
  csv,
  ssv,
  tsv,
  pipes,
  multi,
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

// "form", "spaceDelimited", "pipeDelimited", "deepObject" (exact, case-sensitive); any other
// text, the empty one included, is a bad value with the key "style".
Result<StyleCode, SchemaValueError> parse_style_name(std::string_view text);

}  // namespace lumivore::openapi

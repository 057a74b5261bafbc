/*
 * Turns the four OpenAPI query style names into StyleCode. Path styles and collectionFormat codes
 * are not accepted here and become a "style" error.
 */
#include "openapi/model/decoding_hints.h"

#include <string>

namespace lumivore::openapi {

Result<StyleCode, SchemaValueError> parse_style_name(std::string_view text) {
  if (text == "form") return StyleCode::form;
  if (text == "spaceDelimited") return StyleCode::space_delimited;
  if (text == "pipeDelimited") return StyleCode::pipe_delimited;
  if (text == "deepObject") return StyleCode::deep_object;
  return SchemaValueError::bad_value(std::string(text), "style");
}

}  // namespace lumivore::openapi

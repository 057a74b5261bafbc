/*
 * Looks up an embedded meta-schema's text by exact identifier, scanning in order; the first match
 * wins.
 */
#include "jsonschema/meta_schemas.h"

namespace lumivore::jsonschema {

std::optional<std::string_view> find_embedded_meta_schema(std::string_view uri) {
  for (const EmbeddedMetaSchema& schema : embedded_meta_schemas()) {
    if (schema.uri == uri) return schema.text;
  }
  return std::nullopt;
}

}  // namespace lumivore::jsonschema

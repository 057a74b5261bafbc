// The meta-schemas embedded at build time (draft-04, and draft 2020-12 with its vocabulary
// meta-schemas), read by the build from the JSON files in meta_schemas/.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lumivore::jsonschema {

struct EmbeddedMetaSchema {
  std::string_view uri;   // the identifier, without trailing "#"
  std::string_view text;  // the JSON text
};

std::span<const EmbeddedMetaSchema> embedded_meta_schemas();

// The text of the embedded meta-schema with identifier `uri` (without fragment), if any.
std::optional<std::string_view> find_embedded_meta_schema(std::string_view uri);

inline constexpr std::string_view kDraft4MetaSchemaUri = "http://json-schema.org/draft-04/schema";
inline constexpr std::string_view kDraft202012MetaSchemaUri = "https://json-schema.org/draft/2020-12/schema";

}  // namespace lumivore::jsonschema

// SchemaDialect: which OpenAPI dialect a document speaks.
//
// Decided once per load (document_loader.h) and kept by the load's ReferenceResolver: the operation
// builders choose the Swagger 2.0 or the OpenAPI 3 rules by it, and the schema compiler the JSON
// Schema draft (draft 4 for Swagger 2.0 and OpenAPI 3.0, 2020-12 for OpenAPI 3.1).
#pragma once

#include <cstdint>

#include "jsonschema/draft.h"

namespace lumivore::openapi {

enum class SchemaDialect : std::uint8_t {
  swagger2 = 0,
  openapi30 = 1,
  openapi31 = 2,
};

// The draft the schema compiler takes: JSON Schema 2020-12 for OpenAPI 3.1, draft 4 otherwise.
constexpr jsonschema::Draft schema_draft(SchemaDialect dialect) noexcept {
  return dialect == SchemaDialect::openapi31 ? jsonschema::Draft::draft2020_12 : jsonschema::Draft::draft4;
}

}  // namespace lumivore::openapi

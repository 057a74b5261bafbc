// JSON Schema drafts, numbered as the rest of the system numbers them (the draft code).
#pragma once

#include <cstdint>

namespace lumivore::jsonschema {

// Codes 1 to 3 exist only so that the numbering matches the draft codes that callers store; the
// validator compiles draft 4 (Swagger 2.0, OpenAPI 3.0) and draft 2020-12 (OpenAPI 3.1) only.
enum class Draft : std::uint8_t {
  draft4 = 0,
  draft6 = 1,
  draft7 = 2,
  draft2019_09 = 3,
  draft2020_12 = 4,
};

}  // namespace lumivore::jsonschema

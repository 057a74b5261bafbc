// The steps that recording by URL (ApiCoverage::record_interaction) and the outside tool's batches
// (ApiCoverage::record_for_operation) share once they know the operation.
#pragma once

#include "openapi/model/interaction.h"
#include "openapi/model/operation.h"
#include "openapi/record/parameter_checks.h"
#include "openapi/routing/path_captures.h"
#include "openapi/decode/query_parameters.h"
#include "openapi/record/response_recording.h"

namespace lumivore::openapi {

// Whether the operation has an OpenAPI 3 query parameter of style deepObject: the query is then
// also grouped by base[key] names.
[[nodiscard]] bool has_deep_object_query(const Operation& operation) noexcept;

// One hit on the operation; the first one fixes its first-seen time.
inline void count_operation_hit(Operation& operation, double timestamp) noexcept {
  if (operation.hits == 0) operation.first_seen = timestamp;
  ++operation.hits;
}

// What response recording reads of the interaction's response, with the "content-type" header looked
// up case-insensitively. REQUIRES: interaction.response.
[[nodiscard]] ResponseView response_view(const Interaction& interaction);

}  // namespace lumivore::openapi

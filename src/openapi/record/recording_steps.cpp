/*
 * Holds the steps that recording by URL and the batches share once the operation is known: finding
 * whether any OpenAPI 3 query parameter uses deepObject, and building the ResponseView that
 * response recording reads.
 */
#include "openapi/record/recording_steps.h"

#include "openapi/model/decoding_hints.h"

namespace lumivore::openapi {

bool has_deep_object_query(const Operation& operation) noexcept {
  for (const Parameter& parameter : operation.parameters) {
    const auto* p = std::get_if<OpenApi3Parameter>(&parameter.form);
    if (p != nullptr && p->location == ParameterLocation::query && p->style == StyleCode::deep_object) {
      return true;
    }
  }
  return false;
}

ResponseView response_view(const Interaction& interaction) {
  // The response is dereferenced unchecked, so callers test interaction.response first.
  const InteractionResponse& response = *interaction.response;
  ResponseView view;
  if (response.body) view.body = std::string_view(*response.body);
  // The view holds string_views into the interaction, so it must not outlive it.
  view.content_type = response.headers.get("content-type");
  view.timestamp = interaction.timestamp;
  view.elapsed = response.elapsed;
  view.status = response.status_code;
  return view;
}

}  // namespace lumivore::openapi

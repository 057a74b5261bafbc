/*
 * Three helpers for recording steps: a scan for deep-object query parameters, a dispatch of one
 * parameter check to its OpenAPI 3 or Swagger 2 checker, and a flat view of an interaction's
 * response.
 */
#include "openapi/recording_steps.h"

#include "kwtally/decoding_hints.h"

namespace lumivore::openapi {

// True at the first OpenAPI 3 query parameter with the deep-object style; a parameter whose form
// is not OpenApi3Parameter never counts.
bool has_deep_object_query(const Operation& operation) noexcept {
  for (const Parameter& parameter : operation.parameters) {
    const auto* p = std::get_if<OpenApi3Parameter>(&parameter.form);
    if (p != nullptr && p->location == StoredLocation::query &&
        p->style == static_cast<std::uint8_t>(kwtally::StyleCode::deep_object)) {
      return true;
    }
  }
  return false;
}

void check_parameter(const PathCaptures* path_parameters, const Interaction& interaction,
                     const QueryParameters& query, Parameter& parameter, double timestamp,
                     const ParameterRemap* remap) {
  // Every argument goes through unchanged; only the parameter's form picks the checker.
  if (parameter.is_openapi3()) {
    check_parameter_oas3(path_parameters, interaction, query, parameter, timestamp, remap);
  } else {
    check_parameter_swagger2(path_parameters, interaction, query, parameter, timestamp, remap);
  }
}

ResponseView response_view(const Interaction& interaction) {
  // The response is dereferenced without a check, so the interaction must carry one.
  const InteractionResponse& response = *interaction.response;
  ResponseView view;
  // Without a body the view's body stays default; otherwise it views the stored string, so the
  // view is valid only while the interaction lives.
  if (response.body) view.body = std::string_view(*response.body);
  view.content_type = response.headers.get("content-type");
  view.timestamp = interaction.timestamp;
  view.elapsed = response.elapsed;
  view.status = response.status_code;
  return view;
}

}  // namespace lumivore::openapi

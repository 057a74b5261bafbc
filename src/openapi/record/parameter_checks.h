// Parameter checks: one parameter (or request-body model) of the matched operation against one
// recorded interaction.
//
// A check finds the parameter's raw value in the request (path captures, query, headers, the
// "cookie" header, the body), decodes it into JSON values by the parameter's location, style and
// explode (OpenAPI 3) or collectionFormat (Swagger 2.0) and schema, validates each value with
// kwtally::validate_traced, and counts the check on the parameter's KeywordMap with
// kwtally::count_check: hits rise by one per check that reached a value, however many candidate
// readings it validated. A parameter the request does not carry, or whose value cannot be found in
// the required shape, is left without any count. A request body that reaches its model (by content
// type) always counts, also when nothing could be decoded from it.
//
// Recording calls check_parameter once for every entry of the operation's parameter list, in list
// order, with the path parameters of the template that matched, the interaction, its
// QueryParameters (taken apart once per interaction), the interaction's timestamp, a parameter-name
// remap when the path parameters carry another template's names, and the request's body as
// select_request_body read it (its content type, and the one OpenAPI 3 body model it counts on).
//
// Decoding never fails: a text that fits no reading becomes a JSON string for the validator to
// judge, and a malformed body yields what was read before the fault. Nothing is reported to the
// caller; every effect is a counter or a completion time inside the parameter's KeywordMap, planned
// (kwtally/count_plan.h) and applied by the caller. Checks read only what loading built, so any number
// of threads may run them at once.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "http/media_type.h"
#include "kwtally/count_plan.h"
#include "openapi/model/interaction.h"
#include "openapi/model/parameter.h"
#include "openapi/routing/path_captures.h"

namespace lumivore::openapi {

class QueryParameters;  // query_parameters.h

// The request's body as the checks of one exchange read it, taken once (select_request_body).
struct RequestBody {
  // The request's "content-type", parsed; null when the request has no body, no "content-type" or
  // one that does not parse as a media type, or when no parameter reads the body.
  const http::MediaType* content_type() const noexcept {
    return declared != nullptr ? declared : parsed ? &*parsed : nullptr;
  }
  // A model's declared_type when the header is its very text (it parses to that value), else the
  // header parsed here.
  const http::MediaType* declared = nullptr;
  std::optional<http::MediaType> parsed;
  // Whether the request has a body and a "content-type" (parsed or not) and a parameter reads it.
  bool has_content_type_header = false;
  // The OpenAPI 3 request-body model that the body counts on, so that one body counts once however
  // many keys of "content" could take it: the model whose key equals the request's "content-type"
  // (ASCII case ignored), else the first whose essence equals the request's (parameters such as
  // charset ignored), else the first "type/*" range of the request's type, else the first "*/*".
  // nullptr without a content type or when no model fits.
  const Parameter* model = nullptr;
};
[[nodiscard]] RequestBody select_request_body(std::span<const Parameter> parameters, const Interaction& interaction);

// Checks one entry of the parameter list, of either dialect: an OpenAPI 3 path, query, header or
// cookie parameter or request-body model of one media type; a Swagger 2.0 path, query, header or
// formData parameter or the "in": "body" parameter, at `position` in its operation's list.
// `path_parameters` may be null (no captures); `remap` is null unless the captures carry another
// template's parameter names. An OpenAPI 3 body model is checked only when it is `request_body.model`. The
// check's counts go into `plan` (kwtally/count_plan.h), aimed at the parameter's place
// (operation_maps.h); the check itself changes nothing.
void check_parameter(const PathCaptures* path_parameters, const Interaction& interaction, const QueryParameters& query,
                     const Parameter& parameter, std::size_t position, double timestamp, const ParameterRemap* remap,
                     const RequestBody& request_body, kwtally::CountPlan& plan);

}  // namespace lumivore::openapi

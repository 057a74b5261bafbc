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
// remap when the path parameters carry another template's names, and the one OpenAPI 3 body model
// that the request's body counts on (select_request_body).
//
// Decoding never fails: a text that fits no reading becomes a JSON string for the validator to
// judge, and a malformed body yields what was read before the fault. Nothing is reported to the
// caller; every effect is a counter or a completion time inside the parameter's KeywordMap, planned
// (kwtally/count_plan.h) and applied by the caller. Checks read only what loading built, so any number
// of threads may run them at once.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "kwtally/count_plan.h"
#include "openapi/model/interaction.h"
#include "openapi/model/parameter.h"
#include "openapi/routing/path_captures.h"

namespace lumivore::openapi {

class QueryParameters;  // query_parameters.h

// From the parameter names of one template to the names the same segments carry in the template
// that matched (RouteConflict::param_names).
using ParameterRemap = std::unordered_map<std::string, std::string>;

// The OpenAPI 3 request-body model among `parameters` that the request's body counts on, so that one
// body counts once however many keys of "content" could take it: the model whose key equals the
// request's "content-type" (ASCII case ignored), else the first whose essence equals the request's
// (parameters such as charset ignored), else the first "type/*" range of the request's type, else
// the first "*/*". nullptr when the request has no body, no "content-type" or one that does not
// parse as a media type, or no model fits.
[[nodiscard]] const Parameter* select_request_body(std::span<const Parameter> parameters,
                                                   const Interaction& interaction);

// Checks one entry of the parameter list, of either dialect: an OpenAPI 3 path, query, header or
// cookie parameter or request-body model of one media type; a Swagger 2.0 path, query, header or
// formData parameter or the "in": "body" parameter, at `position` in its operation's list.
// `path_parameters` may be null (no captures); `remap` is null unless the captures carry another
// template's parameter names. An OpenAPI 3 body model is checked only when it is `request_body`. The
// check's counts go into `plan` (kwtally/count_plan.h), aimed at the parameter's place
// (operation_maps.h); the check itself changes nothing.
void check_parameter(const PathCaptures* path_parameters, const Interaction& interaction, const QueryParameters& query,
                     const Parameter& parameter, std::size_t position, double timestamp, const ParameterRemap* remap,
                     const Parameter* request_body, kwtally::CountPlan& plan);

}  // namespace lumivore::openapi

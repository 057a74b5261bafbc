/*
 * Turns a finished RecordingPlan into counts on the spec and writes the once-per-operation notice
 * for an exchange that ran out of its work budget. Every target is found again by place: the
 * operation through operation_at, each keyword map through OperationMaps. place_text names the
 * spot the budget ran out in.
 */
#include "openapi/record/recording_plan.h"

#include <fmt/format.h>

#include "http/method.h"
#include "openapi/model/status_pattern.h"
#include "openapi/record/operation_maps.h"
#include "openapi/record/response_recording.h"

namespace lumivore::openapi {
namespace {

// Where an exchange ran out: "the request body", "query parameter \"n\"", "the 200 response body".
std::string place_text(const Operation& operation, kwtally::CountTarget target) {
  // Parameter targets index the operation's parameter list by position; any other group is a
  // response place, either kDefaultResponse or an index into responses, e.g. group 0 with status
  // "200" gives "the 200 response body".
  if (target.group == kParameterGroup) {
    const Parameter& parameter = operation.parameters[target.index];
    if (parameter.is_body()) return "the request body";
    return fmt::format("{} parameter \"{}\"", parameter_location_text(parameter.location()), parameter.name());
  }
  const std::string_view status =
      target.group == kDefaultResponse ? "default" : status_pattern_text(operation.responses[target.group].status);
  return fmt::format("the {} response body", status);
}

}  // namespace

std::optional<std::string> RecordingPlan::apply(ApiSpec& spec) const {
  // Every count of a plan belongs to its operation: none, nothing was planned.
  if (!operation) return std::nullopt;
  Operation& hit = spec.operation_at(*operation);
  count_operation_hit(hit, timestamp);
  // Neither a matched response nor an unexpected status means the exchange had no response, so no
  // response side is counted.
  if (response || unexpected) count_response(hit, response, status, elapsed, timestamp);
  counts.apply(OperationMaps(hit));
  const std::optional<kwtally::CountTarget>& ran_out = counts.ran_out_in();
  // The ran_out_of_work flag on the operation keeps later exchanges of the same operation silent;
  // only the first one to run out gets a notice.
  if (!ran_out || hit.ran_out_of_work) return std::nullopt;
  hit.ran_out_of_work = true;
  return fmt::format(
      "{} {}: an exchange ran out of its validation work budget in {}; that value and every later one of "
      "the exchange were recorded without keyword counts (told once per operation)",
      http::method_name(operation->method), spec.paths()[operation->path].key, place_text(hit, *ran_out));
}

}  // namespace lumivore::openapi

#include "openapi/record/recording_plan.h"

#include "openapi/record/operation_maps.h"
#include "openapi/record/recording_steps.h"
#include "openapi/record/response_recording.h"

namespace lumivore::openapi {

void RecordingPlan::apply(ApiSpec& spec) const {
  // Every count of a plan belongs to its operation: none, nothing was planned.
  if (!operation) return;
  Operation& hit = spec.operation_at(*operation);
  count_operation_hit(hit, timestamp);
  if (response || unexpected) count_response(hit, response, status, elapsed, timestamp);
  counts.apply(OperationMaps(hit));
}

}  // namespace lumivore::openapi

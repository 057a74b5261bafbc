#include "openapi/record/recording_plan.h"

#include "openapi/record/recording_steps.h"
#include "openapi/record/response_recording.h"

namespace lumivore::openapi {

void RecordingPlan::apply() const {
  if (operation != nullptr) {
    count_operation_hit(*operation, timestamp);
    if (response != nullptr || unexpected) count_response(*operation, response, status, elapsed, timestamp);
  }
  counts.apply();
}

}  // namespace lumivore::openapi

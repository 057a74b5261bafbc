// RecordingPlan: what recording one interaction changes, worked out before anything is changed.
//
// Recording splits in two. Planning (ApiCoverage::plan_interaction, const) routes the interaction,
// decodes its values and validates them with tracing; it reads only what loading built and no counter,
// so any number of threads may plan at once, also while another thread applies a plan or reads the
// counters. A plan names what it counts by place (the operation's OperationPlace, the response's
// ResponsePlace, each model's CountTarget: operation_maps.h), never by a mutable pointer. Applying
// (apply) finds them again in the model it is given and raises the counters: the operation's hit, the
// response's (or the unexpected list's), and the keyword counts of every check in check order
// (kwtally/count_plan.h). Only applying needs the coverage map for itself, and since no step of a plan
// depends on the counters it meets, the counters after any number of plans applied in any order are
// those of recording the same interactions one by one (times of first sight and completion aside,
// which follow the order).
//
// A plan also carries the scratch space of planning (the query taken apart, the path buffer), so a
// thread that keeps one plan for its recordings allocates only for what its checks decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kwtally/count_plan.h"
#include "openapi/decode/query_parameters.h"
#include "openapi/model/api_spec.h"
#include "openapi/model/operation.h"

namespace lumivore::openapi {

// One hit on the operation; the first one fixes its first-seen time. Applying a plan and a batch's
// immediate counting (ApiCoverage::record_for_operation) both count hits this way.
inline void count_operation_hit(Operation& operation, double timestamp) noexcept {
  if (operation.hits == 0) operation.first_seen = timestamp;
  ++operation.hits;
}

// Whether the operation has an OpenAPI 3 query parameter of style deepObject: planning then also
// groups the query by base[key] names (parse_query_parameters).
[[nodiscard]] bool has_deep_object_query(const Operation& operation) noexcept;

// The plan's storage kept between exchanges: an ordinary exchange plans some thousand ops (8 bytes
// each) and a query of a few hundred bytes; an exchange near its work budget may plan a gigabyte.
inline constexpr std::size_t kMaxKeptPlanBytes = std::size_t{1} << 20;

struct RecordingPlan {
  double timestamp = 0;
  std::optional<OperationPlace> operation;  // the operation hit; none: the interaction counts nowhere
  // The response side: a declared or default response, or (with `unexpected`) the status in the
  // operation's unexpected list; neither when the interaction had no response.
  std::optional<ResponsePlace> response;
  bool unexpected = false;
  std::uint16_t status = 0;
  float elapsed = 0;
  kwtally::CountPlan counts;

  // Scratch of planning.
  QueryParameters query;
  std::string path_buffer;

  // Forgets the changes. The scratch and the ops keep their storage up to kMaxKeptPlanBytes, so that
  // ordinary exchanges allocate none of it again; what one large exchange grew is given back, rather
  // than held by every thread that ever recorded one until the thread ends. Returns whether it gave
  // storage back.
  bool clear() noexcept {
    operation.reset();
    response.reset();
    unexpected = false;
    counts.clear();
    if (kept_bytes() <= kMaxKeptPlanBytes) return false;
    counts.release();
    query.release();
    std::string().swap(path_buffer);
    return true;
  }

  // The storage of the ops and the scratch, in bytes.
  [[nodiscard]] std::size_t kept_bytes() const noexcept {
    return counts.kept_bytes() + query.kept_bytes() + path_buffer.capacity();
  }

  // Applies the changes to `spec`. REQUIRES: the caller holds the coverage map whose model `spec` is,
  // the one the plan was made against. When the exchange ran out of its work budget and is the first
  // of its operation to do so, returns what to tell the user (work_notice): an exchange whose
  // values lose their counts must not pass for one that had none to count.
  [[nodiscard]] std::optional<std::string> apply(ApiSpec& spec) const;
};

}  // namespace lumivore::openapi

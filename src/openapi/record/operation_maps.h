// OperationMaps: the keyword maps of one operation as the targets of a count plan
// (kwtally/count_plan.h).
//
// Planning reads the operation const and names each model it counts into by its place: parameter i
// as {kParameterGroup, i}, media-type model m of a response as {its ResponsePlace, m}. Applying finds
// the same maps again in the operation it holds for changes (the one found by its OperationPlace),
// so no plan ever holds mutable access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kwtally/count_plan.h"
#include "openapi/model/operation.h"

namespace lumivore::openapi {

// Below kDefaultResponse, above any declared response's index (status patterns are three characters).
inline constexpr std::uint32_t kParameterGroup = kDefaultResponse - 1;

[[nodiscard]] inline kwtally::CountTarget parameter_target(std::size_t position) noexcept {
  return {kParameterGroup, static_cast<std::uint32_t>(position)};
}

[[nodiscard]] inline kwtally::CountTarget response_target(ResponsePlace response, std::size_t model) noexcept {
  return {response, static_cast<std::uint32_t>(model)};
}

class OperationMaps final : public kwtally::CountTargets {
 public:
  explicit OperationMaps(Operation& operation) noexcept : operation_(operation) {}

  [[nodiscard]] kwtally::KeywordMap& map(kwtally::CountTarget target) const override {
    if (target.group == kParameterGroup) return operation_.parameters[target.index].model().keyword_map;
    return operation_.response_at(target.group).content[target.index].keyword_map;
  }

 private:
  Operation& operation_;
};

}  // namespace lumivore::openapi

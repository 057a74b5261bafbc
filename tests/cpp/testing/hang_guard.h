// A time bound for tests whose input would make a naive algorithm run for hours (exponential
// backtracking, re-scanning per step). It lies far above any normal run, sanitizer builds and slow
// machines included, so it only turns such a blow-up into a failure; speed is measured by bench/.
#pragma once

#include <chrono>

namespace lumivore::testing {

inline constexpr std::chrono::seconds kHangGuard{120};

}  // namespace lumivore::testing

// Percents rounded for a reader, after the convention of coverage.py.
//
// A figure rounded to the precision a report shows can land on either end: 1,220 of 1,223 is 99.75%,
// which reads "100" as a whole number, and 1 of 400 reads "0". A reader takes 100 for "nothing left"
// and 0 for "nothing done", so while some but not all items are covered the shown figure is kept one
// step inside: "99" and "1" (or "99.9" and "0.1" in tenths, "99.99" and "0.01" in hundredths). Exact
// figures (the JSON report, the Python values, the threshold checks) are never rounded this way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace lumivore::reports {

// `rounded` counts steps of a scale on which 100% is `full` steps (100 for whole percents, 1000 for
// tenths). When 0 < covered < total it is kept within 1 to full - 1 steps; otherwise unchanged.
constexpr std::uint64_t shown_steps(std::uint64_t rounded, std::uint64_t full, std::uint64_t covered,
                                    std::uint64_t total) noexcept {
  if (covered == 0 || covered >= total || full < 2) return rounded;
  return std::clamp<std::uint64_t>(rounded, 1, full - 1);
}

// The same for a percent that is rounded later to `step` (0.01 for two decimals): kept within
// step to 100 - step.
constexpr double shown_percent(double percent, double step, std::uint64_t covered, std::uint64_t total) noexcept {
  if (covered == 0 || covered >= total) return percent;
  return std::clamp(percent, step, 100.0 - step);
}

}  // namespace lumivore::reports

// The module's own version text, written by the reports (JSON "lumivore_version", the Markdown and
// HTML footers).
#pragma once

#include <string_view>

namespace lumivore::reports {

inline constexpr std::string_view kLumivoreVersion = "0.23.4";

}  // namespace lumivore::reports

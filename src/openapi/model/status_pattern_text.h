// status_pattern_text: the written form of a StatusPattern ("200", "2XX", "X0X", "XXX").
//
// Each fixed position is its digit, each wildcard an "X". The texts of all 1,331 patterns are one
// constant table, so response lists, statistics and reports name a pattern without allocating.
// Where a list names the declared default response, callers write "default" instead.
#pragma once

#include <string_view>

#include "openapi/model/status_pattern.h"

namespace lumivore::openapi {

// Three characters, viewing static storage.
std::string_view status_pattern_text(const StatusPattern& pattern) noexcept;

}  // namespace lumivore::openapi

// The outside testing tool's batches (verdanto_batches.cpp): what they add to CoverageMap.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// CoverageMap's record_verdanto_interactions method.
CoverageMapExtension verdanto_extension();

}  // namespace lumivore::bindings

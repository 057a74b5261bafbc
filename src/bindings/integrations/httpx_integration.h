// The httpx integration (httpx_integration.cpp): what it adds to CoverageMap.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// CoverageMap's `httpx` attribute: a new HttpxPlugin bound to the map on every read.
CoverageMapExtension httpx_extension();

}  // namespace lumivore::bindings

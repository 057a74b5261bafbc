// The requests integration (requests_integration.cpp): what it adds to CoverageMap.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// CoverageMap's `requests` attribute: a new RequestsPlugin bound to the map on every read.
CoverageMapExtension requests_extension();

}  // namespace lumivore::bindings

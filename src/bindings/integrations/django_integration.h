// The Django test client integration (django_integration.cpp): what it adds to CoverageMap.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// CoverageMap's `django` attribute: a new DjangoPlugin bound to the map on every read.
CoverageMapExtension django_extension();

}  // namespace lumivore::bindings

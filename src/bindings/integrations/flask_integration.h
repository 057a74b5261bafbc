// The Flask (werkzeug) test client integration (flask_integration.cpp): what it adds to CoverageMap.
#pragma once

#include "bindings/coverage_map/coverage_map.h"

namespace lumivore::bindings {

// CoverageMap's `flask` attribute: a new FlaskPlugin bound to the map on every read.
CoverageMapExtension flask_extension();

}  // namespace lumivore::bindings

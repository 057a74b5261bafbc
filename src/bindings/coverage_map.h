// The Python class CoverageMap: the owner of one map's whole coverage state.
#pragma once

#include "bindings/instance.h"

namespace lumivore::bindings {

// The state a CoverageMap holds inline. The recording state joins it when loading lands.
struct CoverageMapFields {};

using CoverageMapObject = Instance<CoverageMapFields>;

// The CoverageMap class object, made on first use.
LazyType& coverage_map_type();

}  // namespace lumivore::bindings

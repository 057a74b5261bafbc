// Recording of interactions against the loaded model. Routing, parameter and body checks and
// response counting join here as they are built; until then an interaction is dropped uncounted,
// as one that matches no operation is.
#include "openapi/api_coverage.h"

namespace lumivore::openapi {

void ApiCoverage::record_interaction(const Interaction&) {}

void ApiCoverage::record_for_operation(http::Method, std::string_view, const std::vector<Interaction>&) {}

}  // namespace lumivore::openapi

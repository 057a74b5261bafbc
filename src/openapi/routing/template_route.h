// TemplateRoute: the path parameters of requests that belong to a template the caller names.
//
// The outside testing tool's batches say themselves which operation a request belongs to, so the
// router is not asked to pick the operation, only to read the path parameters, and a request that
// the router would send elsewhere still counts for the named operation. For each request path:
//   - the router gives this template: its captures;
//   - the router gives this template's conflict partner (the registered route that refused it):
//     the partner's captures, whose names `remap` maps back to this template's names;
//   - otherwise, when this template has segments (it was refused by the router, or it holds "#" and
//     its normalised form parses), they are matched, and whatever matched before the first mismatch
//     counts;
//   - otherwise there are no path parameters at all.
//
// Built once per batch; views the route table and the template key, which must outlive it. Reading
// from several threads is safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/routing/path_captures.h"
#include "openapi/routing/route_table.h"
#include "openapi/routing/segment_template.h"

namespace lumivore::openapi {

class TemplateRoute {
 public:
  // `template_key` exactly as the path table holds it (base path included).
  TemplateRoute(const RouteTable& routes, std::string_view template_key);

  TemplateRoute(const TemplateRoute&) = delete;
  TemplateRoute& operator=(const TemplateRoute&) = delete;

  struct Capture {
    bool found = false;  // whether `captures` holds path parameters for the template
    // The partner's names -> this template's, when the captures came from the conflict partner.
    const ParameterRemap* remap = nullptr;
  };

  // The path parameters of `path` (the request path as routing_path gives it), written into
  // `captures` (which should be empty), by the rules above.
  [[nodiscard]] Capture capture(std::string_view path, PathCaptures& captures) const;

 private:
  const std::vector<PathSegment>* segments() const noexcept;

  const RouteTable& routes_;
  std::string_view key_;
  const RouteConflict* conflict_ = nullptr;
  const std::vector<PathSegment>* registered_segments_ = nullptr;  // into routes_.segment_templates
  std::optional<std::vector<PathSegment>> fragment_segments_;      // a "#" template's normalised form
};

}  // namespace lumivore::openapi

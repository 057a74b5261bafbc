/*
 * Finds path parameters for one named template: first the router's match, then the conflict
 * partner's captures, then the template's own segments. The constructor resolves the partner and
 * the segments once. capture() only reads that state and the route table.
 */
#include "openapi/routing/template_route.h"

namespace lumivore::openapi {

TemplateRoute::TemplateRoute(const RouteTable& routes, std::string_view template_key)
    : routes_(routes), key_(template_key) {
  // The map lookup needs a std::string key, so it is skipped when there are no conflicts.
  if (!routes.conflicts.empty()) {
    const auto found = routes.conflicts.find(std::string(template_key));
    if (found != routes.conflicts.end()) conflict_ = &found->second;
  }
  for (const SegmentTemplate& registered : routes.segment_templates) {
    if (registered.template_text == template_key) {
      registered_segments_ = &registered.segments;
      return;
    }
  }
  // Only a template the router refused has registered segments, so the "#" form is parsed only
  // when none were found.
  if (template_key.find('#') != std::string_view::npos) {
    if (std::optional<std::string> normalized = normalize_fragment_template(template_key)) {
      fragment_segments_ = parse_path_template(*normalized);
    }
  }
}

const std::vector<PathSegment>* TemplateRoute::segments() const noexcept {
  if (registered_segments_ != nullptr) return registered_segments_;
  return fragment_segments_ ? &*fragment_segments_ : nullptr;
}

TemplateRoute::Capture TemplateRoute::capture(std::string_view path, PathCaptures& captures) const {
  const std::string* key = routes_.router.match(path, captures);
  // The router's values are template keys, so comparing the value with key_ tells whether this
  // template won.
  if (key != nullptr && *key == key_) return {true, nullptr};
  if (key != nullptr && conflict_ != nullptr && *key == conflict_->with_key) return {true, &conflict_->param_names};
  const std::vector<PathSegment>* own = segments();
  if (own == nullptr) return {};
  // The router may have matched some other route and appended its captures, so they are dropped
  // before this template's segments are matched.
  captures.clear();
  match_path_template(*own, path, captures);
  return {true, nullptr};
}

}  // namespace lumivore::openapi

#include "openapi/model/api_spec.h"

namespace lumivore::openapi {

ApiSpec::ApiSpec(std::size_t capacity, std::optional<std::string_view> base_path,
                 std::optional<std::string_view> location) {
  paths_.reserve(capacity);
  path_index_.reserve(capacity);
  if (base_path) {
    std::string_view trimmed = *base_path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    base_path_.emplace(trimmed);
  }
  if (location) location_.emplace(*location);
}

std::optional<std::size_t> ApiSpec::find_path(std::string_view key) const {
  auto it = path_index_.find(key);
  if (it == path_index_.end()) return std::nullopt;
  return it->second;
}

PathItem* ApiSpec::find_item(std::string_view key) {
  std::optional<std::size_t> position = find_path(key);
  return position ? &paths_[*position].item : nullptr;
}

const PathItem* ApiSpec::find_item(std::string_view key) const {
  std::optional<std::size_t> position = find_path(key);
  return position ? &paths_[*position].item : nullptr;
}

PathItem& ApiSpec::insert_path(std::string_view key) {
  auto [it, inserted] = path_index_.try_emplace(std::string(key), paths_.size());
  if (inserted) paths_.push_back(PathEntry{std::string(key), PathItem{}});
  return paths_[it->second].item;
}

RoutedOperation ApiSpec::route_operation(std::string_view key, http::Method method) {
  if (PathItem* item = find_item(key)) {
    if (Operation* operation = item->get(method)) return RoutedOperation{operation, key, nullptr};
  }
  for (const std::string& partner : routes.conflict_partners(key)) {
    PathItem* item = find_item(partner);
    Operation* operation = item != nullptr ? item->get(method) : nullptr;
    if (operation == nullptr) continue;
    const auto conflict = routes.conflicts.find(partner);
    return RoutedOperation{operation, partner,
                           conflict != routes.conflicts.end() ? &conflict->second.param_names : nullptr};
  }
  return {};
}

RoutedOperation ApiSpec::route_request(std::string_view key, http::Method method, std::string_view path,
                                       PathCaptures& captures) {
  if (RoutedOperation routed = route_operation(key, method); routed.operation != nullptr) return routed;
  if (routes.unroutable.empty()) return {};
  PathCaptures own;
  for (const SegmentTemplate& candidate : routes.segment_templates) {
    if (candidate.template_text == key || !routes.unroutable.contains(candidate.template_text)) continue;
    PathItem* item = find_item(candidate.template_text);
    Operation* operation = item != nullptr ? item->get(method) : nullptr;
    if (operation == nullptr) continue;
    own.clear();
    if (!match_path_template(candidate.segments, path, own)) continue;
    captures = own;
    return RoutedOperation{operation, candidate.template_text, nullptr};
  }
  return {};
}

std::size_t ApiSpec::operation_count() const noexcept {
  std::size_t count = 0;
  for (const PathEntry& entry : paths_) count += entry.item.size();
  return count;
}

}  // namespace lumivore::openapi

/*
 * Keeps ApiSpec's path table as an append-only vector of entries in insertion order, with a hash
 * index from template key to position. Routing is layered on that table: operation_of looks up one
 * key, route_operation falls back to conflict partners, and route_request falls back further to
 * unroutable templates matched against the request path. Entries are never removed or reordered,
 * so an OperationPlace position stays valid for operation_at.
 */
#include "openapi/model/api_spec.h"

#include "core/internal_stop.h"

namespace lumivore::openapi {

ApiSpec::ApiSpec(std::size_t capacity, std::optional<std::string_view> base_path,
                 std::optional<std::string_view> location) {
  paths_.reserve(capacity);
  path_index_.reserve(capacity);
  if (base_path) {
    // Every trailing "/" is cut: "/api//" becomes "/api" and "/" becomes the empty text.
    std::string_view trimmed = *base_path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    base_path_.emplace(trimmed);
  }
  if (location) location_.emplace(*location);
}

ApiSpec ApiSpec::copy_for_reading() const {
  // The guard lives until the copy is returned, so the keyword maps inside the copied PathItems
  // are copied under it.
  const kwtally::KeywordMap::ReadingCopy reading;
  ApiSpec copy(0, std::nullopt, std::nullopt);
  copy.paths_ = paths_;
  copy.path_index_ = path_index_;
  // Only the unroutable reasons are taken from the route table, so the copy cannot route.
  copy.routes.unroutable = routes.unroutable;
  copy.base_path_ = base_path_;
  copy.location_ = location_;
  return copy;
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
  // When the key is already present, try_emplace leaves its position alone and nothing is
  // appended, so a repeated key returns the existing item.
  auto [it, inserted] = path_index_.try_emplace(std::string(key), paths_.size());
  if (inserted) paths_.push_back(PathEntry{std::string(key), PathItem{}});
  return paths_[it->second].item;
}

// The operation of `method` at the path-table entry of `key`, with its place; none when either is
// missing.
RoutedOperation ApiSpec::operation_of(std::string_view key, http::Method method) const {
  const std::optional<std::size_t> position = find_path(key);
  if (!position) return {};
  const Operation* operation = paths_[*position].item.get(method);
  if (operation == nullptr) return {};
  return RoutedOperation{operation, OperationPlace{*position, method}, key, nullptr};
}

RoutedOperation ApiSpec::route_operation(std::string_view key, http::Method method) const {
  if (RoutedOperation own = operation_of(key, method); own.operation != nullptr) return own;
  // Partners are tried in the order conflict_partners gives; the first that has the method wins.
  for (const std::string& partner : routes.conflict_partners(key)) {
    RoutedOperation routed = operation_of(partner, method);
    if (routed.operation == nullptr) continue;
    const auto conflict = routes.conflicts.find(partner);
    // A partner with no conflicts entry is returned without a remap.
    if (conflict != routes.conflicts.end()) routed.remap = &conflict->second.param_names;
    return routed;
  }
  return {};
}

Operation& ApiSpec::operation_at(OperationPlace place) {
  // An out-of-range position and a method the item lacks both end in the internal stop.
  Operation* operation = place.path < paths_.size() ? paths_[place.path].item.get(place.method) : nullptr;
  if (operation == nullptr) internal_stop("No operation at the place given");
  return *operation;
}

RoutedOperation ApiSpec::route_request(std::string_view key, http::Method method, std::string_view path,
                                       PathCaptures& captures) const {
  if (RoutedOperation routed = route_operation(key, method); routed.operation != nullptr) return routed;
  // Skips the scan over segment templates when nothing was refused.
  if (routes.unroutable.empty()) return {};
  PathCaptures own;
  for (const SegmentTemplate& candidate : routes.segment_templates) {
    // Skips the routed template itself and every template that was not refused as unroutable.
    if (candidate.template_text == key || !routes.unroutable.contains(candidate.template_text)) continue;
    // The method is checked first, so only templates that could serve the request are matched
    // against the path.
    const RoutedOperation routed = operation_of(candidate.template_text, method);
    if (routed.operation == nullptr) continue;
    // Captures are cleared before each candidate, and the caller's captures change only on a full
    // match.
    own.clear();
    if (!match_path_template(candidate.segments, path, own)) continue;
    captures = own;
    return routed;
  }
  return {};
}

std::size_t ApiSpec::operation_count() const noexcept {
  std::size_t count = 0;
  // Sums the operations of each item.
  for (const PathEntry& entry : paths_) count += entry.item.size();
  return count;
}

}  // namespace lumivore::openapi

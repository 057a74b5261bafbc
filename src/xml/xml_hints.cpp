#include "xml/xml_hints.h"

#include <algorithm>
#include <tuple>

#include "core/json_type_set.h"

namespace lumivore::xml {
namespace {

// Splits a hint path into its parent path and last segment ("a/b/c" gives "a/b" and "c", "a"
// gives "" and "a").
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether the last segment `segment` of a path under `parent` names a property (and not the items,
// the additional properties or a branch of a composition keyword).
bool is_property_segment(std::string_view parent, std::string_view segment) {
  if (segment == "[]" || segment == "*") return false;
  if (is_digits(segment)) {
    std::string_view keyword = split_last(parent).second;
    if (keyword == "allOf" || keyword == "anyOf" || keyword == "oneOf") return false;
  }
  return true;
}

}  // namespace

XmlHints::XmlHints(Map map) {
  auto data = std::make_shared<Data>();
  data->hints = std::move(map);
  for (const auto& [path, hint] : data->hints) {
    data->longest_path = std::max(data->longest_path, path.size());
    if (!hint.name) continue;
    const std::string& xml_name = *hint.name;
    auto [parent, segment] = split_last(path);
    Rename rename;
    bool attribute = false;
    if (segment == "[]") {
      // Items named M of an unwrapped array property N of P: the array travels as elements M in P.
      std::string_view array_path = parent;
      if (array_path.empty()) continue;
      auto array_hint = data->hints.find(array_path);
      if (array_hint == data->hints.end() || array_hint->second.wrapped ||
          (array_hint->second.types & JsonTypeSet::kArray) == 0) {
        continue;
      }
      auto [grandparent, property] = split_last(array_path);
      if (!is_property_segment(grandparent, property) || property == xml_name) continue;
      parent = grandparent;
      rename = Rename{std::string(array_path), std::string(property), true};
    } else {
      if (!is_property_segment(parent, segment) || segment == xml_name) continue;
      rename = Rename{path, std::string(segment), false};
      attribute = hint.attribute;
    }
    Renames& renames = data->renames[std::string(parent)];
    RenameMap& by_name = attribute ? renames.attributes : renames.elements;
    auto [it, inserted] = by_name.try_emplace(xml_name, rename);
    // Two places claim one XML name: the same one wins whatever the map's order, a property's own
    // name before an items' name, then the smaller path.
    if (!inserted && std::tie(rename.by_items, rename.path) < std::tie(it->second.by_items, it->second.path)) {
      it->second = std::move(rename);
    }
  }
  data_ = std::move(data);
}

const XmlHint* XmlHints::find(std::string_view path) const {
  if (!data_ || data_->hints.empty()) return nullptr;
  auto it = data_->hints.find(path);
  return it == data_->hints.end() ? nullptr : &it->second;
}

std::optional<XmlHints::Renamed> XmlHints::renamed(std::string_view parent, std::string_view xml_name,
                                                   bool attribute) const {
  if (!data_ || data_->renames.empty()) return std::nullopt;
  auto it = data_->renames.find(parent);
  if (it == data_->renames.end()) return std::nullopt;
  const RenameMap& by_name = attribute ? it->second.attributes : it->second.elements;
  auto found = by_name.find(xml_name);
  if (found == by_name.end()) return std::nullopt;
  return Renamed{found->second.path, found->second.key};
}

std::optional<XmlHints::Renamed> XmlHints::renamed_element(std::string_view parent, std::string_view xml_name) const {
  return renamed(parent, xml_name, false);
}

std::optional<XmlHints::Renamed> XmlHints::renamed_attribute(std::string_view parent, std::string_view xml_name) const {
  return renamed(parent, xml_name, true);
}

const XmlHints::Map& XmlHints::all() const {
  static const Map kEmpty;
  return data_ ? data_->hints : kEmpty;
}

}  // namespace lumivore::xml

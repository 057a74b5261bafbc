/*
 * Walks a JSON schema once from its root with a Collector and turns what it finds into an XmlHints
 * map keyed by path. Each node that declares types or "xml" settings gets a hint. Nodes inside an
 * "allOf", "anyOf" or "oneOf" branch are also copied to the path the converter rebuilds. The
 * Collector shares three things across the whole walk: the root used to resolve "$ref", the set of
 * references on the current chain, and a step counter. take moves the map out once the walk is
 * done, and an empty result becomes a default XmlHints.
 */
#include "openapi/load/xml_hints_builder.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "core/json_pointer.h"
#include "core/json_type_set.h"
#include "http/media_type.h"

namespace lumivore::openapi {

namespace {

// The JsonTypeSet bits of the node's "type": a name, or an array of names (others add nothing).
std::uint8_t types_of(const JsonValue& node) {
  const JsonValue* type = node.find("type");
  // A missing "type" gives 0, which walk reads as "declares no types", so a union of branches may
  // fill it in.
  return type != nullptr ? json_type_bits(*type) : 0;
}

// Joins with "/" except at the root, without escaping: child_path("", "a") is "a" and
// child_path("a", "[]") is "a/[]".
std::string child_path(const std::string& path, std::string_view name) {
  if (path.empty()) return std::string(name);
  std::string out;
  out.reserve(path.size() + 1 + name.size());
  out.append(path).push_back('/');
  out.append(name);
  return out;
}

class Collector {
 public:
  explicit Collector(const JsonValue& root) : root_(root) {}

  // `path` is where the node stands; `converter_path` where the converter looks for it (they differ
  // below a branch of "allOf", "anyOf" or "oneOf"); `branch_root` tells that the node is such a
  // branch itself, whose own hint stays at its branch path (its types reach the parent by union).
  void walk(const JsonValue& node, const std::string& path, const std::string& converter_path, bool branch_root,
            std::size_t depth) {
    if (!node.is_object()) return;
    // steps_ counts every node entered over the whole walk, revisits through references included.
    // Past either cap the node records no hint and its children are not entered.
    if (steps_ >= kMaxXmlHintSteps || depth >= kMaxXmlHintDepth) return;
    ++steps_;

    // A "$ref" ends the handling of this node: its "type", "xml" and other members are never read.
    if (const JsonValue* ref = node.find("$ref"); ref != nullptr && ref->is_string()) {
      const std::string_view text = ref->as_string();
      if (text.empty() || text[0] != '#') return;
      const std::string pointer(text.substr(1));
      // The pointer is removed again after its walk, so a target reached by a second chain is
      // walked again; only a repeat on the same chain is refused.
      if (!in_progress_.insert(pointer).second) return;
      if (const JsonValue* target = resolve_pointer(root_, pointer)) {
        // The target stands at the reference's own path and converter path, and keeps its
        // branch_root flag.
        walk(*target, path, converter_path, branch_root, depth + 1);
      }
      in_progress_.erase(pointer);
      return;
    }

    XmlHint hint;
    hint.types = types_of(node);
    if (const JsonValue* xml = node.find("xml"); xml != nullptr && xml->is_object()) {
      if (const JsonValue* name = xml->find("name"); name != nullptr && name->is_string()) {
        hint.name.emplace(name->as_string());
      }
      if (const JsonValue* attribute = xml->find("attribute"); attribute != nullptr && attribute->is_bool()) {
        hint.attribute = attribute->as_bool();
      }
      if (const JsonValue* wrapped = xml->find("wrapped"); wrapped != nullptr && wrapped->is_bool()) {
        hint.wrapped = wrapped->as_bool();
      }
    }
    // Only nodes below a branch are aliased; the branch node itself keeps its hint at its branch
    // path. For example, property "a" inside "allOf" element 0 has path "allOf/0/a" and converter
    // path "a".
    const bool aliased = !branch_root && converter_path != path;
    if (hint.says_something()) {
      // A later walk of the same path replaces the hint. The alias only fills a free place, and
      // properties are walked before branches, so a node's own property "a" keeps "a" against one
      // from a branch.
      hints_.insert_or_assign(path, hint);
      if (aliased) hints_.try_emplace(converter_path, hint);
    }

    if (const JsonValue* properties = node.find("properties"); properties != nullptr && properties->is_object()) {
      for (const JsonMember& property : properties->members()) {
        walk(property.value, child_path(path, property.key), child_path(converter_path, property.key), false,
             depth + 1);
      }
    }
    // Any "items" is passed on, but walk returns at once on anything that is not an object.
    if (const JsonValue* items = node.find("items")) {
      walk(*items, child_path(path, "[]"), child_path(converter_path, "[]"), false, depth + 1);
    }
    if (const JsonValue* additional = node.find("additionalProperties");
        additional != nullptr && additional->is_object()) {
      // A boolean "additionalProperties" is skipped, so only an object schema gets a "*" path.
      walk(*additional, child_path(path, "*"), child_path(converter_path, "*"), false, depth + 1);
    }

    for (std::string_view keyword : {std::string_view("allOf"), std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* branches = node.find(keyword);
      if (branches == nullptr || !branches->is_array()) continue;
      const std::string base = child_path(path, keyword);
      std::uint8_t joined = 0;
      const std::span<const JsonValue> elements = branches->elements();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string branch_path = child_path(base, std::to_string(i));
        // The parent's converter path is passed unchanged, so names found inside the branch map to
        // the parent's place.
        walk(elements[i], branch_path, converter_path, true, depth + 1);
        // A branch with no hint, having declared nothing or been capped, adds no types to the
        // union.
        if (const XmlHint* branch = find(branch_path)) joined |= branch->types;
      }
      XmlHint* own = find_mut(path);
      // Once the node has types, from its own "type" or an earlier keyword, later keywords are
      // still walked but add none. With no own "type" and "anyOf" of string and integer, the node
      // gets both bits.
      if (own != nullptr && own->types != 0) continue;
      if (joined == 0) continue;
      if (own != nullptr) {
        own->types = joined;
      } else {
        // The new hint carries only the joined types, with no name and both flags off.
        hints_.emplace(path, XmlHint{std::nullopt, false, false, joined});
      }
      if (aliased) {
        // The alias place gets a copy of the parent's hint when empty, or just the types when its
        // hint declares none.
        XmlHint* alias = find_mut(converter_path);
        if (alias == nullptr) {
          hints_.emplace(converter_path, *find(path));
        } else if (alias->types == 0) {
          alias->types = joined;
        }
      }
    }
  }

  // Leaves hints_ moved-from, so a second take does not return the map again.
  XmlHints::Map take() { return std::move(hints_); }

 private:
  const XmlHint* find(const std::string& path) const {
    auto it = hints_.find(path);
    return it == hints_.end() ? nullptr : &it->second;
  }
  XmlHint* find_mut(const std::string& path) {
    auto it = hints_.find(path);
    return it == hints_.end() ? nullptr : &it->second;
  }

  const JsonValue& root_;
  XmlHints::Map hints_;
  std::unordered_set<std::string> in_progress_;
  std::size_t steps_ = 0;
};

}  // namespace

XmlHints collect_xml_hints(const JsonValue& schema) {
  if (!schema.is_object()) return XmlHints();
  Collector collector(schema);
  // The root stands at the empty path for both the hint and the converter.
  collector.walk(schema, std::string(), std::string(), false, 0);
  XmlHints::Map map = collector.take();
  // A schema with no hint at all yields the default XmlHints rather than one wrapping an empty
  // map.
  if (map.empty()) return XmlHints();
  return XmlHints(std::move(map));
}

bool reaches_xml_decoder(const http::MediaType& media_type) noexcept {
  const http::MediaTypeParts parts = http::media_type_parts(media_type);
  return http::is_xml_media_type(parts.type, parts.subtype);
}

bool reaches_xml_decoder(std::string_view media_type) {
  const http::MediaTypeResult parsed = http::parse_media_type(media_type);
  // A text that does not parse as a media type never reaches the XML decoder.
  return parsed.ok() && reaches_xml_decoder(parsed.value());
}

}  // namespace lumivore::openapi

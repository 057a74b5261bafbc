// Every change here is made without copying what it does not change: the prepared schema shares its
// nodes with the document and with every other model made from it, and a large document holds
// thousands of models. Two techniques serve that.
//
// strip_xml_keywords rebuilds bottom-up: each step answers with a changed copy of its value, or
// nullopt when nothing below changed, and a parent copies itself only when a child answered with a
// copy, so only the paths down to a removed "xml" are copied.
//
// The other two find first and change afterwards. A quick walk of the plain tree asks whether any
// object qualifies at all (most schemas have no read-only property and no nested identifier, and that
// walk needs no bookkeeping). Only then does SchemaPositions walk the schema positions proper,
// following local "$ref"s and entering each object once, and collect the pointers of the objects to
// change; each is then changed through resolve_pointer_mut, which copies only the nodes on its path.
// Changing while walking would copy shared nodes the walk still reads. A place records only its parent
// and its last segments, since most are never selected: a pointer is spelled out for the selected
// ones alone.
#include "kwtally/schema_preparation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "kwtally/schema_ref.h"

namespace lumivore::kwtally {
namespace {

// The readers' cap (aliases expanded): deeper values, which only a document built in memory can
// hold, are left as they are.
constexpr std::size_t kMaxPreparationDepth = kMaxDocumentDepth;

// ---- strip_xml_keywords: each step returns the changed copy of a value, or nullopt when nothing
// below it changed, so unchanged subtrees stay shared.

std::optional<JsonValue> strip(const JsonValue& v, std::size_t depth);

std::optional<JsonValue> strip_elements(const JsonValue& array, std::size_t depth) {
  std::optional<JsonValue> out;
  std::span<const JsonValue> elements = array.elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (std::optional<JsonValue> changed = strip(elements[i], depth + 1)) {
      if (!out) out = array;
      out->element_mut(i) = std::move(*changed);
    }
  }
  return out;
}

std::optional<JsonValue> strip_member_values(const JsonValue& object, std::size_t depth) {
  std::optional<JsonValue> out;
  std::span<const JsonMember> members = object.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (std::optional<JsonValue> changed = strip(members[i].value, depth + 1)) {
      if (!out) out = object;
      out->member_value_mut(i) = std::move(*changed);
    }
  }
  return out;
}

std::optional<JsonValue> strip_member(std::string_view key, const JsonValue& v, std::size_t depth) {
  if (key == "if" || key == "then" || key == "else" || key == "not" || key == "contains" ||
      key == "additionalProperties") {
    return strip(v, depth + 1);
  }
  if (key == "items") {
    if (v.is_object()) return strip(v, depth + 1);
    if (v.is_array()) return strip_elements(v, depth + 1);
    return std::nullopt;
  }
  if (key == "allOf" || key == "anyOf" || key == "oneOf") {
    return v.is_array() ? strip_elements(v, depth + 1) : std::nullopt;
  }
  if (key == "properties" || key == "patternProperties" || key == "definitions") {
    return v.is_object() ? strip_member_values(v, depth + 1) : std::nullopt;
  }
  if (key == "components" && v.is_object()) {
    const JsonValue* schemas = v.find("schemas");
    if (schemas == nullptr || !schemas->is_object()) return std::nullopt;
    std::optional<JsonValue> changed = strip_member_values(*schemas, depth + 1);
    if (!changed) return std::nullopt;
    JsonValue out = v;
    out.set("schemas", std::move(*changed));
    return out;
  }
  return std::nullopt;
}

std::optional<JsonValue> strip(const JsonValue& v, std::size_t depth) {
  if (depth >= kMaxPreparationDepth) return std::nullopt;
  if (v.is_array()) return strip_elements(v, depth);
  if (!v.is_object()) return std::nullopt;
  std::optional<JsonValue> out;
  if (v.contains("xml")) {
    out = v;
    out->erase("xml");
  }
  for (const JsonMember& m : v.members()) {
    if (std::optional<JsonValue> changed = strip_member(m.key, m.value, depth)) {
      if (!out) out = v;
      out->set(m.key, std::move(*changed));
    }
  }
  return out;
}

// ---- drop_read_only_from_required: first find, on the unchanged schema, every schema object that
// has read-only properties (by pointer), then change those objects in place.

bool is_read_only_property(const JsonValue& property) {
  if (!property.is_object()) return false;
  const JsonValue* read_only = property.find("readOnly");
  return read_only != nullptr && read_only->is_bool() && read_only->as_bool();
}

bool has_read_only_property(const JsonValue& schema) {
  const JsonValue* properties = schema.find("properties");
  if (properties == nullptr || !properties->is_object()) return false;
  for (const JsonMember& m : properties->members()) {
    if (is_read_only_property(m.value)) return true;
  }
  return false;
}

// Walks the schema positions of a root (applicator subschemas, "$defs"/"definitions", the targets of
// local "$ref"s) and collects the pointers of the schema objects that `wanted` selects. Most objects
// are not selected, so a position keeps only its parent and its segments; a pointer is spelled out
// for the selected ones alone.
class SchemaPositions {
 public:
  using Predicate = bool (*)(const JsonValue& schema);

  // With `skip_read_only_properties`, the subschemas of read-only properties are not entered (they
  // are removed with their property).
  SchemaPositions(const JsonValue& root, Predicate wanted, bool skip_read_only_properties)
      : root_(root), wanted_(wanted), skip_read_only_properties_(skip_read_only_properties) {}

  // Pointers of the selected schema objects, in the order they were met (every object before the
  // subschemas it holds).
  std::vector<std::string> find() {
    push(root_, Place{});
    while (!work_.empty()) {
      const auto [node, place] = work_.back();
      work_.pop_back();
      visit(*node, place);
    }
    std::vector<std::string> found;
    found.reserve(found_.size());
    for (std::uint32_t place : found_) found.push_back(pointer_of(place));
    return found;
  }

 private:
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;

  // Where an object sits: the root, or a "$ref" target (the whole pointer), or one or two segments
  // below its parent's place (a keyword, then a member name or an array index).
  enum class Step : std::uint8_t { absolute, keyword, member, element };
  struct Place {
    Step step = Step::absolute;
    std::uint32_t parent = kNoPlace;
    std::string_view keyword;
    std::string_view member;
    std::size_t index = 0;
    std::string absolute;
  };
  static Place below(std::uint32_t parent, std::string_view keyword) {
    return Place{Step::keyword, parent, keyword, {}, 0, {}};
  }

  void push(const JsonValue& v, Place place) {
    if (!v.is_object() || !visited_.insert(&v).second) return;
    places_.push_back(std::move(place));
    work_.emplace_back(&v, static_cast<std::uint32_t>(places_.size() - 1));
  }

  std::string pointer_of(std::uint32_t at) const {
    std::vector<std::uint32_t> chain;
    while (places_[at].step != Step::absolute) {
      chain.push_back(at);
      at = places_[at].parent;
    }
    std::string out = places_[at].absolute;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Place& place = places_[*it];
      append_pointer_segment(out, place.keyword);
      if (place.step == Step::member) append_pointer_segment(out, place.member);
      if (place.step == Step::element) append_pointer_segment(out, std::to_string(place.index));
    }
    return out;
  }

  void visit(const JsonValue& s, std::uint32_t at) {
    if (wanted_(s)) found_.push_back(at);
    // Gathered in order, pushed reversed, so that subschemas are visited in key order. The buffer is
    // the walk's own, kept from visit to visit (most visits gather a few places).
    std::vector<std::pair<const JsonValue*, Place>>& next = next_;
    next.clear();
    auto one = [&](const JsonValue& v, Place q) {
      if (v.is_object()) next.emplace_back(&v, std::move(q));
    };
    auto each_element = [&](const JsonValue& v, std::string_view key) {
      if (!v.is_array()) return;
      for (std::size_t i = 0; i < v.size(); ++i) one(v[i], Place{Step::element, at, key, {}, i, {}});
    };
    auto each_member = [&](const JsonValue& v, std::string_view key, bool skip_read_only) {
      if (!v.is_object()) return;
      for (const JsonMember& m : v.members()) {
        if (skip_read_only && is_read_only_property(m.value)) continue;  // removed with its subschemas
        one(m.value, Place{Step::member, at, key, m.key, 0, {}});
      }
    };
    for (const JsonMember& m : s.members()) {
      std::string_view k = m.key;
      if (k == "$ref") {
        if (m.value.is_string()) {
          Result<std::string, RefDecodeError> decoded = decode_ref_pointer(m.value.as_string());
          if (decoded.ok()) {
            if (const JsonValue* target = resolve_pointer(root_, decoded.value()))
              one(*target, Place{Step::absolute, kNoPlace, {}, {}, 0, std::move(decoded).value()});
          }
        }
      } else if (k == "additionalProperties" || k == "additionalItems" || k == "unevaluatedItems" ||
                 k == "unevaluatedProperties" || k == "contains" || k == "propertyNames" || k == "not" || k == "if" ||
                 k == "then" || k == "else" || k == "contentSchema") {
        one(m.value, below(at, k));
      } else if (k == "items") {
        if (m.value.is_array()) {
          each_element(m.value, k);
        } else {
          one(m.value, below(at, k));
        }
      } else if (k == "allOf" || k == "anyOf" || k == "oneOf" || k == "prefixItems") {
        each_element(m.value, k);
      } else if (k == "properties") {
        each_member(m.value, k, skip_read_only_properties_);
      } else if (k == "patternProperties" || k == "$defs" || k == "definitions" || k == "dependentSchemas" ||
                 k == "dependencies") {
        each_member(m.value, k, false);
      }
    }
    for (auto it = next.rbegin(); it != next.rend(); ++it) push(*it->first, std::move(it->second));
  }

  const JsonValue& root_;
  Predicate wanted_;
  bool skip_read_only_properties_;
  SchemaSet visited_;
  std::vector<Place> places_;
  std::vector<std::pair<const JsonValue*, std::uint32_t>> work_;
  std::vector<std::uint32_t> found_;
  std::vector<std::pair<const JsonValue*, Place>> next_;
};

void drop_read_only_at(JsonValue& schema) {
  JsonValue* properties = schema.find_mut("properties");
  if (properties == nullptr || !properties->is_object()) return;
  std::vector<std::string> names;
  for (const JsonMember& m : properties->members()) {
    if (is_read_only_property(m.value)) names.push_back(m.key.str());
  }
  if (names.empty()) return;
  for (const std::string& name : names) properties->erase(name);
  JsonValue* required = schema.find_mut("required");
  if (required == nullptr || !required->is_array()) return;
  for (std::size_t i = required->size(); i-- > 0;) {
    const JsonValue& element = (*required)[i];
    if (!element.is_string()) continue;
    for (const std::string& name : names) {
      if (element.as_string() == name) {
        required->erase_element(i);
        break;
      }
    }
  }
}

bool has_identifier_2020(const JsonValue& schema) { return schema.contains("$id"); }
bool has_identifier_draft4(const JsonValue& schema) {
  const JsonValue* id = schema.find("id");
  return id != nullptr && id->is_string();
}

// Whether some object anywhere in `value` satisfies `wanted`. Every schema position is such an
// object, so a value where none does has nothing for a SchemaPositions walk to find; this plain walk
// of the tree costs far less than that one (no places, no visited set, no references followed).
bool some_object_is(const JsonValue& value, bool (*wanted)(const JsonValue&)) {
  std::vector<const JsonValue*> work{&value};
  while (!work.empty()) {
    const JsonValue& v = *work.back();
    work.pop_back();
    if (v.is_array()) {
      for (const JsonValue& element : v.elements()) {
        if (element.is_array() || element.is_object()) work.push_back(&element);
      }
    } else if (v.is_object()) {
      if (wanted(v)) return true;
      for (const JsonMember& m : v.members()) {
        if (m.value.is_array() || m.value.is_object()) work.push_back(&m.value);
      }
    }
  }
  return false;
}

}  // namespace

void strip_xml_keywords(JsonValue& schema) {
  if (std::optional<JsonValue> changed = strip(schema, 0)) schema = std::move(*changed);
}

void drop_read_only_from_required(JsonValue& schema) {
  if (!schema.is_object() || !some_object_is(schema, &has_read_only_property)) return;
  std::vector<std::string> targets = SchemaPositions(schema, &has_read_only_property, true).find();
  for (const std::string& pointer : targets) {
    if (JsonValue* object = resolve_pointer_mut(schema, pointer); object != nullptr && object->is_object()) {
      drop_read_only_at(*object);
    }
  }
}

void drop_nested_identifiers(JsonValue& schema, jsonschema::Draft draft) {
  if (!schema.is_object()) return;
  const bool draft4 = draft == jsonschema::Draft::draft4;
  const std::string_view key = draft4 ? "id" : "$id";
  const SchemaPositions::Predicate has_identifier = draft4 ? &has_identifier_draft4 : &has_identifier_2020;
  if (!some_object_is(schema, has_identifier)) return;
  std::vector<std::string> targets = SchemaPositions(schema, has_identifier, false).find();
  for (const std::string& pointer : targets) {
    if (pointer.empty()) continue;  // the root's identifier is the base URI and stays
    if (JsonValue* object = resolve_pointer_mut(schema, pointer); object != nullptr && object->is_object()) {
      object->erase(key);
    }
  }
}

}  // namespace lumivore::kwtally

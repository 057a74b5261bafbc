#include "openapi/model/schema_inspection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/json_pointer.h"
#include "core/json_writer.h"
#include "kwtally/schema_analysis.h"
#include "kwtally/schema_ref.h"
#include "kwtally/type_marks.h"

namespace lumivore::openapi {
namespace {

using kwtally::ExpectedOutcomes;
using kwtally::follow_local_refs;
using kwtally::KeywordKind;
using kwtally::KeywordMap;
using kwtally::kMaxAnalysisDepth;
using kwtally::mark_string_type_keywords;
using kwtally::strip_ref_hashes;

// Follows a node's "#..." references as the decoders do (kwtally::follow_local_refs: looked up in
// `root`, percent-decoded, kMaxLocalRefHops hops). A reference that finds nothing in the root is looked
// up inside the node that holds it, as written, so a schema that carries its own definitions reads
// alone too. "#" alone names the root; a node naming itself ends the chain.
const JsonValue& follow_refs(const JsonValue* node, const JsonValue& root) {
  for (std::size_t hop = 0; hop < kwtally::kMaxLocalRefHops && node->is_object(); ++hop) {
    const JsonValue* ref = node->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    std::string_view text = ref->as_string();
    if (!text.starts_with('#')) break;
    const JsonValue* target = kwtally::resolve_decoded_ref(root, text);
    if (target == nullptr && text.size() > 1) target = resolve_pointer(*node, text.substr(1));
    if (target == nullptr || target == node) break;
    node = target;
  }
  return *node;
}

TypeSetResult type_keyword_set(const JsonValue& type) {
  if (type.is_string()) {
    std::string_view name = type.as_string();
    if (name == "file") return JsonTypeSet::all();
    if (std::optional<std::uint8_t> bit = json_type_bit(name)) return JsonTypeSet{*bit};
    return SchemaValueError::bad_value(std::string(name), "type");
  }
  if (type.is_array()) {
    JsonTypeSet set = JsonTypeSet::none();
    for (const JsonValue& member : type.elements()) {
      if (!member.is_string()) return SchemaValueError::bad_value(write_json(member), "type");
      std::string_view name = member.as_string();
      if (name == "file") return JsonTypeSet::all();
      std::optional<std::uint8_t> bit = json_type_bit(name);
      if (!bit) return SchemaValueError::bad_value(std::string(name), "type");
      set.bits |= *bit;
    }
    return set;
  }
  return SchemaValueError::wrong_type("type", JsonTypeSet{JsonTypeSet::kString});
}

// One effective_schema_type question. Branches are read after their references, which may lead
// back to a schema being read (a recursive schema) or to one schema many times: a schema met again
// on its own path admits every type, and each answer is kept for the schemas met again elsewhere.
class TypeQuestion {
 public:
  explicit TypeQuestion(const JsonValue& root) : root_(root) {}

  TypeSetResult answer(const JsonValue& start, std::size_t depth) {
    if (depth >= kMaxAnalysisDepth) return JsonTypeSet::all();
    const JsonValue& node = follow_refs(&start, root_);
    if (!node.is_object()) return JsonTypeSet::all();
    const JsonValue* type = node.find("type");
    if (!has_branches(node)) return type != nullptr ? type_keyword_set(*type) : own_kinds(node);
    auto [it, first] = answers_.try_emplace(&node, std::nullopt);
    if (!first) return it->second ? *it->second : JsonTypeSet::all();
    TypeSetResult r = type != nullptr ? typed(*type, node, depth) : branches(node, depth);
    if (r) answers_[&node] = r.value();
    return r;
  }

 private:
  static bool has_branches(const JsonValue& node) {
    return node.contains("anyOf") || node.contains("oneOf") || node.contains("allOf");
  }

  // "enum", then "const", then every type.
  static JsonTypeSet own_kinds(const JsonValue& node) {
    if (const JsonValue* e = node.find("enum"); e != nullptr && e->is_array()) {
      JsonTypeSet set = JsonTypeSet::none();
      for (const JsonValue& member : e->elements()) set.bits |= json_kind_bit(member.kind());
      return set;
    }
    if (const JsonValue* c = node.find("const")) return JsonTypeSet{json_kind_bit(c->kind())};
    return JsonTypeSet::all();
  }

  // "type" beside an "allOf": every part applies to the value, so the types are those both admit. An
  // integer is a number, so "integer" beside "number" is integer, not nothing.
  TypeSetResult typed(const JsonValue& type, const JsonValue& node, std::size_t depth) {
    TypeSetResult own = type_keyword_set(type);
    const JsonValue* all = node.find("allOf");
    if (!own || all == nullptr || !all->is_array()) return own;
    TypeSetResult parts = all_of(*all, depth);
    if (!parts) return parts;
    const JsonTypeSet a = own.value();
    const JsonTypeSet b = parts.value();
    JsonTypeSet both = a & b;
    if ((a.contains(JsonTypeSet::kInteger) && b.contains(JsonTypeSet::kNumber)) ||
        (a.contains(JsonTypeSet::kNumber) && b.contains(JsonTypeSet::kInteger))) {
      both.bits |= JsonTypeSet::kInteger;
    }
    return both;
  }

  TypeSetResult all_of(const JsonValue& parts, std::size_t depth) {
    JsonTypeSet set = JsonTypeSet::all();
    for (const JsonValue& member : parts.elements()) {
      TypeSetResult r = answer(member, depth + 1);
      if (!r) return r;
      set = set & r.value();
    }
    return set;
  }

  TypeSetResult branches(const JsonValue& node, std::size_t depth) {
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* members = node.find(kw);
      if (members == nullptr) continue;
      if (!members->is_array()) return JsonTypeSet::all();
      JsonTypeSet set = JsonTypeSet::none();
      for (const JsonValue& member : members->elements()) {
        TypeSetResult r = answer(member, depth + 1);
        if (!r) return r;
        set = set | r.value();
      }
      return set;
    }
    if (const JsonValue* all = node.find("allOf"); all != nullptr && all->is_array()) return all_of(*all, depth);
    return own_kinds(node);
  }

  const JsonValue& root_;
  // nullopt while the schema's answer is being worked out.
  std::unordered_map<const JsonValue*, std::optional<JsonTypeSet>> answers_;
};

// An optional sign and decimal digits, within the signed or the unsigned 64-bit range.
bool reads_as_int64_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  return !negative || value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
}

}  // namespace

TypeSetResult effective_schema_type(const JsonValue& schema, const JsonValue& root) {
  return TypeQuestion(root).answer(schema, 0);
}

bool is_numeric_string_schema(const JsonValue& schema, const JsonValue& root) {
  const JsonValue& node = follow_refs(&schema, root);
  if (!node.is_object()) return false;
  if (const JsonValue* pattern = node.find("pattern"); pattern != nullptr && pattern->is_string()) {
    std::string_view p = pattern->as_string();
    return p.find("\\d") != std::string_view::npos || p.find("[0-9]") != std::string_view::npos;
  }
  if (const JsonValue* e = node.find("enum"); e != nullptr && e->is_array()) {
    for (const JsonValue& member : e->elements()) {
      if (member.is_number() || (member.is_string() && reads_as_int64_text(member.as_string()))) return true;
    }
    return false;
  }
  if (const JsonValue* c = node.find("const")) return c->is_number();
  return false;
}

const JsonValue& decoding_schema(const JsonValue& schema, const JsonValue& root, JsonValue& storage) {
  const JsonValue& node = follow_refs(&schema, root);
  const JsonValue* all = node.is_object() ? node.find("allOf") : nullptr;
  if (all == nullptr || !all->is_array()) return node;
  // The parts: the "allOf" members after their references, nested "allOf"s taken in, each schema
  // once (a part met again, or the node itself, adds nothing).
  std::vector<const JsonValue*> parts{&node};
  std::vector<const JsonValue*> pending;
  for (std::size_t i = all->size(); i-- > 0;) pending.push_back(&(*all)[i]);
  while (!pending.empty() && parts.size() < kMaxDecodingParts) {
    const JsonValue& part = follow_refs(pending.back(), root);
    pending.pop_back();
    if (!part.is_object() || std::find(parts.begin(), parts.end(), &part) != parts.end()) continue;
    parts.push_back(&part);
    if (const JsonValue* nested = part.find("allOf"); nested != nullptr && nested->is_array()) {
      for (std::size_t i = nested->size(); i-- > 0;) pending.push_back(&(*nested)[i]);
    }
  }
  // What each part says of the items and of each property, the node's own first.
  std::vector<JsonValue> items;
  std::map<std::string_view, std::vector<JsonValue>> properties;
  bool adds = false;
  for (const JsonValue* part : parts) {
    const bool member = part != &node;
    if (const JsonValue* i = part->find("items")) {
      items.push_back(*i);
      adds = adds || member;
    }
    const JsonValue* p = part->find("properties");
    if (p == nullptr || !p->is_object()) continue;
    for (const JsonMember& property : p->members()) properties[property.key.view()].push_back(property.value);
    adds = adds || member;
  }
  // A single structured type the parts agree on is the node's, for readers that go by "type".
  std::string_view type_name;
  if (!node.contains("type")) {
    TypeSetResult types = effective_schema_type(node, root);
    if (types && types.value().bits == JsonTypeSet::kObject) type_name = "object";
    if (types && types.value().bits == JsonTypeSet::kArray) type_name = "array";
  }
  if (!adds && type_name.empty()) return node;
  // One schema is taken as it is; several become one "allOf" of them, so that their types meet (and a
  // disagreement leaves no type but text).
  auto joined = [](std::vector<JsonValue>& schemas) {
    return schemas.size() == 1 ? schemas.front() : JsonValue::object({{"allOf", JsonValue::array(std::move(schemas))}});
  };
  storage = node;
  if (!items.empty()) storage.set("items", joined(items));
  if (!properties.empty()) {
    std::vector<JsonMember> members;
    members.reserve(properties.size());
    for (auto& [name, schemas] : properties) members.push_back({std::string(name), joined(schemas)});
    storage.set("properties", JsonValue::object(std::move(members)));
  }
  if (!type_name.empty()) storage.set("type", JsonValue::string(type_name));
  return storage;
}

FormPropertyHints form_property_styles(const JsonValue& schema, const JsonValue* encoding) {
  FormPropertyHints hints;
  JsonValue storage;
  const JsonValue* properties = decoding_schema(schema, schema, storage).find("properties");
  if (properties == nullptr || !properties->is_object()) return hints;
  for (const JsonMember& property : properties->members()) {
    const JsonValue& property_schema = follow_local_refs(property.value, schema);
    TypeSetResult types = effective_schema_type(property_schema, schema);
    if (!types) continue;
    DecodingHints h;
    h.types = types.value();
    h.numeric_string = is_numeric_string_schema(property_schema, schema);
    h.style = StyleCode::form;
    h.explode = true;
    const JsonValue* own = encoding != nullptr && encoding->is_object() ? encoding->find(property.key) : nullptr;
    if (own != nullptr && own->is_object()) {
      if (const JsonValue* style = own->find("style"); style != nullptr && style->is_string()) {
        Result<StyleCode, SchemaValueError> parsed = parse_style_name(style->as_string());
        if (!parsed) continue;
        h.style = parsed.value();
      }
      const JsonValue* explode = own->find("explode");
      h.explode = explode != nullptr && explode->is_bool() ? explode->as_bool() : h.style == StyleCode::form;
    }
    hints.emplace(property.key, h);
  }
  return hints;
}

void form_property_encodings(const JsonValue& schema, KeywordMap& map) {
  if (!schema.is_object()) return;
  const JsonValue* target = &schema;
  std::string prefix;
  if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
    prefix = std::string(strip_ref_hashes(ref->as_string()));
    if (const JsonValue* found = resolve_pointer(schema, prefix)) {
      if (!found->is_object()) return;
      target = found;
    }
  }
  if (const JsonValue* type = target->find("type");
      type != nullptr && type->is_string() && type->as_string() == "object") {
    map.insert_keyword_entry(prefix + "/type", KeywordKind::keyword(ExpectedOutcomes::valid_only));
  }
  const JsonValue* properties = target->find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  const std::string base = join_pointer(prefix, "properties");
  for (const JsonMember& property : properties->members()) {
    mark_string_type_keywords(schema, property.value, map, join_pointer(base, property.key));
  }
}

bool is_text_media_type(std::string_view media_type) {
  if (!media_type.starts_with("text/")) return false;
  if (media_type == "text/xml" || media_type == "text/json" || media_type == "text/yaml") return false;
  return !media_type.ends_with("+xml") && !media_type.ends_with("+json") && !media_type.ends_with("+yaml");
}

}  // namespace lumivore::openapi

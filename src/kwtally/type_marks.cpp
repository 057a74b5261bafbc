// Two recursive walkers over the raw schema JSON, run before the keyword map builder. Recursion on
// the C++ stack is bounded by a depth counter (kMaxMarkDepth) rather than an explicit stack: a mark
// left out only costs coverage, never correctness.
//
// StringMarker decides from the schema's shape alone whether a place can only ever see strings. Its
// order matters: insert_keyword_entry never replaces, so the first kind put at a key stays; and a
// "$ref" can only be judged after its target is marked, so the target is marked first (at its own
// pointer) and its entry read back. The other keys of a "$ref" object stay unmarked: a mark left out
// only asks for an outcome that cannot come, a wrong one would hide a gap. The in-progress set breaks
// cycles; the done set spares re-marking a target reached twice (a shared definition), which keeps a
// document whose definitions refer to each other linear instead of exponential.
//
// SubschemaWalker finds the places where property names are validated ("propertyNames" anywhere
// below the schema) and hands each to its own StringMarker. It follows reference chains in a loop,
// and its visited set is the caller's, so one walk over a document enters a shared definition once.
#include "kwtally/type_marks.h"

#include <string>

#include "core/json_pointer.h"
#include "jsonschema/keyword_vocabulary.h"
#include "kwtally/schema_analysis.h"

namespace lumivore::kwtally {
namespace {

constexpr KeywordKind kValidKeyword = KeywordKind::keyword(ExpectedOutcomes::valid_only);
constexpr KeywordKind kValidNode = KeywordKind::schema_node(ExpectedOutcomes::valid_only);

bool names_string(const JsonValue& type) {
  if (type.is_string()) return type.as_string() == "string";
  if (!type.is_array()) return false;
  for (const JsonValue& element : type.elements()) {
    if (element.is_string() && element.as_string() == "string") return true;
  }
  return false;
}

bool others_are_annotations(const JsonValue& s, std::string_view except) {
  for (const JsonMember& m : s.members()) {
    if (m.key != except && !is_annotation_keyword(m.key)) return false;
  }
  return true;
}

bool is_string_branch(const JsonValue& branch) {
  if (branch.is_bool()) return branch.as_bool();
  if (!branch.is_object()) return false;
  const JsonValue* type = branch.find("type");
  if (type == nullptr) return others_are_annotations(branch, {});
  return names_string(*type);
}

class StringMarker {
 public:
  StringMarker(const JsonValue& root, KeywordMap& map) : root_(root), map_(map) {}

  void mark(const JsonValue& s, const std::string& p) {
    if (!s.is_object() || depth_ >= kMaxMarkDepth) return;
    ++depth_;
    mark_object(s, p);
    --depth_;
  }

 private:
  void mark_object(const JsonValue& s, const std::string& p) {
    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      std::string looked_up;
      const JsonValue* target = resolve_plain_ref(root_, ref->as_string(), &looked_up);
      if (target == nullptr) return;
      // A target on the current path closes a cycle; one marked before would be marked the same.
      if (!in_progress_.contains(target) && !done_.contains(target)) {
        in_progress_.insert(target);
        mark(*target, looked_up);
        in_progress_.erase(target);
        done_.insert(target);
      }
      const KeywordEntry* entry = map_.find(looked_up);
      if (entry != nullptr && entry->kind == kValidNode)
        map_.insert_keyword_entry(join_pointer(p, "$ref"), kValidKeyword);
      return;
    }
    if (const JsonValue* type = s.find("type"); type != nullptr && names_string(*type)) {
      map_.insert_keyword_entry(join_pointer(p, "type"), kValidKeyword);
      if (others_are_annotations(s, "type")) map_.insert_keyword_entry(p, kValidNode);
    }
    if (const JsonValue* items = s.find("items")) mark(*items, join_pointer(p, "items"));
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* branches = s.find(kw);
      if (branches == nullptr || !branches->is_array() || branches->empty()) continue;
      bool string_branch = false;
      for (const JsonValue& branch : branches->elements()) {
        if (is_string_branch(branch)) {
          string_branch = true;
          break;
        }
      }
      std::string base = join_pointer(p, kw);
      if (string_branch) {
        map_.insert_keyword_entry(base, kValidKeyword);
        if (others_are_annotations(s, kw)) map_.insert_keyword_entry(p, kValidNode);
      }
      std::span<const JsonValue> elements = branches->elements();
      for (std::size_t i = 0; i < elements.size(); ++i) mark(elements[i], join_pointer(base, i));
    }
    if (const JsonValue* all = s.find("allOf"); all != nullptr && all->is_array()) {
      std::string base = join_pointer(p, "allOf");
      std::span<const JsonValue> elements = all->elements();
      for (std::size_t i = 0; i < elements.size(); ++i) mark(elements[i], join_pointer(base, i));
    }
  }

  const JsonValue& root_;
  KeywordMap& map_;
  SchemaSet in_progress_;
  SchemaSet done_;
  std::size_t depth_ = 0;
};

class SubschemaWalker {
 public:
  SubschemaWalker(const JsonValue& root, KeywordMap& map, SchemaSet& visited, jsonschema::Draft draft)
      : root_(root), map_(map), visited_(visited), draft_(draft) {}

  void walk(const JsonValue* s, std::string p) {
    if (depth_ >= kMaxMarkDepth) return;
    for (;;) {
      if (!visited_.insert(s).second || !s->is_object()) return;
      const JsonValue* ref = s->find("$ref");
      if (ref == nullptr || !ref->is_string()) break;
      std::string looked_up;
      s = resolve_plain_ref(root_, ref->as_string(), &looked_up);
      if (s == nullptr) return;
      p = std::move(looked_up);
    }
    ++depth_;
    if (const JsonValue* names = s->find("propertyNames");
        names != nullptr && jsonschema::draft_evaluates(draft_, jsonschema::SchemaKeyword::property_names)) {
      mark_string_type_keywords(root_, *names, map_, join_pointer(p, "propertyNames"));
    }
    for (std::string_view kw : {std::string_view("properties"), std::string_view("patternProperties")}) {
      const JsonValue* members = s->find(kw);
      if (members == nullptr || !members->is_object() || members->empty()) continue;
      std::string base = join_pointer(p, kw);
      for (const JsonMember& m : members->members()) walk(&m.value, join_pointer(base, m.key));
    }
    if (const JsonValue* additional = s->find("additionalProperties");
        additional != nullptr && additional->is_object()) {
      walk(additional, join_pointer(p, "additionalProperties"));
    }
    if (const JsonValue* items = s->find("items")) walk(items, join_pointer(p, "items"));
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf"), std::string_view("allOf")}) {
      const JsonValue* elements = s->find(kw);
      if (elements == nullptr || !elements->is_array()) continue;
      std::string base = join_pointer(p, kw);
      std::span<const JsonValue> list = elements->elements();
      for (std::size_t i = 0; i < list.size(); ++i) walk(&list[i], join_pointer(base, i));
    }
    --depth_;
  }

 private:
  const JsonValue& root_;
  KeywordMap& map_;
  SchemaSet& visited_;
  const jsonschema::Draft draft_;
  std::size_t depth_ = 0;
};

}  // namespace

bool is_binary_schema(const JsonValue& schema) {
  if (!schema.is_object() || schema.empty()) return false;
  const JsonValue* type = schema.find("type");
  const JsonValue* format = schema.find("format");
  if (type == nullptr || !type->is_string() || type->as_string() != "string") return false;
  if (format == nullptr || !format->is_string() || format->as_string() != "binary") return false;
  for (const JsonMember& m : schema.members()) {
    if (m.key != "type" && m.key != "format" && !is_annotation_keyword(m.key)) return false;
  }
  return true;
}

bool mark_binary_type_and_format(const JsonValue& schema, KeywordMap& map) {
  if (!is_binary_schema(schema)) return false;
  map.insert_keyword_entry("", kValidNode);
  map.insert_keyword_entry("/type", kValidKeyword);
  map.insert_keyword_entry("/format", kValidKeyword);
  return true;
}

void mark_string_type_keywords(const JsonValue& root, const JsonValue& schema, KeywordMap& map,
                               std::string_view pointer) {
  StringMarker(root, map).mark(schema, std::string(pointer));
}

void walk_subschemas(const JsonValue& root, const JsonValue& schema, KeywordMap& map, std::string_view pointer,
                     SchemaSet& visited, jsonschema::Draft draft) {
  SubschemaWalker(root, map, visited, draft).walk(&schema, std::string(pointer));
}

void mark_string_types_everywhere(const JsonValue& schema, KeywordMap& map, jsonschema::Draft draft) {
  SchemaSet visited;
  walk_subschemas(schema, schema, map, "", visited, draft);
}

}  // namespace lumivore::kwtally

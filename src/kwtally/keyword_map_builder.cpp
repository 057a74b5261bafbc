#include "kwtally/keyword_map_builder.h"

#include <fmt/format.h>

#include <array>
#include <variant>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "jsonschema/known_formats.h"
#include "jsonschema/regex_analysis.h"
#include "kwtally/json_type_set.h"
#include "kwtally/schema_analysis.h"

namespace lumivore::kwtally {
namespace {

struct DraftRange {
  std::string_view keyword;
  std::uint8_t first;
  std::uint8_t last;
};

// The keywords that not every draft evaluates, with the first and last draft code that does.
constexpr std::array<DraftRange, 19> kDraftRanges = {{
    {"const", 1, 4},
    {"contains", 1, 4},
    {"propertyNames", 1, 4},
    {"if", 2, 4},
    {"then", 2, 4},
    {"else", 2, 4},
    {"contentEncoding", 2, 4},
    {"contentMediaType", 2, 4},
    {"dependentRequired", 3, 4},
    {"dependentSchemas", 3, 4},
    {"unevaluatedItems", 3, 4},
    {"unevaluatedProperties", 3, 4},
    {"minContains", 3, 4},
    {"maxContains", 3, 4},
    {"$recursiveRef", 3, 3},
    {"prefixItems", 4, 4},
    {"$dynamicRef", 4, 4},
    {"dependencies", 0, 2},
    {"additionalItems", 0, 3},
}};

constexpr ExpectedOutcomes kBoth = ExpectedOutcomes::both;
constexpr ExpectedOutcomes kValidOnly = ExpectedOutcomes::valid_only;
constexpr ExpectedOutcomes kInvalidOnly = ExpectedOutcomes::invalid_only;

// A number whose text, after one optional "+", is decimal digits of value 0.
bool reads_as_zero(const JsonValue& v) {
  if (!v.is_number()) return false;
  std::string_view text = v.number_text();
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

bool is_false(const JsonValue& v) { return v.is_bool() && !v.as_bool(); }
bool is_true(const JsonValue& v) { return v.is_bool() && v.as_bool(); }

class Builder {
 public:
  Builder(const JsonValue& root, std::uint8_t draft, SchemaSet& visited, KeywordMap& map)
      : root_(root), draft_(draft), visited_(visited), map_(map) {}

  void run(const JsonValue& node, std::string pointer) {
    stack_.push_back(Task{Op::walk, &node, std::move(pointer), {}});
    while (!stack_.empty()) {
      Task task = std::move(stack_.back());
      stack_.pop_back();
      switch (task.op) {
        case Op::walk:
          walk(*task.value, std::move(task.pointer));
          break;
        case Op::add:
          map_.add_keyword_entry(task.pointer, task.kind);
          break;
        case Op::ref:
          follow_ref(*task.value, std::move(task.pointer));
          break;
      }
    }
  }

 private:
  enum class Op : std::uint8_t { walk, add, ref };
  struct Task {
    Op op;
    const JsonValue* value;  // walk: the subschema; ref: the "$ref" text
    std::string pointer;     // walk: the subschema's pointer; add: the key; ref: the referring object's
    KeywordKind kind;        // add
  };

  // A node's effects are gathered in order into `pending_`, then pushed reversed so that they run
  // in order, each walk completing before the effects that follow it.
  void walk_later(const JsonValue& v, std::string pointer) { pending_.push_back(Task{Op::walk, &v, std::move(pointer), {}}); }
  void add_later(std::string key, KeywordKind kind) { pending_.push_back(Task{Op::add, nullptr, std::move(key), kind}); }
  void keyword(const std::string& p, std::string_view k, ExpectedOutcomes e) {
    add_later(join_pointer(p, k), KeywordKind::keyword(e));
  }

  void walk(const JsonValue& node, std::string p) {
    pending_.clear();
    if (node.is_object()) {
      const JsonValue* ref = node.find("$ref");
      if (draft_ < 3 && ref != nullptr) {
        row(p, "$ref", *ref);
      } else {
        for (const JsonMember& m : node.members()) row(p, m.key, m.value);
      }
    }
    ExpectedOutcomes self = kBoth;
    if (analyzer_.is_always_valid(node)) {
      self = kValidOnly;
    } else if (analyzer_.is_never_valid(node)) {
      self = kInvalidOnly;
    }
    add_later(std::move(p), KeywordKind::schema_node(self));
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) stack_.push_back(std::move(*it));
    pending_.clear();
  }

  void elements_walked(const std::string& p, std::string_view k, const JsonValue& v) {
    std::string base = join_pointer(p, k);
    std::span<const JsonValue> elements = v.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) walk_later(elements[i], join_pointer(base, i));
  }

  void row(const std::string& p, std::string_view k, const JsonValue& v) {
    if (!draft_evaluates_keyword(draft_, k)) return;
    if (k == "type") {
      if (!v.is_array()) return keyword(p, k, kBoth);
      std::string base = join_pointer(p, k);
      std::uint8_t seen = 0;
      std::span<const JsonValue> elements = v.elements();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        add_later(join_pointer(base, i), KeywordKind::member(kValidOnly));
        if (elements[i].is_string()) {
          if (std::optional<std::uint8_t> bit = json_type_bit(elements[i].as_string())) seen |= *bit;
        }
      }
      return add_later(std::move(base), KeywordKind::keyword(seen == JsonTypeSet::kAll ? kValidOnly : kBoth));
    }
    if (k == "enum" || k == "required") {
      if (v.is_array()) {
        std::string base = join_pointer(p, k);
        const ExpectedOutcomes member = k == "enum" ? kValidOnly : kBoth;
        for (std::size_t i = 0; i < v.size(); ++i) add_later(join_pointer(base, i), KeywordKind::member(member));
      }
      return keyword(p, k, kBoth);
    }
    if (k == "$ref") {
      if (v.is_string()) return pending_.push_back(Task{Op::ref, &v, p, {}});
      return keyword(p, k, kBoth);
    }
    if (k == "additionalProperties" || k == "unevaluatedProperties" || k == "additionalItems" ||
        k == "unevaluatedItems") {
      if (analyzer_.is_always_valid(v)) {
        if (v.is_object() && !v.empty()) walk_later(v, join_pointer(p, k));
        return keyword(p, k, kValidOnly);
      }
      return walk_later(v, join_pointer(p, k));
    }
    if (k == "properties" || k == "patternProperties") {
      if (!v.is_object()) return keyword(p, k, kBoth);
      std::string base = join_pointer(p, k);
      bool all_valid = true;
      for (const JsonMember& m : v.members()) {
        walk_later(m.value, join_pointer(base, m.key));
        if (all_valid && !analyzer_.is_always_valid(m.value)) all_valid = false;
      }
      return add_later(std::move(base), KeywordKind::keyword(all_valid ? kValidOnly : kBoth));
    }
    if (k == "allOf" || k == "anyOf" || k == "oneOf") {
      if (!v.is_array()) return keyword(p, k, kBoth);
      elements_walked(p, k, v);
      ExpectedOutcomes e = kBoth;
      if (k == "allOf") {
        bool all_valid = true;
        for (const JsonValue& element : v.elements()) {
          if (!analyzer_.is_always_valid(element)) {
            all_valid = false;
            break;
          }
        }
        if (all_valid || v.size() == 1) e = kValidOnly;
      } else if (k == "anyOf") {
        bool some_valid = false;
        for (const JsonValue& element : v.elements()) {
          if (analyzer_.is_always_valid(element)) {
            some_valid = true;
            break;
          }
        }
        if (some_valid || analyzer_.types_cover_all(v.elements())) e = kValidOnly;
      }
      return keyword(p, k, e);
    }
    if (k == "items") {
      if (!v.is_array()) return walk_later(v, join_pointer(p, k));
      elements_walked(p, k, v);
      return keyword(p, k, kBoth);
    }
    if (k == "prefixItems") {
      if (v.is_array()) elements_walked(p, k, v);
      return keyword(p, k, kBoth);
    }
    if (k == "dependencies" || k == "dependentRequired" || k == "dependentSchemas") {
      if (v.is_object()) {
        std::string base = join_pointer(p, k);
        for (const JsonMember& m : v.members()) {
          std::string q = join_pointer(base, m.key);
          if (m.value.is_array()) {
            for (std::size_t i = 0; i < m.value.size(); ++i) add_later(join_pointer(q, i), KeywordKind::member(kBoth));
            add_later(std::move(q), KeywordKind::member(kBoth));
          } else {
            walk_later(m.value, std::move(q));
          }
        }
      }
      return keyword(p, k, kBoth);
    }
    if (k == "not") {
      if (is_true(v) || (v.is_object() && v.empty())) return keyword(p, k, kInvalidOnly);
      return walk_later(v, join_pointer(p, k));
    }
    if (k == "if" || k == "then" || k == "else" || k == "contains" || k == "propertyNames") {
      return walk_later(v, join_pointer(p, k));
    }
    if (k == "pattern") {
      if (!v.is_string()) return keyword(p, k, kBoth);
      ExpectedOutcomes e = kBoth;
      if (regex::pattern_matches_everything(v.as_string())) {
        e = kValidOnly;
      } else if (regex::pattern_matches_nothing(v.as_string())) {
        e = kInvalidOnly;
      }
      return keyword(p, k, e);
    }
    if (k == "format") {
      // Only formats the validator checks can ever be evaluated.
      if (!v.is_string() || !jsonschema::is_known_format(v.as_string())) return;
      const bool accepts_all = v.as_string() == "binary" || v.as_string() == "byte";
      return keyword(p, k, accepts_all ? kValidOnly : kBoth);
    }
    if (k == "minLength" || k == "minItems" || k == "minProperties") {
      return keyword(p, k, reads_as_zero(v) ? kValidOnly : kBoth);
    }
    if (k == "uniqueItems" || k == "exclusiveMaximum" || k == "exclusiveMinimum") {
      return keyword(p, k, is_false(v) ? kValidOnly : kBoth);
    }
    if (k == "nullable" || k == "x-nullable") return keyword(p, k, is_true(v) ? kValidOnly : kBoth);
    if (k == "example" || k == "default") return add_later(join_pointer(p, k), KeywordKind::example());
    if (k == "maxLength" || k == "maxItems" || k == "maxProperties" || k == "maximum" || k == "minimum" ||
        k == "multipleOf" || k == "const" || k == "minContains" || k == "maxContains" || k == "contentEncoding" ||
        k == "contentMediaType" || k == "$dynamicRef" || k == "$recursiveRef") {
      return keyword(p, k, kBoth);
    }
  }

  void follow_ref(const JsonValue& ref, std::string p) {
    std::variant<std::string, RefDecodeError> decoded = decode_ref_pointer(ref.as_string());
    if (const RefDecodeError* error = std::get_if<RefDecodeError>(&decoded)) {
      internal_stop(fmt::format("Invalid percent encoding: {}", error->description));
    }
    std::string& target_pointer = std::get<std::string>(decoded);
    const JsonValue* target = resolve_pointer(root_, target_pointer);
    if (target == nullptr) internal_stop(fmt::format("Failed to resolve {}", target_pointer));

    ExpectedOutcomes e = kBoth;
    SchemaSet chain{target};
    if (analyzer_.is_always_valid_with_refs(*target, root_, chain)) {
      e = kValidOnly;
    } else if (analyzer_.is_never_valid(*target)) {
      e = kInvalidOnly;
    }
    stack_.push_back(Task{Op::add, nullptr, join_pointer(p, "$ref"), KeywordKind::keyword(e)});
    if (visited_.insert(target).second) stack_.push_back(Task{Op::walk, target, std::move(target_pointer), {}});
  }

  const JsonValue& root_;
  const std::uint8_t draft_;
  SchemaSet& visited_;
  KeywordMap& map_;
  SchemaAnalyzer analyzer_;
  std::vector<Task> stack_;
  std::vector<Task> pending_;
};

}  // namespace

bool draft_evaluates_keyword(std::uint8_t draft, std::string_view keyword) noexcept {
  for (const DraftRange& range : kDraftRanges) {
    if (range.keyword == keyword) return draft >= range.first && draft <= range.last;
  }
  return true;
}

void build_keyword_map(const JsonValue& root, const JsonValue& node, std::uint8_t draft, SchemaSet& visited,
                       std::string pointer, KeywordMap& map) {
  Builder(root, draft, visited, map).run(node, std::move(pointer));
}

void build_keyword_map(const JsonValue& schema, std::uint8_t draft, KeywordMap& map) {
  SchemaSet visited;
  build_keyword_map(schema, schema, draft, visited, std::string(), map);
}

}  // namespace lumivore::kwtally

// How the walk keeps its order without recursion.
//
// "Whatever is at a key first wins" makes the order of insertion part of the result: a subschema's
// entries must go in before its parent's keyword entry at the same key, and everything in member
// order, depth first. A recursive walk gives that order for free but overflows on deeply nested
// schemas, so the builder runs an explicit stack of three kinds of task: walk a subschema, add an
// entry, follow a "$ref". Walking a node only plans: plan_member turns each member into tasks
// in `pending_` (walks of the subschemas it holds, then the keyword's own entry), the node's own
// schema-node entry is planned last, and the plan is pushed in reverse so that it runs in order,
// each planned walk finishing (with everything it plans in turn) before the next task of the plan.
//
// A "$ref" is followed when its task runs: the walk of its target at the target's own pointer runs
// first, then the reference's own entry goes in. A target is walked once per build (`visited`), so
// targets shared by many references and reference cycles cost one walk.
//
// What each location can show (ExpectedOutcomes) is decided while planning, by one function per
// keyword family (jsonschema/keyword_vocabulary.h gives each keyword its family), each stating its
// rule: by one SchemaAnalyzer for the whole build, whose memo then serves every question about the
// same subschema, and by the regex analysis for "pattern".
#include "kwtally/keyword_map_builder.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/json_type_set.h"
#include "jsonschema/keyword_vocabulary.h"
#include "jsonschema/known_formats.h"
#include "jsonschema/regex/regex_analysis.h"
#include "kwtally/schema_analysis.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::classify_schema_keyword;
using jsonschema::Draft;
using jsonschema::draft_evaluates;
using jsonschema::keyword_row;
using jsonschema::KeywordFamily;
using jsonschema::SchemaKeyword;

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
  Builder(const JsonValue& root, Draft draft, SchemaSet& visited, KeywordMap& map)
      : root_(root), draft_(draft), visited_(visited), map_(map) {}

  void run(const JsonValue& node, std::string_view pointer) {
    stack_.push_back(Task{Op::walk, &node, text_of(pointer), {}});
    while (!stack_.empty()) {
      const Task task = stack_.back();
      stack_.pop_back();
      switch (task.op) {
        case Op::walk:
          walk(*task.value, task.pointer);
          break;
        case Op::add:
          map_.add_keyword_entry(view(task.pointer), task.kind);
          break;
        case Op::ref:
          follow_ref(*task.value, task.pointer);
          break;
      }
    }
  }

 private:
  enum class Op : std::uint8_t { walk, add, ref };
  // A pointer of the walk: a range of `text_`. Every pointer the build spells goes there, one after
  // the other, and stays until the build ends: one growing buffer instead of a string (and its
  // allocation) per task. Ranges stay valid when the buffer moves.
  struct Text {
    std::size_t offset;
    std::size_t size;
  };
  struct Task {
    Op op;
    const JsonValue* value;  // walk: the subschema; ref: the "$ref" text
    Text pointer;            // walk: the subschema's pointer; add: the key; ref: the referring object's
    KeywordKind kind;        // add
  };

  // A member of a schema object: the object's pointer, the member's key and its value.
  struct Member {
    Text schema;
    std::string_view name;
    const JsonValue& value;
  };

  std::string_view view(Text t) const { return std::string_view(text_).substr(t.offset, t.size); }
  // REQUIRES: `s` does not point into text_.
  Text text_of(std::string_view s) {
    const std::size_t offset = text_.size();
    text_.append(s);
    return Text{offset, s.size()};
  }
  // join_pointer(view(base), segment), kept in text_.
  Text join(Text base, std::string_view segment) {
    const std::size_t offset = text_.size();
    // Room for the segment with every byte escaped: the copy of `base` below reads text_ itself,
    // which must not move meanwhile.
    text_.reserve(offset + base.size + 1 + 2 * segment.size());
    text_.append(text_.data() + base.offset, base.size);
    append_pointer_segment(text_, segment);
    return Text{offset, text_.size() - offset};
  }
  // join_pointer(view(base), index), kept in text_.
  Text join(Text base, std::size_t index) {
    char digits[24];
    digits[0] = '/';
    const char* end = std::to_chars(digits + 1, digits + sizeof digits, index).ptr;
    const std::size_t offset = text_.size();
    text_.reserve(offset + base.size + std::size_t(end - digits));
    text_.append(text_.data() + base.offset, base.size);
    text_.append(digits, std::size_t(end - digits));
    return Text{offset, text_.size() - offset};
  }

  // A node's effects are gathered in order into `pending_`, then pushed reversed so that they run
  // in order, each walk completing before the effects that follow it.
  void walk_later(const JsonValue& v, Text pointer) { pending_.push_back(Task{Op::walk, &v, pointer, {}}); }
  void add_later(Text key, KeywordKind kind) { pending_.push_back(Task{Op::add, nullptr, key, kind}); }
  void add_keyword(const Member& m, ExpectedOutcomes e) { add_later(join(m.schema, m.name), KeywordKind::keyword(e)); }

  void walk(const JsonValue& node, Text p) {
    pending_.clear();
    if (node.is_object()) {
      const JsonValue* ref = node.find("$ref");
      if (draft_ < Draft::draft2019_09 && ref != nullptr) {
        plan_member(p, "$ref", *ref);
      } else {
        for (const JsonMember& m : node.members()) plan_member(p, m.key, m.value);
      }
    }
    ExpectedOutcomes self = kBoth;
    if (analyzer_.is_always_valid(node)) {
      self = kValidOnly;
    } else if (analyzer_.is_never_valid(node)) {
      self = kInvalidOnly;
    }
    add_later(p, KeywordKind::schema_node(self));
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) stack_.push_back(*it);
    pending_.clear();
  }

  // Walks each element of the member's array at its index.
  void elements_walked(const Member& m) {
    const Text base = join(m.schema, m.name);
    std::span<const JsonValue> elements = m.value.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) walk_later(elements[i], join(base, i));
  }

  // Plans the entries of one member, by its keyword's family. Members that name no keyword, or a
  // keyword the draft does not evaluate, give nothing.
  void plan_member(Text schema, std::string_view name, const JsonValue& value) {
    const SchemaKeyword keyword = classify_schema_keyword(name);
    if (keyword == SchemaKeyword::other || !draft_evaluates(draft_, keyword)) return;
    const Member m{schema, name, value};
    switch (keyword_row(keyword).family) {
      case KeywordFamily::reference:
        return count_reference(m);
      case KeywordFamily::type_list:
        return count_type_list(m);
      case KeywordFamily::enum_values:
        return count_enum_values(m);
      case KeywordFamily::required_names:
        return count_required_names(m);
      case KeywordFamily::fallback_subschema:
        return count_fallback_subschema(m);
      case KeywordFamily::subschema_map:
        return count_subschema_map(m);
      case KeywordFamily::all_of:
        return count_all_of(m);
      case KeywordFamily::any_of:
        return count_any_of(m);
      case KeywordFamily::one_of:
        return count_one_of(m);
      case KeywordFamily::items:
        return count_items(m);
      case KeywordFamily::subschema_list:
        return count_subschema_list(m);
      case KeywordFamily::dependency_map:
        return count_dependency_map(m);
      case KeywordFamily::negation:
        return count_negation(m);
      case KeywordFamily::subschema:
        return count_subschema(m);
      case KeywordFamily::pattern:
        return count_pattern(m);
      case KeywordFamily::format:
        return count_format(m);
      case KeywordFamily::lower_count:
        return count_lower_count(m);
      case KeywordFamily::accepts_all_when_false:
        return count_flag(m, is_false(m.value));
      case KeywordFamily::accepts_all_when_true:
        return count_flag(m, is_true(m.value));
      case KeywordFamily::example:
        return add_later(join(m.schema, m.name), KeywordKind::example());
      case KeywordFamily::constraint:
        return add_keyword(m, kBoth);
    }
  }

  // A string "$ref" is followed when its task runs (follow_ref decides its outcomes); any other
  // value is a plain keyword.
  void count_reference(const Member& m) {
    if (m.value.is_string()) return pending_.push_back(Task{Op::ref, &m.value, m.schema, {}});
    add_keyword(m, kBoth);
  }

  // Each listed type is a member that cannot fail on its own (the keyword fails as a whole); the
  // keyword cannot fail when it lists every JSON type.
  void count_type_list(const Member& m) {
    if (!m.value.is_array()) return add_keyword(m, kBoth);
    const Text base = join(m.schema, m.name);
    std::uint8_t seen = 0;
    std::span<const JsonValue> elements = m.value.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      add_later(join(base, i), KeywordKind::member(kValidOnly));
      if (elements[i].is_string()) {
        if (std::optional<std::uint8_t> bit = json_type_bit(elements[i].as_string())) seen |= *bit;
      }
    }
    add_later(base, KeywordKind::keyword(seen == JsonTypeSet::kAll ? kValidOnly : kBoth));
  }

  // Each value is a member that can only be matched (a value that matches none fails the keyword,
  // not a member).
  void count_enum_values(const Member& m) { listed_members(m, kValidOnly); }

  // Each name is a member that can be present and missing.
  void count_required_names(const Member& m) { listed_members(m, kBoth); }

  void listed_members(const Member& m, ExpectedOutcomes each) {
    if (m.value.is_array()) {
      const Text base = join(m.schema, m.name);
      for (std::size_t i = 0; i < m.value.size(); ++i) add_later(join(base, i), KeywordKind::member(each));
    }
    add_keyword(m, kBoth);
  }

  // Cannot fail when its subschema accepts everything; then the keyword has its own entry, after the
  // subschema's when that has keywords to walk. Otherwise the subschema's node stands for it.
  void count_fallback_subschema(const Member& m) {
    if (analyzer_.is_always_valid(m.value)) {
      if (m.value.is_object() && !m.value.empty()) walk_later(m.value, join(m.schema, m.name));
      return add_keyword(m, kValidOnly);
    }
    walk_later(m.value, join(m.schema, m.name));
  }

  // Cannot fail when every subschema accepts everything.
  void count_subschema_map(const Member& m) {
    if (!m.value.is_object()) return add_keyword(m, kBoth);
    const Text base = join(m.schema, m.name);
    bool all_valid = true;
    for (const JsonMember& member : m.value.members()) {
      walk_later(member.value, join(base, member.key));
      if (all_valid && !analyzer_.is_always_valid(member.value)) all_valid = false;
    }
    add_later(base, KeywordKind::keyword(all_valid ? kValidOnly : kBoth));
  }

  // Cannot fail when every branch accepts everything, nor with a single branch (whose own node
  // shows its failures).
  void count_all_of(const Member& m) {
    if (!m.value.is_array()) return add_keyword(m, kBoth);
    elements_walked(m);
    bool all_valid = true;
    for (const JsonValue& element : m.value.elements()) {
      if (!analyzer_.is_always_valid(element)) {
        all_valid = false;
        break;
      }
    }
    add_keyword(m, all_valid || m.value.size() == 1 ? kValidOnly : kBoth);
  }

  // Cannot fail when some branch accepts everything, or when the branches' types cover every value.
  void count_any_of(const Member& m) {
    if (!m.value.is_array()) return add_keyword(m, kBoth);
    elements_walked(m);
    bool some_valid = false;
    for (const JsonValue& element : m.value.elements()) {
      if (analyzer_.is_always_valid(element)) {
        some_valid = true;
        break;
      }
    }
    add_keyword(m, some_valid || analyzer_.types_cover_all(m.value.elements()) ? kValidOnly : kBoth);
  }

  // Can always pass and fail.
  void count_one_of(const Member& m) {
    if (m.value.is_array()) elements_walked(m);
    add_keyword(m, kBoth);
  }

  // One subschema is counted by its node; a list of them gets the keyword's own entry too.
  void count_items(const Member& m) {
    if (!m.value.is_array()) return walk_later(m.value, join(m.schema, m.name));
    elements_walked(m);
    add_keyword(m, kBoth);
  }

  void count_subschema_list(const Member& m) {
    if (m.value.is_array()) elements_walked(m);
    add_keyword(m, kBoth);
  }

  // Per property, a list of names (each a member, the list a member too) or a subschema; the keyword
  // can pass and fail.
  void count_dependency_map(const Member& m) {
    if (m.value.is_object()) {
      const Text base = join(m.schema, m.name);
      for (const JsonMember& member : m.value.members()) {
        const Text q = join(base, member.key);
        if (member.value.is_array()) {
          for (std::size_t i = 0; i < member.value.size(); ++i) add_later(join(q, i), KeywordKind::member(kBoth));
          add_later(q, KeywordKind::member(kBoth));
        } else {
          walk_later(member.value, q);
        }
      }
    }
    add_keyword(m, kBoth);
  }

  // Cannot pass when its subschema accepts everything (true or {}); otherwise the subschema's node
  // stands for it.
  void count_negation(const Member& m) {
    if (is_true(m.value) || (m.value.is_object() && m.value.empty())) return add_keyword(m, kInvalidOnly);
    walk_later(m.value, join(m.schema, m.name));
  }

  // The subschema's node stands for the keyword.
  void count_subschema(const Member& m) { walk_later(m.value, join(m.schema, m.name)); }

  // Cannot fail when the expression matches every string, cannot pass when it matches none.
  void count_pattern(const Member& m) {
    if (!m.value.is_string()) return add_keyword(m, kBoth);
    ExpectedOutcomes e = kBoth;
    if (regex::pattern_matches_everything(m.value.as_string())) {
      e = kValidOnly;
    } else if (regex::pattern_matches_nothing(m.value.as_string())) {
      e = kInvalidOnly;
    }
    add_keyword(m, e);
  }

  // Only formats the validator checks can ever be evaluated; "binary" and "byte" accept every string.
  void count_format(const Member& m) {
    if (!m.value.is_string() || !jsonschema::is_known_format(m.value.as_string())) return;
    const bool accepts_all = m.value.as_string() == "binary" || m.value.as_string() == "byte";
    add_keyword(m, accepts_all ? kValidOnly : kBoth);
  }

  // A smallest count of 0 cannot fail.
  void count_lower_count(const Member& m) { add_keyword(m, reads_as_zero(m.value) ? kValidOnly : kBoth); }

  // A flag in the position that constrains nothing cannot fail.
  void count_flag(const Member& m, bool accepts_all) { add_keyword(m, accepts_all ? kValidOnly : kBoth); }

  void follow_ref(const JsonValue& ref, Text p) {
    Result<std::string, RefDecodeError> decoded = decode_ref_pointer(ref.as_string());
    if (!decoded.ok()) internal_stop(fmt::format("Invalid percent encoding: {}", decoded.error().description));
    std::string& target_pointer = decoded.value();
    const JsonValue* target = resolve_pointer(root_, target_pointer);
    if (target == nullptr) internal_stop(fmt::format("Failed to resolve {}", target_pointer));

    ExpectedOutcomes e = kBoth;
    SchemaSet chain{target};
    if (analyzer_.is_always_valid_with_refs(*target, root_, chain)) {
      e = kValidOnly;
    } else if (analyzer_.is_never_valid(*target)) {
      e = kInvalidOnly;
    }
    stack_.push_back(Task{Op::add, nullptr, join(p, "$ref"), KeywordKind::keyword(e)});
    if (visited_.insert(target).second) stack_.push_back(Task{Op::walk, target, text_of(target_pointer), {}});
  }

  const JsonValue& root_;
  const Draft draft_;
  SchemaSet& visited_;
  KeywordMap& map_;
  SchemaAnalyzer analyzer_;
  std::vector<Task> stack_;
  std::vector<Task> pending_;
  std::string text_;
};

}  // namespace

void build_keyword_map(const JsonValue& root, const JsonValue& node, Draft draft, SchemaSet& visited,
                       std::string pointer, KeywordMap& map) {
  Builder(root, draft, visited, map).run(node, pointer);
}

void build_keyword_map(const JsonValue& schema, Draft draft, KeywordMap& map) {
  SchemaSet visited;
  build_keyword_map(schema, schema, draft, visited, std::string(), map);
}

}  // namespace lumivore::kwtally

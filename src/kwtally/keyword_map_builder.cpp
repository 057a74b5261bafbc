// How the walk keeps its order without recursion.
//
// "Whatever is at a key first wins" makes the order of insertion part of the result: a subschema's
// entries must go in before its parent's keyword entry at the same key, and everything in member
// order, depth first. A recursive walk gives that order for free but overflows on deeply nested
// schemas, so the builder runs an explicit stack of three kinds of task: walk a subschema, add an
// entry, follow a "$ref". Walking a node only plans: row() turns each member into tasks in
// `pending_` (walks of the subschemas it holds, then the keyword's own entry), the node's own
// schema-node entry is planned last, and the plan is pushed in reverse so that it runs in order,
// each planned walk finishing (with everything it plans in turn) before the next task of the plan.
//
// A "$ref" is followed when its task runs: the walk of its target at the target's own pointer runs
// first, then the reference's own entry goes in. A target is walked once per build (`visited`), so
// targets shared by many references and reference cycles cost one walk.
//
// What each location can show (ExpectedOutcomes) is decided while planning: by one SchemaAnalyzer
// for the whole build, whose memo then serves every question about the same subschema, and by the
// regex analysis for "pattern".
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
#include "jsonschema/known_formats.h"
#include "jsonschema/regex/regex_analysis.h"
#include "kwtally/schema_analysis.h"
#include "jsonschema/keyword_vocabulary.h"

namespace lumivore::kwtally {

using jsonschema::classify_schema_keyword;
using jsonschema::SchemaKeyword;

namespace {

// The first and last draft code that evaluates a keyword; most keywords belong to every draft.
constexpr bool draft_evaluates(std::uint8_t draft, SchemaKeyword k) noexcept {
  auto within = [draft](std::uint8_t first, std::uint8_t last) { return draft >= first && draft <= last; };
  switch (k) {
    case SchemaKeyword::const_:
    case SchemaKeyword::contains:
    case SchemaKeyword::property_names:
      return within(1, 4);
    case SchemaKeyword::if_:
    case SchemaKeyword::then_:
    case SchemaKeyword::else_:
    case SchemaKeyword::content_encoding:
    case SchemaKeyword::content_media_type:
      return within(2, 4);
    case SchemaKeyword::dependent_required:
    case SchemaKeyword::dependent_schemas:
    case SchemaKeyword::unevaluated_items:
    case SchemaKeyword::unevaluated_properties:
    case SchemaKeyword::min_contains:
    case SchemaKeyword::max_contains:
      return within(3, 4);
    case SchemaKeyword::recursive_ref:
      return within(3, 3);
    case SchemaKeyword::prefix_items:
    case SchemaKeyword::dynamic_ref:
      return within(4, 4);
    case SchemaKeyword::dependencies:
      return within(0, 2);
    case SchemaKeyword::additional_items:
      return within(0, 3);
    default:
      return true;
  }
}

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
  void keyword(Text p, std::string_view k, ExpectedOutcomes e) { add_later(join(p, k), KeywordKind::keyword(e)); }

  void walk(const JsonValue& node, Text p) {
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
    add_later(p, KeywordKind::schema_node(self));
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) stack_.push_back(*it);
    pending_.clear();
  }

  void elements_walked(Text p, std::string_view k, const JsonValue& v) {
    const Text base = join(p, k);
    std::span<const JsonValue> elements = v.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) walk_later(elements[i], join(base, i));
  }

  void row(Text p, std::string_view k, const JsonValue& v) {
    using K = SchemaKeyword;
    const K kw = classify_schema_keyword(k);
    if (kw == K::other || !draft_evaluates(draft_, kw)) return;
    switch (kw) {
      case K::type: {
        if (!v.is_array()) return keyword(p, k, kBoth);
        const Text base = join(p, k);
        std::uint8_t seen = 0;
        std::span<const JsonValue> elements = v.elements();
        for (std::size_t i = 0; i < elements.size(); ++i) {
          add_later(join(base, i), KeywordKind::member(kValidOnly));
          if (elements[i].is_string()) {
            if (std::optional<std::uint8_t> bit = json_type_bit(elements[i].as_string())) seen |= *bit;
          }
        }
        return add_later(base, KeywordKind::keyword(seen == JsonTypeSet::kAll ? kValidOnly : kBoth));
      }
      case K::enum_:
      case K::required:
        if (v.is_array()) {
          const Text base = join(p, k);
          const ExpectedOutcomes member = kw == K::enum_ ? kValidOnly : kBoth;
          for (std::size_t i = 0; i < v.size(); ++i) add_later(join(base, i), KeywordKind::member(member));
        }
        return keyword(p, k, kBoth);
      case K::ref:
        if (v.is_string()) return pending_.push_back(Task{Op::ref, &v, p, {}});
        return keyword(p, k, kBoth);
      case K::additional_properties:
      case K::unevaluated_properties:
      case K::additional_items:
      case K::unevaluated_items:
        if (analyzer_.is_always_valid(v)) {
          if (v.is_object() && !v.empty()) walk_later(v, join(p, k));
          return keyword(p, k, kValidOnly);
        }
        return walk_later(v, join(p, k));
      case K::properties:
      case K::pattern_properties: {
        if (!v.is_object()) return keyword(p, k, kBoth);
        const Text base = join(p, k);
        bool all_valid = true;
        for (const JsonMember& m : v.members()) {
          walk_later(m.value, join(base, m.key));
          if (all_valid && !analyzer_.is_always_valid(m.value)) all_valid = false;
        }
        return add_later(base, KeywordKind::keyword(all_valid ? kValidOnly : kBoth));
      }
      case K::all_of:
      case K::any_of:
      case K::one_of: {
        if (!v.is_array()) return keyword(p, k, kBoth);
        elements_walked(p, k, v);
        ExpectedOutcomes e = kBoth;
        if (kw == K::all_of) {
          bool all_valid = true;
          for (const JsonValue& element : v.elements()) {
            if (!analyzer_.is_always_valid(element)) {
              all_valid = false;
              break;
            }
          }
          if (all_valid || v.size() == 1) e = kValidOnly;
        } else if (kw == K::any_of) {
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
      case K::items:
        if (!v.is_array()) return walk_later(v, join(p, k));
        elements_walked(p, k, v);
        return keyword(p, k, kBoth);
      case K::prefix_items:
        if (v.is_array()) elements_walked(p, k, v);
        return keyword(p, k, kBoth);
      case K::dependencies:
      case K::dependent_required:
      case K::dependent_schemas:
        if (v.is_object()) {
          const Text base = join(p, k);
          for (const JsonMember& m : v.members()) {
            const Text q = join(base, m.key);
            if (m.value.is_array()) {
              for (std::size_t i = 0; i < m.value.size(); ++i) add_later(join(q, i), KeywordKind::member(kBoth));
              add_later(q, KeywordKind::member(kBoth));
            } else {
              walk_later(m.value, q);
            }
          }
        }
        return keyword(p, k, kBoth);
      case K::not_:
        if (is_true(v) || (v.is_object() && v.empty())) return keyword(p, k, kInvalidOnly);
        return walk_later(v, join(p, k));
      case K::if_:
      case K::then_:
      case K::else_:
      case K::contains:
      case K::property_names:
        return walk_later(v, join(p, k));
      case K::pattern: {
        if (!v.is_string()) return keyword(p, k, kBoth);
        ExpectedOutcomes e = kBoth;
        if (regex::pattern_matches_everything(v.as_string())) {
          e = kValidOnly;
        } else if (regex::pattern_matches_nothing(v.as_string())) {
          e = kInvalidOnly;
        }
        return keyword(p, k, e);
      }
      case K::format: {
        // Only formats the validator checks can ever be evaluated.
        if (!v.is_string() || !jsonschema::is_known_format(v.as_string())) return;
        const bool accepts_all = v.as_string() == "binary" || v.as_string() == "byte";
        return keyword(p, k, accepts_all ? kValidOnly : kBoth);
      }
      case K::min_length:
      case K::min_items:
      case K::min_properties:
        return keyword(p, k, reads_as_zero(v) ? kValidOnly : kBoth);
      case K::unique_items:
      case K::exclusive_maximum:
      case K::exclusive_minimum:
        return keyword(p, k, is_false(v) ? kValidOnly : kBoth);
      case K::nullable:
      case K::x_nullable:
        return keyword(p, k, is_true(v) ? kValidOnly : kBoth);
      case K::example:
      case K::default_:
        return add_later(join(p, k), KeywordKind::example());
      case K::max_length:
      case K::max_items:
      case K::max_properties:
      case K::maximum:
      case K::minimum:
      case K::multiple_of:
      case K::const_:
      case K::min_contains:
      case K::max_contains:
      case K::content_encoding:
      case K::content_media_type:
      case K::dynamic_ref:
      case K::recursive_ref:
        return keyword(p, k, kBoth);
      case K::other:
        return;
    }
  }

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
  const std::uint8_t draft_;
  SchemaSet& visited_;
  KeywordMap& map_;
  SchemaAnalyzer analyzer_;
  std::vector<Task> stack_;
  std::vector<Task> pending_;
  std::string text_;
};

}  // namespace

bool draft_evaluates_keyword(std::uint8_t draft, std::string_view keyword) noexcept {
  return draft_evaluates(draft, classify_schema_keyword(keyword));
}

void build_keyword_map(const JsonValue& root, const JsonValue& node, std::uint8_t draft, SchemaSet& visited,
                       std::string pointer, KeywordMap& map) {
  Builder(root, draft, visited, map).run(node, pointer);
}

void build_keyword_map(const JsonValue& schema, std::uint8_t draft, KeywordMap& map) {
  SchemaSet visited;
  build_keyword_map(schema, schema, draft, visited, std::string(), map);
}

}  // namespace lumivore::kwtally

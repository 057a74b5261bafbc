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
// With a KeywordWalkMemo, a target's walk goes through a target task: a walk remembered by an
// earlier build becomes a replay task, which adds the remembered entries up to the next reference,
// follows that reference as follow_ref does (its outcomes and whether its target is walked decided
// in this build), and leaves a replay task for the rest below it; any other target is walked, every
// entry and reference it meets noted in its recording, which the end_walk task under the walk
// closes and keeps. Nested targets nest their recordings the same way, innermost last.
//
// What each location can show (ExpectedOutcomes) is decided while planning, by one function per
// keyword family (jsonschema/keyword_vocabulary.h gives each keyword its family), each stating its
// rule: by one SchemaAnalyzer for the whole build, whose memo then serves every question about the
// same subschema, and by the regex analysis for "pattern".
#include "kwtally/keyword_map_builder.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The address of a container's node: equal for two values exactly when they share the node. Other
// values have none (and are never remembered: their walk is one entry).
const void* node_identity(const JsonValue& value) {
  if (value.is_object()) return value.members().data();
  if (value.is_array()) return value.elements().data();
  return nullptr;
}

// Walks larger or deeper than this are not remembered: the analysis of such a walk might come near
// its caps, where an answer would depend on what the build asked before it.
constexpr std::size_t kMaxRememberedEvents = 100000;
constexpr std::size_t kMaxRememberedNesting = 200;

}  // namespace

struct KeywordWalkMemo::State {
  explicit State(std::shared_ptr<TextPool> key_pool) : pool(std::move(key_pool)) {}

  static constexpr std::uint32_t kNoReference = UINT32_MAX;
  // An entry the walk added (reference kNoReference), or a "$ref" it met (`key` its P/$ref entry,
  // `reference` the index of its decoded target pointer in `targets`).
  struct Event {
    TextPool::Ref key;
    std::uint32_t tag;
    KeywordKind kind;
    std::uint32_t reference = kNoReference;
  };
  struct Walk {
    JsonValue node;  // keeps the node, and so its address, for the memo's life
    std::vector<Event> events;
    std::vector<std::string> targets;
  };
  struct Key {
    const void* node;
    std::string pointer;
    Draft draft;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.node) ^ (std::hash<std::string>{}(k.pointer) * 31u + std::size_t(k.draft));
    }
  };

  std::shared_ptr<TextPool> pool;
  std::unordered_map<Key, std::unique_ptr<Walk>, KeyHash> walks;
  std::size_t replays = 0;
};

KeywordWalkMemo::KeywordWalkMemo(std::shared_ptr<TextPool> key_pool)
    : state_(std::make_unique<State>(std::move(key_pool))) {}
KeywordWalkMemo::~KeywordWalkMemo() = default;
std::size_t KeywordWalkMemo::walks() const noexcept { return state_->walks.size(); }
std::size_t KeywordWalkMemo::replays() const noexcept { return state_->replays; }

namespace {

using Memo = KeywordWalkMemo::State;

class Builder {
 public:
  Builder(const JsonValue& root, Draft draft, SchemaSet& visited, KeywordMap& map, Memo* memo = nullptr)
      : root_(root), draft_(draft), visited_(visited), map_(map), memo_(memo) {
    if (memo_ != nullptr && map_.key_pool() != memo_->pool.get()) memo_ = nullptr;
  }

  void run(const JsonValue& node, std::string_view pointer) {
    stack_.push_back(Task{Op::walk, &node, text_of(pointer), {}});
    while (!stack_.empty()) {
      const Task task = stack_.back();
      stack_.pop_back();
      switch (task.op) {
        case Op::walk:
          walk(*task.value, task.pointer, task.nesting);
          break;
        case Op::add:
          add(view(task.pointer), task.kind, task.nesting);
          break;
        case Op::ref:
          follow_ref(*task.value, task.pointer, task.nesting);
          break;
        case Op::pooled_add:
          map_.add_pooled_keyword_entry(task.key, task.tag, task.kind);
          break;
        case Op::target:
          walk_target(*task.value, task.pointer);
          break;
        case Op::replay:
          replay(*task.walk, task.tag);
          break;
        case Op::end_walk:
          end_walk();
          break;
      }
    }
  }

  // Whether an analysis question ran into a cap during the build: its answers may then depend on
  // what the build remembered, so a build that replayed walks must be made again without them.
  bool analysis_truncated() const { return analyzer_.truncations() != 0; }
  bool replayed() const { return replayed_; }

 private:
  // walk, add and ref make the map as the walk goes; with a memo, "$ref" targets go through target
  // (replay, or walk and remember until end_walk), and a reference's own entry through pooled_add.
  enum class Op : std::uint8_t { walk, add, ref, pooled_add, target, replay, end_walk };
  // A pointer of the walk: a range of `text_`. Every pointer the build spells goes there, one after
  // the other, and stays until the build ends: one growing buffer instead of a string (and its
  // allocation) per task. Ranges stay valid when the buffer moves.
  struct Text {
    std::size_t offset;
    std::size_t size;
  };
  struct Task {
    Op op;
    const JsonValue* value;  // walk, target: the subschema; ref: the "$ref" text
    Text pointer;            // walk, target: the subschema's pointer; add: the key; ref: the referring object's
    KeywordKind kind;        // add, pooled_add
    std::uint32_t tag = 0;   // pooled_add: the key's hash; replay: the next event
    TextPool::Ref key = 0;   // pooled_add
    const Memo::Walk* walk = nullptr;  // replay
    std::uint32_t nesting = 0;         // walk, add, ref: subschemas entered since the target walk began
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
  void walk_later(const JsonValue& v, Text pointer) {
    pending_.push_back(Task{Op::walk, &v, pointer, {}, 0, 0, nullptr, nesting_ + 1});
  }
  void add_later(Text key, KeywordKind kind) {
    pending_.push_back(Task{Op::add, nullptr, key, kind, 0, 0, nullptr, nesting_});
  }
  void add_keyword(const Member& m, ExpectedOutcomes e) { add_later(join(m.schema, m.name), KeywordKind::keyword(e)); }

  void walk(const JsonValue& node, Text p, std::uint32_t nesting) {
    nesting_ = nesting;
    note_nesting(nesting);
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
    if (m.value.is_string()) return pending_.push_back(Task{Op::ref, &m.value, m.schema, {}, 0, 0, nullptr, nesting_});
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

  // What a reference to `target` can show.
  ExpectedOutcomes reference_outcomes(const JsonValue& target) {
    SchemaSet chain{&target};
    if (analyzer_.is_always_valid_with_refs(target, root_, chain)) return kValidOnly;
    if (analyzer_.is_never_valid(target)) return kInvalidOnly;
    return kBoth;
  }

  const JsonValue& resolve_target(const std::string& target_pointer) {
    const JsonValue* target = resolve_pointer(root_, target_pointer);
    if (target == nullptr) internal_stop(fmt::format("Failed to resolve {}", target_pointer));
    return *target;
  }

  void follow_ref(const JsonValue& ref, Text p, std::uint32_t nesting) {
    Result<std::string, RefDecodeError> decoded = decode_ref_pointer(ref.as_string());
    if (!decoded.ok()) internal_stop(fmt::format("Invalid percent encoding: {}", decoded.error().description));
    std::string& target_pointer = decoded.value();
    const JsonValue& target = resolve_target(target_pointer);
    const ExpectedOutcomes e = reference_outcomes(target);
    const Text key = join(p, "$ref");
    std::optional<std::pair<TextPool::Ref, std::uint32_t>> pooled;
    if (memo_ != nullptr) pooled = pool_key(view(key));
    if (!pooled) {
      stack_.push_back(Task{Op::add, nullptr, key, KeywordKind::keyword(e)});
      if (visited_.insert(&target).second) stack_.push_back(Task{Op::walk, &target, text_of(target_pointer), {}});
      return;
    }
    note_nesting(nesting);
    if (!recording_.empty()) {
      Memo::Walk& walk = *recording_.back().walk;
      walk.events.push_back(
          Memo::Event{pooled->first, pooled->second, KeywordKind::keyword(kBoth), std::uint32_t(walk.targets.size())});
      walk.targets.push_back(target_pointer);
    }
    follow(pooled->first, pooled->second, e, target, target_pointer);
  }

  // The reference's entry goes in after its target's walk, which runs first unless this build
  // walked the target already.
  void follow(TextPool::Ref key, std::uint32_t tag, ExpectedOutcomes e, const JsonValue& target,
              std::string_view target_pointer) {
    stack_.push_back(Task{Op::pooled_add, nullptr, {}, KeywordKind::keyword(e), tag, key});
    if (visited_.insert(&target).second) stack_.push_back(Task{Op::target, &target, text_of(target_pointer), {}});
  }

  // The key's pool reference and hash, or nothing when the pool is full: then the build goes on
  // without the memo, as without one.
  std::optional<std::pair<TextPool::Ref, std::uint32_t>> pool_key(std::string_view key) {
    TextPool& pool = *memo_->pool;
    if (!pool.has_room() || key.size() > UINT32_MAX - TextPool::kHeader) {
      memo_ = nullptr;
      recording_.clear();
      return std::nullopt;
    }
    const std::uint32_t tag = hash_text(key);
    return std::pair{pool.intern(key, tag), tag};
  }

  void add(std::string_view key, KeywordKind kind, std::uint32_t nesting) {
    std::optional<std::pair<TextPool::Ref, std::uint32_t>> pooled;
    if (memo_ != nullptr) pooled = pool_key(key);
    if (!pooled) {
      map_.add_keyword_entry(key, kind);
      return;
    }
    map_.add_pooled_keyword_entry(pooled->first, pooled->second, kind);
    note_nesting(nesting);
    if (!recording_.empty()) recording_.back().walk->events.push_back(Memo::Event{pooled->first, pooled->second, kind});
  }

  // A "$ref" target to walk: replayed when a build walked it before, else walked (and remembered
  // when it has a node).
  void walk_target(const JsonValue& target, Text p) {
    const void* node = node_identity(target);
    if (memo_ != nullptr && node != nullptr) {
      Memo::Key key{node, std::string(view(p)), draft_};
      if (auto found = memo_->walks.find(key); found != memo_->walks.end()) {
        ++memo_->replays;
        replayed_ = true;
        stack_.push_back(Task{Op::replay, nullptr, {}, {}, 0, 0, found->second.get()});
        return;
      }
      auto walk = std::make_unique<Memo::Walk>();
      walk->node = target;
      recording_.push_back(Recording{std::move(key), std::move(walk), analyzer_.truncations(), 0});
      stack_.push_back(Task{Op::end_walk, nullptr, {}, {}});
    }
    stack_.push_back(Task{Op::walk, &target, p, {}});
  }

  void end_walk() {
    if (recording_.empty()) return;  // the memo was given up meanwhile
    Recording done = std::move(recording_.back());
    recording_.pop_back();
    if (analyzer_.truncations() != done.truncations_before || done.deepest > kMaxRememberedNesting ||
        done.walk->events.size() > kMaxRememberedEvents) {
      return;
    }
    memo_->walks.emplace(std::move(done.key), std::move(done.walk));
  }

  // The events of `walk` from `from` on, as the walk made them: up to the next reference, which is
  // followed (its target replayed or walked first), then the rest.
  void replay(const Memo::Walk& walk, std::uint32_t from) {
    const std::size_t n = walk.events.size();
    for (std::size_t i = from; i < n; ++i) {
      const Memo::Event& event = walk.events[i];
      if (event.reference == Memo::kNoReference) {
        map_.add_pooled_keyword_entry(event.key, event.tag, event.kind);
        continue;
      }
      if (i + 1 < n) stack_.push_back(Task{Op::replay, nullptr, {}, {}, std::uint32_t(i + 1), 0, &walk});
      const std::string& target_pointer = walk.targets[event.reference];
      const JsonValue& target = resolve_target(target_pointer);
      follow(event.key, event.tag, reference_outcomes(target), target, target_pointer);
      return;
    }
  }

  void note_nesting(std::uint32_t nesting) {
    if (!recording_.empty() && nesting > recording_.back().deepest) recording_.back().deepest = nesting;
  }

  // A target walk being remembered: its key, its events so far, the analysis truncations before it
  // began and the deepest nesting it reached.
  struct Recording {
    Memo::Key key;
    std::unique_ptr<Memo::Walk> walk;
    std::uint64_t truncations_before;
    std::uint32_t deepest;
  };

  const JsonValue& root_;
  const Draft draft_;
  SchemaSet& visited_;
  KeywordMap& map_;
  Memo* memo_;
  std::vector<Recording> recording_;
  // Subschemas entered since the innermost target walk began, for the node being planned.
  std::uint32_t nesting_ = 0;
  bool replayed_ = false;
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

bool build_keyword_map(const JsonValue& schema, Draft draft, KeywordMap& map, KeywordWalkMemo* memo) {
  SchemaSet visited;
  Builder builder(schema, draft, visited, map, memo != nullptr ? &memo->state() : nullptr);
  builder.run(schema, "");
  return !(builder.replayed() && builder.analysis_truncated());
}

}  // namespace lumivore::kwtally

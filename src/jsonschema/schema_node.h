// The compiled form of one schema: a SchemaNode holding its Keywords in evaluation order (internal
// to the validator).
//
// Every keyword class implements its check once, as `template <bool kTrace> bool eval(...)`;
// KeywordOf<Derived> turns that into the two virtual entry points, so the plain entry point is the
// kTrace=false instantiation with no tracing code in it. `collect` gives the annotations that
// "unevaluatedProperties" and "unevaluatedItems" read: which members and items the keyword
// evaluated successfully.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/json_type_set.h"
#include "core/json_value.h"
#include "jsonschema/eval_context.h"

namespace lumivore::jsonschema {

// Members (by index into the instance object's members) and items that some keyword evaluated.
struct Evaluated {
  bool all_properties = false;
  bool all_items = false;
  std::vector<char> properties;  // sized to the member count when used
  std::vector<char> items;       // sized to the item count when used

  void mark_property(std::size_t index, std::size_t count) {
    if (properties.size() < count) properties.resize(count, 0);
    properties[index] = 1;
  }
  void mark_item(std::size_t index, std::size_t count) {
    if (items.size() < count) items.resize(count, 0);
    items[index] = 1;
  }
  bool has_property(std::size_t index) const {
    return all_properties || (index < properties.size() && properties[index]);
  }
  bool has_item(std::size_t index) const { return all_items || (index < items.size() && items[index]); }
};

class SchemaNode;
class Keyword;
struct FormatCheck;

// Null for "nullable": false: the null value and the string "null".
inline bool counts_as_null(const JsonValue& instance) {
  return instance.is_null() || (instance.is_string() && instance.as_string() == "null");
}

// The bytes at `at` as a word, in memory order (no alignment needed).
template <class Word>
Word load_word(const char* at) noexcept {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether two texts are the same bytes ("example" with a string or a number): compared here, eight
// bytes at a time, since most examples are short and equal to their value, where a library call costs
// more than the comparison.
inline bool same_bytes(std::string_view value, std::string_view text) noexcept {
  const std::size_t n = value.size();
  if (n != text.size()) return false;
  const char* const a = value.data();
  const char* const b = text.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load_word<std::uint64_t>(a + i) != load_word<std::uint64_t>(b + i)) return false;
    }
    return load_word<std::uint64_t>(a + n - 8) == load_word<std::uint64_t>(b + n - 8);
  }
  // Shorter: two overlapping words cover the text (4 to 7 bytes), else the bytes one by one.
  if (n >= 4) {
    return load_word<std::uint32_t>(a) == load_word<std::uint32_t>(b) &&
           load_word<std::uint32_t>(a + n - 4) == load_word<std::uint32_t>(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether `instance` is the string `text`.
inline bool is_example_string(const JsonValue& instance, std::string_view text) noexcept {
  return instance.is_string() && same_bytes(instance.as_string(), text);
}

// Traced steps follow chains this many nodes deep; each level opens a node and at most one group.
inline constexpr unsigned kMaxTraceChain = 8;
inline constexpr unsigned kMaxTraceNesting = 2 * kMaxTraceChain;

// One step of a node's traced evaluation. The keywords that most nodes carry ("type", "nullable",
// "example" with a string) say how their common outcome is reached, so the node reports it without
// a call; every other outcome (with its error) and every other keyword goes through the keyword's
// own trace.
//
// Traced evaluation of an "allOf" or a "$ref" that closes no cycle is a chain (TraceChain): its
// nodes evaluated one level deeper, each one's result and then the conjunction reported. A node's
// steps follow such chains directly. Every result there is a conjunction, so the node counts the
// failures met so far, and a chained node or group of parts opened at nesting `level` holds when no
// failure came after its opening: `enter` and `group` note the count, `close` compares it and
// reports. Keyword steps inside a chain carry the number of nodes the chain entered (`depth`),
// which keeps the depth cap exact; entering a node costs one unit of work, as its own evaluation
// would.
struct TraceStep {
  enum class Kind : std::uint8_t {
    keyword,         // the keyword's trace
    type,            // valid when `types` admits the instance
    refuses_null,    // valid unless counts_as_null
    always_valid,    // valid, always
    example,         // valid or invalid as the instance is the string `text`; never fails the node
    example_number,  // invalid unless a number; valid when its text is `text`; other numbers: the keyword
    max_length,      // not applicable unless a string; valid up to `limit` bytes; longer strings: the keyword
    enum_one,        // valid, at its member 0, when the instance is the string `text`; otherwise the keyword
    format,          // valid when the instance is of the domain of `format` and its check accepts the text;
                     // otherwise the keyword
    // (each kind above is one keyword's step; those below make chains)
    enter,           // a chained node at `location`; past the depth cap it fails and goes on at `skip`
    group,           // opens the parts of a chain of several nodes
    close,           // closes a chained node or group: reports its result
    empty_part,      // a chained node without keywords: reports valid
    false_node,      // a chained false schema at `location`: reports invalid and fails
    report_invalid,  // reports invalid (after a false_node)
    last = report_invalid,
  };
  const Keyword* keyword = nullptr;
  // Where the step reports (the node's location for enter and false_node).
  std::string_view location;
  // example, enum_one: the expected string; example_number: the expected number's text; close, empty_part and
  // report_invalid: a second location that reports the same result when not empty.
  std::string_view text;
  JsonTypeSet types = JsonTypeSet::all();
  Kind kind = Kind::keyword;
  std::uint8_t depth = 0;
  std::uint8_t level = 0;
  std::uint16_t skip = 0;
  // max_length: the most bytes a string may have and surely hold (no more code points than bytes).
  std::uint16_t limit = 0;
  // format: a check that reads the text only (no paid_check).
  const FormatCheck* format = nullptr;
  // The numbers of `location`, and of `text` where it is a second location (kNoLocationNumber).
  std::uint32_t location_number = kNoLocationNumber;
  std::uint32_t text_number = kNoLocationNumber;
};

inline constexpr std::size_t kTraceStepKinds = static_cast<std::size_t>(TraceStep::Kind::last) + 1;
// Chains open at most kMaxTraceNesting levels, each marked in the step's `level`.
static_assert(kMaxTraceNesting <= UINT8_MAX);

// How traced evaluation of a chain keyword goes: each part's node is evaluated one level deeper and,
// when there are several parts, its result reported at the part's `location`; then the conjunction
// is reported at `location`, and again at `also_location` when that is not empty.
struct TraceChain {
  struct Part {
    const SchemaNode* node = nullptr;
    std::string_view location;
  };
  std::vector<Part> parts;
  std::string_view location;
  std::string_view also_location;
};

// The checks of "type" and "nullable": false, which most nodes carry, made by the node itself in
// plain evaluation (no call, no depth bookkeeping).
struct PlainPrecheck {
  JsonTypeSet types = JsonTypeSet::all();
  bool refuses_null = false;  // null and the string "null" fail ("nullable": false)
  bool active = false;

  bool admits(const JsonValue& instance) const {
    if (!types.admits(instance)) return false;
    if (!refuses_null) return true;
    return !counts_as_null(instance);
  }
};

// Keywords live in their compiled schema's arena (core/arena.h), which destroys each through its own
// type; nothing deletes one through this class, so its destructor is protected and not virtual, which
// leaves most keywords trivially destructible (forgotten with the arena's chunks, never visited).
class Keyword {
 public:
  virtual bool validate(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const = 0;
  virtual bool trace(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const = 0;
  // True for keywords that only report (annotations, "nullable": true): plain evaluation skips them.
  virtual bool plain_skips() const { return false; }
  // Adds the members and items that this keyword evaluated with success; the default adds none.
  virtual void collect(EvalContext& /*ctx*/, const JsonValue& /*instance*/, Evaluated& /*out*/) const {}
  // When plain evaluation of this keyword is exactly "every one of these nodes, evaluated one level
  // deeper, holds" ("allOf", a "$ref" that closes no cycle): those nodes; empty otherwise.
  virtual std::span<const SchemaNode* const> plain_conjunction() const { return {}; }
  // Adds this keyword's plain check to `precheck` and returns true when the precheck alone decides
  // it ("type", "nullable": false); false leaves the keyword a step of its own.
  virtual bool fold_into(PlainPrecheck& /*precheck*/) const { return false; }
  // Describes the keyword's traced evaluation in `step` when the node can make it itself (see
  // TraceStep); the default leaves it a call.
  virtual void describe_trace(TraceStep& /*step*/) const {}
  // Describes the keyword's traced evaluation as a chain (TraceChain) and returns true when it is
  // one ("allOf", a "$ref" that closes no cycle); false otherwise.
  virtual bool describe_chain(TraceChain& /*chain*/) const { return false; }

 protected:
  ~Keyword() = default;
};

// The traced step of `keyword` run `depth` chained nodes below the node that runs it.
inline TraceStep keyword_trace_step(const Keyword& keyword, unsigned depth) {
  TraceStep step;
  step.keyword = &keyword;
  keyword.describe_trace(step);
  step.depth = static_cast<std::uint8_t>(depth);
  return step;
}

template <class Derived>
class KeywordOf : public Keyword {
 public:
  bool validate(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const final {
    return static_cast<const Derived*>(this)->template eval<false>(ctx, instance, at);
  }
  bool trace(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const final {
    return static_cast<const Derived*>(this)->template eval<true>(ctx, instance, at);
  }
};

// One step of a node's plain evaluation. Plain evaluation of an "allOf" branch or a "$ref" target is
// the conjunction of that node's own keywords, so a node's steps list the keywords it reaches through
// such chains directly, each with the number of nodes that the chain enters (`depth`), which keeps
// the evaluation depth cap exact; a false schema met on the way fails, and a node that gives no step
// of its own still checks the depth cap where it was entered.
struct PlainStep {
  enum class Kind : std::uint8_t { keyword, false_schema, depth_check };
  const Keyword* keyword = nullptr;
  unsigned depth = 0;
  Kind kind = Kind::keyword;
};

// A node, its keywords and the lists below live in the arena of their CompiledSchema (the lists are
// views into it; locations view its `locations`), so a node is trivially destructible.
class SchemaNode {
 public:
  // JSON pointer in the root document; "<uri>#<pointer>" for other documents.
  std::string_view location;
  std::uint32_t location_number = kNoLocationNumber;  // set with the trace steps
  const Resource* resource = nullptr;
  bool is_false = false;  // the boolean schema false
  bool has_unevaluated = false;
  // Traced evaluation runs this node's steps without chain bookkeeping (trace_flat): it has steps and
  // none of them enters a chain (set by the planner, never for a schema with dynamic references).
  bool trace_flat = false;
  // A flat node whose one step is "type" (most leaves of a document): a loop that meets it decides an
  // admitted value itself (traced_type_leaf) instead of entering the node's loop.
  bool trace_type_leaf = false;
  std::span<const Keyword* const> keywords;
  // What traced evaluation runs: one step per keyword, in order, with chains followed (TraceStep).
  std::span<TraceStep> trace_steps;
  // What plain evaluation runs: the keywords that can fail (all but those whose plain_skips() is
  // true), with conjunction chains followed (PlainStep), less the keywords folded into `precheck`.
  std::span<PlainStep> plain_steps;
  PlainPrecheck precheck;
  // Keywords that check nothing but give annotations ("items": true, "if" without "then" and
  // "else", ...); only `collect` reads them, so evaluation never visits them.
  std::span<const Keyword* const> annotations;

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const;
  // Plain evaluation, also inside a traced run (for branches whose keywords must not report).
  bool is_valid(EvalContext& ctx, const JsonValue& instance) const;
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const;
  // What every keyword and annotation of this node but `skip` evaluated: for the "unevaluated*"
  // keywords, which run inside the node's own evaluation and must not ask themselves.
  void collect_except(const Keyword* skip, EvalContext& ctx, const JsonValue& instance, Evaluated& out) const;
};

// Traced evaluation of `node` reporting to the context's sink as a `Sink` (trace_loop.h); kFlat: the
// lighter entry of a node whose `trace_flat` is set.
template <class Sink, bool kFlat>
bool trace_node(const SchemaNode& node, EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at);

// Traced evaluation of a `trace_type_leaf` node whose type admits `instance`, from a loop made for `Sink`:
// decided as the node's loop decides it (the node's unit of work, the depth cap, then the valid event),
// without the loop's entry, which costs a flat leaf more than its one step. False, having done nothing,
// for any other node or value: the node's loop is then run as usual.
template <class Sink>
inline bool traced_type_leaf(const SchemaNode& node, EvalContext& ctx, const JsonValue& instance,
                             const InstanceLocation* at) {
  if (!node.trace_type_leaf || ctx.depth >= kMaxEvaluationDepth) return false;
  const TraceStep& step = node.trace_steps.front();
  if (!step.types.admits(instance)) return false;
  ctx.spend(1);
  KeywordEvent event{at, {}, EvaluationOutcome::valid, &instance, kNoMember};
  emit_to<Sink>(ctx, event, step.location, EvaluationOutcome::valid, step.location_number);
  return true;
}

// ------------------------------------------------------------------ inline definitions

namespace detail {
struct ScopeEntry {
  EvalContext& ctx;
  bool pushed = false;
  ScopeEntry(EvalContext& c, const Resource* r) : ctx(c) {
    if (__builtin_expect(ctx.track_scope, 0)) push(r);
  }
  ~ScopeEntry() {
    if (__builtin_expect(pushed, 0)) ctx.scope.pop_back();
  }
  void push(const Resource* r) {
    if (ctx.scope.empty() || ctx.scope.back() != r) {
      ctx.scope.push_back(r);
      pushed = true;
    }
  }
};
struct DepthEntry {
  EvalContext& ctx;
  explicit DepthEntry(EvalContext& c) : ctx(c) { ++ctx.depth; }
  ~DepthEntry() { --ctx.depth; }
};
}  // namespace detail

// How a node is evaluated.
//
// Plain evaluation (kTrace false) asks one question, "does the instance hold?", and stops at the first
// "no": the node's precheck ("type", "nullable": false) decides most nodes without a call, then the
// keywords run in order (PlainStep), with "allOf" and "$ref" chains already followed at compile time.
//
// Traced evaluation (kTrace true) must run every keyword and report each one's outcome, and it is
// what every recorded body pays, so its loop is written the way a fast DFA search loop is: the
// compiler did the thinking, the loop only dispatches.
//   - At compile time trace_planning.cpp turns each node into a flat list of TraceSteps: one per
//     keyword, the common outcomes of the cheapest keywords ("type", "nullable", "example") told by
//     the step itself, and "allOf"/"$ref" chains that close no cycle unrolled in place (enter ...
//     close, group ... close), so a chain costs no call and no recursion. The planner checks every
//     step's `level` and `skip` there, once, so this loop trusts them.
//   - The loop is threaded (computed goto): every handler ends in its own indirect jump to the next
//     step's handler. A single shared dispatch jump would be predicted from one history for all
//     kinds; one jump per handler learns what usually follows each kind (type, then example, ...).
//   - All state is in locals: the step pointer, the count of failures met so far, and for each open
//     chained node or group (at most kMaxTraceNesting) the failure count when it opened. A chained
//     node or group holds when no failure came after its mark; every result below it is a
//     conjunction, so a count is all a result needs.
//   - What is rare or long stays out of line: error texts (EvalContext::fail_text). The loop
//     (trace_node, trace_loop.h) recurses once per nesting level of the instance, and
//     its frame is what a deep document multiplies (kMaxEvaluationDepth).
//   - A node whose steps enter no chain (trace_flat, most of them leaves) takes a lighter entry: no
//     marks, no scope, and its depth counted only around its keywords' calls.
//   - Work is charged as the unrolled evaluation would have been: a unit per node entered, chained or
//     not, and per event reported, so a budget runs out at the same event either way. A step inside
//     a chain carries the number of nodes the chain entered (`depth`), so the depth cap stays exact.
template <bool kTrace>
bool SchemaNode::eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
  if constexpr (kTrace) {
    return ctx.trace_loops->node[trace_flat](*this, ctx, instance, at);
  } else {
    ctx.spend(1);
    if (is_false) return false;
    if (precheck.active) {
      if (!precheck.admits(instance)) return false;
      // Entering a node with keywords checks the depth cap.
      if (plain_steps.empty()) return ctx.depth < kMaxEvaluationDepth;
    }
    if (plain_steps.empty()) return true;
    detail::DepthEntry depth(ctx);
    if (ctx.depth > kMaxEvaluationDepth) return false;
    detail::ScopeEntry scope(ctx, resource);
    for (const PlainStep& step : plain_steps) {
      if (__builtin_expect(step.depth == 0, 1)) {
        if (!step.keyword->validate(ctx, instance, at)) return false;
        continue;
      }
      if (step.kind == PlainStep::Kind::false_schema || ctx.depth + step.depth > kMaxEvaluationDepth) return false;
      if (step.kind == PlainStep::Kind::depth_check) continue;
      ctx.depth += step.depth;
      bool ok = step.keyword->validate(ctx, instance, at);
      ctx.depth -= step.depth;
      if (!ok) return false;
    }
    return true;
  }
}

inline bool SchemaNode::is_valid(EvalContext& ctx, const JsonValue& instance) const {
  return eval<false>(ctx, instance, nullptr);
}

}  // namespace lumivore::jsonschema

// The compiled form of one schema: a SchemaNode holding its Keywords in evaluation order (internal
// to the validator).
//
// Every keyword class implements its check once, as `template <bool kTrace> bool eval(...)`;
// KeywordOf<Derived> turns that into the two virtual entry points, so the plain entry point is the
// kTrace=false instantiation with no tracing code in it. `collect` gives the annotations that
// "unevaluatedProperties" and "unevaluatedItems" read: which members and items the keyword
// evaluated successfully.
#pragma once

#include <cstdint>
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

// Null for "nullable": false: the null value and the string "null".
inline bool counts_as_null(const JsonValue& instance) {
  return instance.is_null() || (instance.is_string() && instance.as_string() == "null");
}

// One keyword of a node's traced evaluation. The keywords that most nodes carry ("type", "nullable",
// "example") say how their common outcome is reached, so the node reports it without a call; every
// other outcome (with its error) and every other keyword goes through the keyword's own trace.
struct TraceStep {
  enum class Kind : std::uint8_t {
    keyword,       // the keyword's trace
    type,          // valid when `types` admits the instance
    refuses_null,  // valid unless counts_as_null
    always_valid,  // valid, always
    example,       // valid or invalid as the instance equals `expected`; never fails the node
  };
  const Keyword* keyword = nullptr;
  std::string_view location;  // of the keyword's event
  const JsonValue* expected = nullptr;
  // A string `expected` is compared here: most examples are strings, and the kinds and lengths of
  // two texts mostly decide without reading the example's node.
  std::string_view expected_text;
  bool expected_is_string = false;
  JsonTypeSet types = JsonTypeSet::all();
  Kind kind = Kind::keyword;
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

 protected:
  ~Keyword() = default;
};

// A keyword that only annotates: every member ("additionalProperties": true, "unevaluatedProperties":
// true) or every item ("items": true, "unevaluatedItems": true) counts as evaluated.
class AnnotatesAll final : public Keyword {
 public:
  AnnotatesAll(bool properties, bool items) : properties_(properties), items_(items) {}
  bool validate(EvalContext&, const JsonValue&, const InstanceLocation*) const override { return true; }
  bool trace(EvalContext&, const JsonValue&, const InstanceLocation*) const override { return true; }
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (properties_ && instance.is_object()) out.all_properties = true;
    if (items_ && instance.is_array()) out.all_items = true;
  }

 private:
  bool properties_;
  bool items_;
};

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
  const Resource* resource = nullptr;
  bool is_false = false;  // the boolean schema false
  bool has_unevaluated = false;
  std::span<const Keyword* const> keywords;
  // What traced evaluation runs: one step per keyword, in order.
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

template <bool kTrace>
bool SchemaNode::eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
  ctx.spend(1);
  if (is_false) {
    if constexpr (kTrace) {
      ctx.emit(at, location, EvaluationOutcome::invalid, instance);
      ctx.fail(at, location, [] { return std::string("False schema does not allow anything"); });
    }
    return false;
  }
  if constexpr (kTrace) {
    if (trace_steps.empty()) return true;
  } else {
    if (precheck.active) {
      if (!precheck.admits(instance)) return false;
      // Entering a node with keywords checks the depth cap.
      if (plain_steps.empty()) return ctx.depth < kMaxEvaluationDepth;
    }
    if (plain_steps.empty()) return true;
  }
  detail::DepthEntry depth(ctx);
  if (ctx.depth > kMaxEvaluationDepth) {
    if constexpr (kTrace) {
      ctx.fail(at, location, [] { return std::string("Evaluation nested too deeply"); });
    }
    return false;
  }
  detail::ScopeEntry scope(ctx, resource);
  if constexpr (kTrace) {
    bool valid = true;
    for (const TraceStep& step : trace_steps) {
      switch (step.kind) {
        case TraceStep::Kind::keyword:
          break;
        case TraceStep::Kind::type:
          if (!step.types.admits(instance)) break;
          ctx.emit(at, step.location, EvaluationOutcome::valid, instance);
          continue;
        case TraceStep::Kind::refuses_null:
          if (counts_as_null(instance)) break;
          ctx.emit(at, step.location, EvaluationOutcome::valid, instance);
          continue;
        case TraceStep::Kind::always_valid:
          ctx.emit(at, step.location, EvaluationOutcome::valid, instance);
          continue;
        case TraceStep::Kind::example: {
          const bool equal = step.expected_is_string
                                 ? instance.is_string() && instance.as_string() == step.expected_text
                                 : json_equal(instance, *step.expected);
          ctx.emit(at, step.location, outcome_of(equal), instance);
          continue;
        }
      }
      if (!step.keyword->trace(ctx, instance, at)) valid = false;
    }
    return valid;
  } else {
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

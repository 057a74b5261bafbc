// "$ref" and "$dynamicRef".
//
// A "$ref" target is evaluated with its own locations; then "$ref" reports at its own location and,
// when the reference's fragment is a JSON pointer, once more at the target's location (the target's
// schema-node entry). A reference that closes a cycle reports nothing of its own.
//
// A reference loop that never advances in the instance ({"$ref": "#"}, or "allOf" / "anyOf" /
// "oneOf" holding a reference back to their own schema) would recurse until the evaluation depth cap,
// and with two such branches per level the work grows as a power of that cap: a few levels of
// nesting in the instance made one validation run for hours. Every such loop passes a reference that
// closes a cycle (or a "$dynamicRef"), so those references note their (target, instance) pair while
// they evaluate, and meeting the pair again inside itself counts as a failed branch at once, as the
// depth cap would have.
//
// A "$dynamicRef" whose initial target carries a "$dynamicAnchor" of the fragment's name is resolved
// at evaluation time: the outermost resource of the dynamic scope with such an anchor wins. Every event
// of the target is reported below "<location of $dynamicRef>/", so that it can never be mistaken
// for an event of the schema's own locations.
#include <fmt/format.h>

#include "jsonschema/compiled_schema.h"
#include "jsonschema/keywords/keywords.h"

namespace lumivore::jsonschema {
namespace {

// Holds (target, instance) on the context's loop path for a scope; `repeated` when the pair was
// already there, in which case nothing was added.
class LoopEntry {
 public:
  LoopEntry(EvalContext& ctx, const SchemaNode* target, const JsonValue& instance) : ctx_(ctx) {
    const std::pair<const void*, const JsonValue*> pair{target, &instance};
    for (const auto& held : ctx.loops) {
      if (held == pair) {
        repeated_ = true;
        return;
      }
    }
    ctx.loops.push_back(pair);
  }
  ~LoopEntry() {
    if (!repeated_) ctx_.loops.pop_back();
  }
  LoopEntry(const LoopEntry&) = delete;
  LoopEntry& operator=(const LoopEntry&) = delete;

  bool repeated() const noexcept { return repeated_; }

 private:
  EvalContext& ctx_;
  bool repeated_ = false;
};

template <bool kTrace>
bool fail_repeated_loop(EvalContext& ctx, const InstanceLocation* at, std::string_view location) {
  if constexpr (kTrace) {
    ctx.fail(at, location, [] { return std::string("Evaluation nested too deeply"); });
  }
  return false;
}

class RefKeyword final : public KeywordOf<RefKeyword> {
 public:
  RefKeyword(std::string_view location, const ResolvedReference& target)
      : location_(location),
        target_(target.node),
        closes_cycle_(target.closes_cycle),
        pointer_event_(target.fragment_is_pointer) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (closes_cycle_) {
      LoopEntry loop(ctx, target_, instance);
      if (loop.repeated()) return fail_repeated_loop<kTrace>(ctx, at, location_);
      return target_->eval<kTrace>(ctx, instance, at);
    }
    bool valid = target_->eval<kTrace>(ctx, instance, at);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (pointer_event_) ctx.emit(at, target_->location, outcome_of(valid), instance);
    }
    return valid;
  }

  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    if (closes_cycle_) {
      LoopEntry loop(ctx, target_, instance);
      if (!loop.repeated()) target_->collect(ctx, instance, out);
      return;
    }
    target_->collect(ctx, instance, out);
  }

  std::span<const SchemaNode* const> plain_conjunction() const override {
    if (closes_cycle_) return {};  // its loop guard must run
    return {&target_, 1};
  }

  bool describe_chain(TraceChain& chain) const override {
    if (closes_cycle_) return false;  // its loop guard must run
    chain.parts.push_back({target_, {}});
    chain.location = location_;
    if (pointer_event_) chain.also_location = target_->location;
    return true;
  }

 private:
  std::string_view location_;
  const SchemaNode* target_;
  bool closes_cycle_;
  bool pointer_event_;
};

class DynamicRefKeyword final : public KeywordOf<DynamicRefKeyword> {
 public:
  DynamicRefKeyword(std::string_view location, const ResolvedReference& target, bool dynamic)
      : location_(location),
        target_(target.node),
        anchor_(target.anchor),
        dynamic_(dynamic),
        closes_cycle_(target.closes_cycle) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    const SchemaNode* target = resolve(ctx);
    LoopEntry loop(ctx, target, instance);
    if (loop.repeated()) return fail_repeated_loop<kTrace>(ctx, at, location_);
    if constexpr (kTrace) {
      KeywordEventSink* outer = ctx.sink;
      const PrefixingSink* outer_prefixing = ctx.prefixing;
      std::string prefix = outer_prefixing ? outer_prefixing->prefix() : std::string();
      prefix.append(location_);
      prefix.push_back('/');
      PrefixingSink prefixing(outer_prefixing ? outer_prefixing->base() : *outer, std::move(prefix));
      // The prefixing sink is no class that a direct loop was made for: the loops for any sink run there.
      const TraceLoops* outer_loops = ctx.trace_loops;
      ctx.sink = &prefixing;
      ctx.prefixing = &prefixing;
      ctx.trace_loops = &kAnySinkLoops;
      bool valid = target->eval<true>(ctx, instance, at);
      ctx.sink = outer;
      ctx.prefixing = outer_prefixing;
      ctx.trace_loops = outer_loops;
      if (!closes_cycle_) ctx.emit(at, location_, outcome_of(valid), instance);
      return valid;
    } else {
      return target->eval<false>(ctx, instance, at);
    }
  }

  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    const SchemaNode* target = resolve(ctx);
    LoopEntry loop(ctx, target, instance);
    if (!loop.repeated()) target->collect(ctx, instance, out);
  }

 private:
  const SchemaNode* resolve(const EvalContext& ctx) const {
    if (!dynamic_) return target_;
    for (const Resource* resource : ctx.scope) {
      if (resource == nullptr) continue;
      auto found = resource->dynamic_anchor_nodes.find(anchor_);
      if (found != resource->dynamic_anchor_nodes.end()) return found->second;
    }
    return target_;
  }

  std::string_view location_;
  const SchemaNode* target_;
  std::string anchor_;
  bool dynamic_;
  bool closes_cycle_;
};

void make_ref(KeywordBuild& build) {
  if (!build.value().is_string()) return;
  std::string_view location = build.location();
  std::optional<ResolvedReference> target = build.compiler().resolve(build.site(), build.value().as_string(), location);
  if (!target) return;
  build.add<RefKeyword>(location, *target);
}

void make_dynamic_ref(KeywordBuild& build) {
  if (!build.value().is_string()) return;
  std::string_view location = build.location();
  std::optional<ResolvedReference> target = build.compiler().resolve(build.site(), build.value().as_string(), location);
  if (!target) return;
  // Dynamic only when the initial target itself is the dynamic anchor of that name.
  bool dynamic = false;
  if (!target->anchor.empty() && target->resource != nullptr) {
    auto anchor = target->resource->dynamic_anchors.find(target->anchor);
    dynamic = anchor != target->resource->dynamic_anchors.end() && anchor->second == target->pointer;
  }
  if (dynamic) build.compiler().compile_dynamic_anchors(target->anchor);
  build.compiler().output().has_dynamic_refs = true;
  build.add<DynamicRefKeyword>(location, *target, dynamic);
}

}  // namespace

void add_reference_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::ref, &make_ref);
  factories.add(SchemaKeyword::dynamic_ref, &make_dynamic_ref);
}

}  // namespace lumivore::jsonschema

// "allOf", "anyOf", "oneOf", "not", and "if" with "then" and "else".
//
// With two or more branches, each branch reports one event at its own location (kw/i) with its
// result, and every branch is evaluated in a traced run even after the outcome is known; with one
// branch there is no branch event ("oneOf" then evaluates its branch without reporting at all).
// Branch errors of "anyOf", "oneOf", "not" and "if" are dropped: the keyword reports one of its own.
#include <fmt/format.h>

#include <type_traits>

#include "jsonschema/keywords/keywords.h"

namespace lumivore::jsonschema {
namespace {

// One compiled subschema of a combinator, with its location kw/i for the per-branch event.
struct Branch {
  const SchemaNode* node;
  std::string_view location;
};

// What "anyOf" and "oneOf" evaluated: the annotations of every branch that the instance passes.
void collect_passed_branches(EvalContext& ctx, std::span<const Branch> branches, const JsonValue& instance,
                             Evaluated& out) {
  // Each branch is re-evaluated with is_valid. A failing branch contributes no annotations.
  for (const Branch& branch : branches) {
    if (branch.node->is_valid(ctx, instance)) branch.node->collect(ctx, instance, out);
  }
}

// Branches see the same instance and the same instance location as the keyword itself.
class AllOf final : public KeywordOf<AllOf> {
 public:
  AllOf(std::string_view location, std::span<const Branch> branches, std::span<const SchemaNode* const> nodes)
      : location_(location), branches_(branches), nodes_(nodes) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    bool valid = true;
    for (const Branch& branch : branches_) {
      bool ok = branch.node->eval<kTrace>(ctx, instance, at);
      if constexpr (kTrace) {
        // The per-branch event appears only with two or more branches. A single branch reports
        // through its own keywords only.
        if (branches_.size() > 1) ctx.emit(at, branch.location, outcome_of(ok), instance);
        if (!ok) valid = false;
      } else {
        if (!ok) return false;
      }
    }
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(valid), instance);
    return valid;
  }

  // Collects from every branch without re-testing it.
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    for (const Branch& branch : branches_) branch.node->collect(ctx, instance, out);
  }

  // Exposes the branch nodes as a flat list of schemas that must all hold.
  std::span<const SchemaNode* const> plain_conjunction() const override { return nodes_; }

  // Fills the chain with each branch and its location, plus the keyword's location, and always
  // reports success.
  bool describe_chain(TraceChain& chain) const override {
    for (const Branch& branch : branches_) chain.parts.push_back({branch.node, branch.location});
    chain.location = location_;
    return true;
  }

 private:
  std::string_view location_;
  std::span<const Branch> branches_;
  std::span<const SchemaNode* const> nodes_;  // of the branches
};

class AnyOf final : public KeywordOf<AnyOf> {
 public:
  AnyOf(std::string_view location, std::span<const Branch> branches) : location_(location), branches_(branches) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    // Untraced, the first passing branch decides. No error bookkeeping is needed.
    if constexpr (!kTrace) {
      for (const Branch& branch : branches_) {
        if (branch.node->eval<false>(ctx, instance, at)) return true;
      }
      return false;
    } else {
      std::size_t mark = ctx.error_mark();
      bool valid = false;
      for (const Branch& branch : branches_) {
        bool ok = branch.node->eval<true>(ctx, instance, at);
        if (branches_.size() > 1) ctx.emit(at, branch.location, outcome_of(ok), instance);
        valid = valid || ok;
      }
      // Errors of failing branches are discarded whether or not some branch passed. A failing
      // "anyOf" then records only its single message.
      ctx.drop_errors(mark);
      if (!valid) ctx.fail(at, location_, [] { return std::string("Not valid under any of the given schemas"); });
      ctx.emit(at, location_, outcome_of(valid), instance);
      return valid;
    }
  }

  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    collect_passed_branches(ctx, branches_, instance, out);
  }

 private:
  std::string_view location_;
  std::span<const Branch> branches_;
};

class OneOf final : public KeywordOf<OneOf> {
 public:
  OneOf(std::string_view location, std::span<const Branch> branches) : location_(location), branches_(branches) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    std::size_t passed = 0;
    if constexpr (!kTrace) {
      for (const Branch& branch : branches_) {
        // Stops at the second passing branch. With branches pass, pass, fail, it returns false
        // after the second without evaluating the third.
        if (branch.node->eval<false>(ctx, instance, at) && ++passed > 1) return false;
      }
      return passed == 1;
    } else {
      std::size_t mark = ctx.error_mark();
      // A single branch is evaluated with is_valid, which reports no branch events.
      if (branches_.size() == 1) {
        passed = branches_[0].node->is_valid(ctx, instance) ? 1 : 0;
      } else {
        for (const Branch& branch : branches_) {
          bool ok = branch.node->eval<true>(ctx, instance, at);
          ctx.emit(at, branch.location, outcome_of(ok), instance);
          if (ok) ++passed;
        }
      }
      ctx.drop_errors(mark);
      bool valid = passed == 1;
      if (!valid) {
        // The message tells 0 passing branches apart from 2 or more.
        ctx.fail(at, location_, [&] {
          return passed == 0 ? std::string("Not valid under any of the given schemas")
                             : std::string("Valid under more than one of the given schemas");
        });
      }
      ctx.emit(at, location_, outcome_of(valid), instance);
      return valid;
    }
  }

  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    collect_passed_branches(ctx, branches_, instance, out);
  }

 private:
  std::string_view location_;
  std::span<const Branch> branches_;
};

class Not final : public KeywordOf<Not> {
 public:
  Not(std::string_view location, const SchemaNode* node) : location_(location), node_(node) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if constexpr (!kTrace) {
      return !node_->eval<false>(ctx, instance, at);
    } else {
      std::size_t mark = ctx.error_mark();
      bool inner = node_->eval<true>(ctx, instance, at);
      ctx.drop_errors(mark);
      // Two events at the same location: first the inner schema's outcome, then the negated
      // outcome the keyword answers.
      ctx.emit(at, location_, outcome_of(inner), instance);
      ctx.emit(at, location_, outcome_of(!inner), instance);
      if (inner) ctx.fail(at, location_, [] { return std::string("Must not be valid under the given schema"); });
      return !inner;
    }
  }

 private:
  std::string_view location_;
  const SchemaNode* node_;
};

// `then_` and `else_` are nullptr when the sibling is absent, or both are when only "if" is given.
class IfThenElse final : public KeywordOf<IfThenElse> {
 public:
  IfThenElse(const SchemaNode* condition, const SchemaNode* then_node, const SchemaNode* else_node)
      : if_(condition), then_(then_node), else_(else_node) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    bool holds;
    if constexpr (kTrace) {
      // A failing condition just selects "else", so its errors are dropped.
      std::size_t mark = ctx.error_mark();
      holds = if_->eval<true>(ctx, instance, at);
      ctx.drop_errors(mark);
      ctx.emit(at, if_->location, outcome_of(holds), instance);
    } else {
      holds = if_->eval<false>(ctx, instance, at);
    }
    const SchemaNode* branch = holds ? then_ : else_;
    // No schema for the chosen side means valid and no further event. For example, a failing "if"
    // with only "then" returns true.
    if (branch == nullptr) return true;
    bool valid = branch->eval<kTrace>(ctx, instance, at);
    if constexpr (kTrace) ctx.emit(at, branch->location, outcome_of(valid), instance);
    return valid;
  }

  // Takes annotations from "if" and "then" when the condition holds, and only from "else"
  // otherwise.
  void collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const override {
    if (if_->is_valid(ctx, instance)) {
      if_->collect(ctx, instance, out);
      if (then_ != nullptr) then_->collect(ctx, instance, out);
    } else if (else_ != nullptr) {
      else_->collect(ctx, instance, out);
    }
  }

 private:
  const SchemaNode* if_;
  const SchemaNode* then_;
  const SchemaNode* else_;
};

// A non-array value, or any branch that fails to compile, gives nullopt. Branch i compiles at
// location kw/i, such as "anyOf/2".
std::optional<std::vector<Branch>> compile_branches(KeywordBuild& build) {
  if (!build.value().is_array()) return std::nullopt;
  std::vector<Branch> branches;
  branches.reserve(build.value().size());
  for (std::size_t i = 0; i < build.value().size(); ++i) {
    std::string index = std::to_string(i);
    const SchemaNode* node = build.subschema(build.value()[i], {build.name(), index});
    if (node == nullptr) return std::nullopt;
    branches.push_back({node, node->location});
  }
  return branches;
}

template <class K>
void make_combinator(KeywordBuild& build) {
  std::optional<std::vector<Branch>> branches = compile_branches(build);
  // An empty array adds no keyword.
  if (!branches || branches->empty()) return;
  if constexpr (std::is_same_v<K, AllOf>) {
    std::vector<const SchemaNode*> nodes;
    for (const Branch& branch : *branches) nodes.push_back(branch.node);
    build.add<K>(build.location(), build.take(*branches), build.take(nodes));
  } else {
    build.add<K>(build.location(), build.take(*branches));
  }
}

void make_not(KeywordBuild& build) {
  const SchemaNode* node = build.subschema(build.value(), {"not"});
  if (node == nullptr) return;
  build.add<Not>(build.location(), node);
}

// Reads "then" and "else" as siblings. They have no factory of their own.
void make_if(KeywordBuild& build) {
  const JsonValue* then_value = build.sibling("then");
  const JsonValue* else_value = build.sibling("else");
  const SchemaNode* condition = build.subschema(build.value(), {"if"});
  if (condition == nullptr) return;
  if (then_value == nullptr && else_value == nullptr) {
    // Checks nothing, but a passing "if" still gives its annotations.
    build.annotate<IfThenElse>(condition, nullptr, nullptr);
    return;
  }
  const SchemaNode* then_node = then_value ? build.subschema(*then_value, {"then"}) : nullptr;
  const SchemaNode* else_node = else_value ? build.subschema(*else_value, {"else"}) : nullptr;
  // The condition is already compiled. If either branch failed to compile, no keyword is added.
  if (build.failed()) return;
  build.add<IfThenElse>(condition, then_node, else_node);
}

}  // namespace

// Registers the logic keywords. "then" and "else" are handled inside "if".
void add_logic_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::all_of, &make_combinator<AllOf>);
  factories.add(SchemaKeyword::any_of, &make_combinator<AnyOf>);
  factories.add(SchemaKeyword::one_of, &make_combinator<OneOf>);
  factories.add(SchemaKeyword::not_, &make_not);
  factories.add(SchemaKeyword::if_, &make_if);
}

}  // namespace lumivore::jsonschema

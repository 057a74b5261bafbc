/*
 * Compiles schemas into Validator objects and runs the three evaluation modes on the compiled
 * tree. compile_validator first checks the schema against the meta-schema of the chosen draft,
 * compiled once per process. It then compiles the schema with a Compiler and wraps the result
 * through ValidatorAccess. Every evaluation builds a fresh EvalContext, which tracks the dynamic
 * scope only when the schema has dynamic references. Runs with a budget go through within(): it
 * loads the budget into the context, writes the remainder back, and turns an OutOfWork exception
 * into Verdict::out_of_work.
 */
#include "jsonschema/validator.h"

#include <fmt/format.h>

#include "core/internal_stop.h"
#include "jsonschema/compiled_schema.h"
#include "jsonschema/compiler.h"
#include "jsonschema/meta_schemas.h"
#include "jsonschema/trace_planning.h"

namespace lumivore::jsonschema {

// This friend is the only code here that reaches Validator's private constructor and its compiled
// tree.
struct ValidatorAccess {
  static Validator make(std::shared_ptr<const CompiledSchema> compiled) { return Validator(std::move(compiled)); }
  static const CompiledSchema& compiled(const Validator& validator) { return *validator.compiled_; }
};

namespace {

EvalContext make_context(const CompiledSchema& compiled) {
  EvalContext ctx;
  ctx.track_scope = compiled.has_dynamic_refs;
  return ctx;
}

std::shared_ptr<const CompiledSchema> compile_meta_schema(Draft draft) {
  std::string_view uri = draft == Draft::draft4 ? kDraft4MetaSchemaUri : kDraft202012MetaSchemaUri;
  auto compiled = std::make_shared<CompiledSchema>();
  ValidatorOptions options;
  options.draft = draft;
  options.check_meta_schema = false;
  // The retriever refuses every fetch, so a meta-schema compiles only from embedded documents.
  options.retriever = [](std::string_view missing) {
    return RetrievedDocument{std::nullopt, fmt::format("{} is not embedded", missing)};
  };
  Compiler compiler(*compiled, options, /*openapi_vocabulary=*/false);
  const Resource* resource = compiler.load_resource(std::string(uri));
  if (resource == nullptr) internal_stop(fmt::format("Embedded meta-schema {} is missing", uri));
  const SchemaNode* root = compiler.node_for(*resource, resource->pointer);
  // The order matters: the nodes are finished first, then the plain steps are planned, then the
  // trace steps; trace planning needs every node compiled. Failure is checked only after all three
  // steps.
  compiler.finish();
  compiler.plan_plain_steps();
  plan_trace_steps(*compiled);
  if (root == nullptr || compiler.failed()) {
    internal_stop(fmt::format("Embedded meta-schema {} does not compile: {}", uri,
                              compiler.error() ? compiler.error()->message : std::string()));
  }
  compiled->root = root;
  return compiled;
}

const CompiledSchema& meta_schema(Draft draft) {
  // These statics are initialized once, on the first call, and that first call compiles both
  // drafts whichever one is asked for.
  static const std::shared_ptr<const CompiledSchema> draft4 = compile_meta_schema(Draft::draft4);
  static const std::shared_ptr<const CompiledSchema> draft2020 = compile_meta_schema(Draft::draft2020_12);
  return draft == Draft::draft4 ? *draft4 : *draft2020;
}

std::vector<ValidationError> collect_errors(const CompiledSchema& compiled, const JsonValue& instance) {
  std::vector<ValidationError> errors;
  EvalContext ctx = make_context(compiled);
  // Keyword events are discarded here; only the errors written through ctx.errors are kept.
  IgnoringSink sink;
  ctx.sink = &sink;
  ctx.errors = &errors;
  InstanceLocation root;
  bool valid = compiled.root->eval<true>(ctx, instance, &root);
  // Failed branches inside a valid evaluation may have left errors behind, so a valid result
  // clears them.
  if (valid) errors.clear();
  if (!valid && errors.empty()) {
    // An invalid instance always gets at least one error, located at the root keyword.
    errors.push_back(ValidationError{"", std::string(compiled.root->location), "Instance is invalid"});
  }
  return errors;
}

// Runs `evaluate` with `ctx` spending from `budget`, and writes back what is left.
template <class Evaluate>
Verdict within(EvalContext& ctx, WorkBudget& budget, Evaluate&& evaluate) {
  // The context spends the budget's units as it goes; the remainder is written back only if the
  // run finishes.
  ctx.work_left = budget.left();
  try {
    const bool valid = evaluate();
    budget.set_left(ctx.work_left);
    return valid ? Verdict::valid : Verdict::invalid;
  } catch (const OutOfWork&) {
    // Setting the budget to -1 makes exhausted() true for every later evaluation that shares the
    // budget.
    budget.set_left(-1);
    return Verdict::out_of_work;
  }
}

Verdict traced(const CompiledSchema& compiled, const JsonValue& instance, KeywordEventSink& sink, WorkBudget& budget,
               const TraceLoops& loops) {
  EvalContext ctx = make_context(compiled);
  ctx.sink = &sink;
  ctx.trace_loops = &loops;
  return within(ctx, budget, [&] {
    InstanceLocation root;
    bool valid = compiled.root->eval<true>(ctx, instance, &root);
    // The root event, with its empty keyword location, is reported only when evaluation ends
    // without running out of work.
    sink.on_keyword_event(KeywordEvent{&root, std::string_view(), outcome_of(valid), &instance});
    return valid;
  });
}

// Booleans and the empty object skip the meta-schema check.
bool needs_meta_check(const JsonValue& schema) { return schema.is_object() && !schema.empty(); }

// Plain evaluation: the usual valid schema is checked against its meta-schema without collecting
// anything; only an invalid one is evaluated again for its errors.
bool is_valid_against(const CompiledSchema& compiled, const JsonValue& instance) {
  EvalContext ctx = make_context(compiled);
  return compiled.root->eval<false>(ctx, instance, nullptr);
}

}  // namespace

bool Validator::is_valid(const JsonValue& instance) const {
  EvalContext ctx = make_context(*compiled_);
  return compiled_->root->eval<false>(ctx, instance, nullptr);
}

Verdict Validator::is_valid(const JsonValue& instance, WorkBudget& budget) const {
  EvalContext ctx = make_context(*compiled_);
  return within(ctx, budget, [&] { return compiled_->root->eval<false>(ctx, instance, nullptr); });
}

bool Validator::validate_traced(const JsonValue& instance, KeywordEventSink& sink) const {
  WorkBudget budget = WorkBudget::unlimited();
  return validate_traced(instance, sink, budget) == Verdict::valid;
}

Verdict Validator::validate_traced(const JsonValue& instance, KeywordEventSink& sink, WorkBudget& budget) const {
  // Without loops of its own, the run uses kAnySinkLoops.
  return traced(*compiled_, instance, sink, budget, kAnySinkLoops);
}

Verdict Validator::validate_traced(const JsonValue& instance, KeywordEventSink& sink, WorkBudget& budget,
                                   const TraceLoops& loops) const {
  return traced(*compiled_, instance, sink, budget, loops);
}

std::vector<ValidationError> Validator::validation_errors(const JsonValue& instance) const {
  return collect_errors(*compiled_, instance);
}

Draft Validator::draft() const { return compiled_->draft; }

const TextPool* Validator::location_numbering() const {
  // A schema with dynamic references gives no numbering, so its events carry no location numbers.
  return compiled_->has_dynamic_refs ? nullptr : compiled_->location_pool.get();
}

CompileResult compile_validator(const JsonValue& schema, const ValidatorOptions& options) {
  if (options.draft != Draft::draft4 && options.draft != Draft::draft2020_12) {
    return CompileError{"", "Unsupported draft"};
  }
  // The cheap plain check runs first; errors are collected only when the schema fails it.
  if (options.check_meta_schema && needs_meta_check(schema) && !is_valid_against(meta_schema(options.draft), schema)) {
    std::vector<ValidationError> errors = collect_errors(meta_schema(options.draft), schema);
    if (!errors.empty()) {
      // Only the first meta-schema error becomes the compile error, keeping its instance location
      // and message.
      return CompileError{errors.front().instance_location, errors.front().message};
    }
  }
  auto compiled = std::make_shared<CompiledSchema>();
  Compiler compiler(*compiled, options);
  const SchemaNode* root = compiler.compile_root(schema);
  // A failure while borrowing nodes from earlier compiles is retried as a compile of its own, so
  // the error it reports is the one that compile meets.
  if (root == nullptr && compiler.borrowed()) {
    // With nodes of earlier compiles a compile can meet another fault first (one nested too deeply
    // where it would have found its own node): the error is the one of a compile of its own.
    ValidatorOptions own = options;
    own.shared_nodes = nullptr;
    return compile_validator(schema, own);
  }
  if (root == nullptr) {
    return compiler.error().value_or(CompileError{"", "Schema does not compile"});
  }
  // Nodes are shared for later compiles only after this compile has succeeded.
  compiler.share_nodes(compiled);
  return ValidatorAccess::make(std::move(compiled));
}

}  // namespace lumivore::jsonschema

// A node's traced evaluation (the step loop SchemaNode::eval<true> runs), written once over the class of
// the sink it reports to (internal to the validator and to the one sink that calls it directly).
//
// The validator instantiates it for KeywordEventSink, where each event is a virtual call, and runs
// that for every sink. A final sink class on the hot path (the keyword tracer of recording) runs its
// own instantiation through validate_traced_direct: the events the nodes report are then direct calls
// the compiler may inline, which a virtual call per event is not. Keywords (and their own events)
// stay one virtual entry point for every sink; only the node's loop, the walk of declared properties
// (most of an object's events) and the loop over an array's items are made twice.
#pragma once

#include <concepts>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "jsonschema/formats/format_checks.h"
#include "jsonschema/keywords/declared_properties.h"
#include "jsonschema/schema_node.h"
#include "jsonschema/validator.h"

namespace lumivore::jsonschema {

namespace detail {
// What a flat node enters instead of a depth and a scope.
struct NoEntry {
  template <class... Args>
  explicit NoEntry(Args&&...) {}
};
}  // namespace detail

// A node without chains (trace_flat) needs neither marks nor a depth of its own around the steps
// that the node decides itself (most such nodes are leaves: "type" and "example"): only a keyword's
// call counts the level. Its schema has no dynamic reference, so there is no scope to enter either.
template <class Sink, bool kFlat>
bool trace_node(const SchemaNode& node, EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) {
  const std::string_view location = node.location;
  ctx.spend(1);
  if constexpr (kFlat) {
    if (ctx.depth >= kMaxEvaluationDepth) {
      ctx.fail_text(at, location, "Evaluation nested too deeply");
      return false;
    }
  } else {
    if (node.is_false) {
      KeywordEvent event{at, location, EvaluationOutcome::invalid, &instance, kNoMember};
      emit_to<Sink>(ctx, event, location, EvaluationOutcome::invalid, node.location_number);
      ctx.fail_text(at, location, "False schema does not allow anything");
      return false;
    }
    if (node.trace_steps.empty()) return true;
  }
  // Entered: a flat node counts its depth around its keywords' calls instead, and enters no scope.
  std::conditional_t<kFlat, detail::NoEntry, detail::DepthEntry> depth(ctx);
  if (!kFlat && ctx.depth > kMaxEvaluationDepth) {
    ctx.fail_text(at, location, "Evaluation nested too deeply");
    return false;
  }
  std::conditional_t<kFlat, detail::NoEntry, detail::ScopeEntry> scope(ctx, node.resource);
  unsigned failures = 0;
  unsigned marks[kMaxTraceNesting + 1];  // indexed by a step's `level`, 0 to kMaxTraceNesting
  // Every event the steps report names this place and value: one event in the frame, of which
  // each report changes the location and the outcome only (one object however many steps report).
  KeywordEvent event{at, {}, EvaluationOutcome::valid, &instance, kNoMember};
  const auto emit = [&](std::string_view where, EvaluationOutcome outcome, std::uint32_t number) {
    emit_to<Sink>(ctx, event, where, outcome, number);
  };
  // A closed chained node or group, and again at its second location (a "$ref" to a JSON pointer
  // reports at its target too).
  const auto report = [&](const TraceStep& step, bool valid) {
    emit(step.location, outcome_of(valid), step.location_number);
    if (!step.text.empty()) emit(step.text, outcome_of(valid), step.text_number);
  };
  using Kind = TraceStep::Kind;
  // The handlers in the order of TraceStep::Kind, as kHandlerKinds spells it and the asserts check.
  static constexpr Kind kHandlerKinds[] = {
      Kind::keyword,        Kind::type,       Kind::refuses_null, Kind::always_valid, Kind::example,
      Kind::example_number, Kind::max_length, Kind::enum_one,     Kind::format,       Kind::enter,
      Kind::group,          Kind::close,      Kind::empty_part,   Kind::false_node,   Kind::report_invalid};
  static const void* const kHandlers[] = {
      &&keyword, &&type,  &&refuses_null, &&always_valid, &&example,    &&example_number, &&max_length,    &&enum_one,
      &&format,  &&enter, &&group,        &&close,        &&empty_part, &&false_node,     &&report_invalid};
  static_assert(std::size(kHandlerKinds) == kTraceStepKinds && std::size(kHandlers) == kTraceStepKinds);
  static_assert([] {
    for (std::size_t i = 0; i < kTraceStepKinds; ++i) {
      if (static_cast<std::size_t>(kHandlerKinds[i]) != i) return false;
    }
    return true;
  }());
  const TraceStep* const end = node.trace_steps.data() + node.trace_steps.size();
  const TraceStep* step = node.trace_steps.data();
#define LUMIVORE_NEXT_STEP()                            \
  do {                                                  \
    if (++step == end) goto done;                       \
    goto* kHandlers[static_cast<unsigned>(step->kind)]; \
  } while (0)
  goto* kHandlers[static_cast<unsigned>(step->kind)];
// "type" and "nullable": the common outcome here, any other through the keyword (with its error).
type:
  if (!step->types.admits(instance)) goto keyword;
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  LUMIVORE_NEXT_STEP();
refuses_null:
  if (counts_as_null(instance)) goto keyword;
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  LUMIVORE_NEXT_STEP();
always_valid:
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  LUMIVORE_NEXT_STEP();
example:
  emit(step->location, outcome_of(is_example_string(instance, step->text)), step->location_number);
  LUMIVORE_NEXT_STEP();
// The same text is the same number; a number written otherwise (5.0 for 5) is the keyword's to compare.
example_number:
  if (!instance.is_number()) {
    emit(step->location, EvaluationOutcome::invalid, step->location_number);
    LUMIVORE_NEXT_STEP();
  }
  if (!same_bytes(instance.number_text(), step->text)) goto keyword;
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  LUMIVORE_NEXT_STEP();
// "maxLength": a string of no more bytes than the limit has no more code points either.
max_length:
  if (!instance.is_string()) {
    emit(step->location, EvaluationOutcome::not_applicable, step->location_number);
    LUMIVORE_NEXT_STEP();
  }
  if (instance.as_string().size() > step->limit) goto keyword;
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  LUMIVORE_NEXT_STEP();
// "enum" of one string: that string is its member 0; any other value is the keyword's to report.
enum_one:
  if (!is_example_string(instance, step->text)) goto keyword;
  event.member = 0;
  emit(step->location, EvaluationOutcome::valid, step->location_number);
  event.member = kNoMember;
  LUMIVORE_NEXT_STEP();
// "format" whose check reads the text only: a value of its domain that the check accepts is valid, paid
// for as the keyword pays (its bytes, then its event); any other value is the keyword's to report.
format : {
  const FormatCheck& check = *step->format;
  std::string_view text;
  if (check.domain == FormatDomain::string) {
    if (!instance.is_string()) goto keyword;
    text = instance.as_string();
  } else {
    if (!instance.is_number()) goto keyword;
    text = instance.number_text();
  }
  if (!check.check(text)) goto keyword;
  ctx.spend_bytes(text.size());
  emit(step->location, EvaluationOutcome::valid, step->location_number);
}
  LUMIVORE_NEXT_STEP();
// A chained node: its unit of work and its mark; past the depth cap it fails without its keywords.
enter:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  ctx.spend(1);
  marks[step->level] = failures;
  if (ctx.depth + step->depth > kMaxEvaluationDepth) {
    ctx.fail_text(at, step->location, "Evaluation nested too deeply");
    ++failures;
    step = node.trace_steps.data() + step->skip - 1;
  }
  LUMIVORE_NEXT_STEP();
group:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  marks[step->level] = failures;
  LUMIVORE_NEXT_STEP();
close:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  report(*step, failures == marks[step->level]);
  LUMIVORE_NEXT_STEP();
empty_part:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  ctx.spend(1);
  report(*step, true);
  LUMIVORE_NEXT_STEP();
false_node:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  ctx.spend(1);
  emit(step->location, EvaluationOutcome::invalid, step->location_number);
  ctx.fail_text(at, step->location, "False schema does not allow anything");
  ++failures;
  LUMIVORE_NEXT_STEP();
report_invalid:
  if constexpr (kFlat) __builtin_unreachable();  // the planner made no chain
  report(*step, false);
  LUMIVORE_NEXT_STEP();
// Every other keyword reports itself; inside a chain it runs as deep as the chain entered.
keyword : {
  bool ok;
  if constexpr (kFlat) {
    ++ctx.depth;
    ok = step->keyword->trace(ctx, instance, at);
    --ctx.depth;
  } else if (__builtin_expect(step->depth == 0, 1)) {
    ok = step->keyword->trace(ctx, instance, at);
  } else {
    ctx.depth += step->depth;
    ok = step->keyword->trace(ctx, instance, at);
    ctx.depth -= step->depth;
  }
  if (!ok) ++failures;
}
  LUMIVORE_NEXT_STEP();
#undef LUMIVORE_NEXT_STEP
done:
  return failures == 0;
}

// The traced evaluation of every item from `first` on against `node`, reporting to the context's sink
// as a `Sink` (whose loops the context runs): whether all of them hold.
template <class Sink>
bool trace_items(EvalContext& ctx, std::span<const JsonValue> items, std::size_t first, const InstanceLocation* at,
                 const SchemaNode& node) {
  bool valid = true;
  // The node's own loop, called directly: the context runs the loops made for `Sink`.
  const TraceLoops::Loop loop = node.trace_flat ? &trace_node<Sink, true> : &trace_node<Sink, false>;
  for (std::size_t i = first; i < items.size(); ++i) {
    InstanceLocation child = at->child(i);
    if (!traced_type_leaf<Sink>(node, ctx, items[i], &child) && !loop(node, ctx, items[i], &child)) valid = false;
  }
  return valid;
}

// Traced validation as Validator::validate_traced, with the events of nodes given to `sink` without a
// virtual call (see above).
template <class Sink>
requires std::derived_from<Sink, KeywordEventSink> && std::is_final_v<Sink> Verdict
validate_traced_direct(const Validator& validator, const JsonValue& instance, Sink& sink, WorkBudget& budget) {
  static constexpr TraceLoops kLoops{
      {&trace_node<Sink, false>, &trace_node<Sink, true>}, &trace_declared<Sink>, &trace_items<Sink>};
  return validator.validate_traced(instance, sink, budget, kLoops);
}

}  // namespace lumivore::jsonschema

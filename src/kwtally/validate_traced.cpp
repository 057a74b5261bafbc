#include "kwtally/validate_traced.h"

#include "jsonschema/trace_loop.h"
#include "kwtally/keyword_tracer.h"

namespace lumivore::kwtally {
namespace {

// Plans the trace of one value; false when the plan's work budget ran out first (its events stay
// in the plan: the caller drops them).
bool trace(CountPlan& plan, const KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
           const jsonschema::Validator& validator) {
  KeywordTracer tracer(plan, map, binding, instance, validator.location_numbering());
  // The validator closes the run with the root event itself; its verdict is already counted there.
  // Recording's hot path: the tracer is called directly for the events of nodes.
  return jsonschema::validate_traced_direct(validator, instance, tracer, plan.work()) !=
         jsonschema::Verdict::out_of_work;
}

// Plans the trace of every candidate of a check; when the budget runs out, none of the check's
// events stay (the check closes as one without a value) and false is returned.
bool trace_all(CountPlan& plan, const KeywordMap& map, const TraceBinding& binding,
               std::span<const JsonValue> candidates, const jsonschema::Validator& validator) {
  const std::size_t start = plan.size();
  for (const JsonValue& candidate : candidates) {
    if (!trace(plan, map, binding, candidate, validator)) {
      plan.truncate(start);
      plan.note_ran_out();
      return false;
    }
  }
  return true;
}

// Applies what `fill` planned into `map`, also when it stopped midway.
template <typename Fill>
void count_now(KeywordMap& map, Fill&& fill) {
  CountPlan plan;
  plan_then_apply([&] { fill(plan); }, [&] { plan.apply(OneMap(map)); });
}

}  // namespace

void plan_check(CountPlan& plan, CountTarget target, const KeywordMap& map, const TraceBinding& binding,
                std::span<const JsonValue> candidates, const jsonschema::Validator& validator, double timestamp) {
  plan.open(target, binding, timestamp);
  (void)trace_all(plan, map, binding, candidates, validator);
  plan.close();
}

void plan_form_data_check(CountPlan& plan, CountTarget target, const KeywordMap& map, const TraceBinding& binding,
                          std::span<const JsonValue> candidates, const jsonschema::Validator& validator,
                          double timestamp, std::optional<EntryIndex> file_type) {
  plan.open(target, binding, timestamp);
  if (trace_all(plan, map, binding, candidates, validator) && file_type) {
    plan.add(CountPlan::Code::file_marker, *file_type);
  }
  plan.add(CountPlan::Code::recheck, 0);
  plan.close();
}

void validate_traced(KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp) {
  count_now(map, [&](CountPlan& plan) {
    plan.open(CountTarget{}, binding, timestamp);
    (void)trace_all(plan, map, binding, std::span<const JsonValue>(&instance, 1), validator);
  });
}

void validate_traced(KeywordMap& map, const JsonValue& schema, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp) {
  const TraceBinding binding(map, schema);
  validate_traced(map, binding, instance, validator, timestamp);
}

void count_check(KeywordMap& map, const JsonValue& schema, std::span<const JsonValue> candidates,
                 const jsonschema::Validator& validator, double timestamp) {
  const TraceBinding binding(map, schema);
  count_now(map,
            [&](CountPlan& plan) { plan_check(plan, CountTarget{}, map, binding, candidates, validator, timestamp); });
}

}  // namespace lumivore::kwtally

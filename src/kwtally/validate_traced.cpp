#include "kwtally/validate_traced.h"

#include "kwtally/keyword_tracer.h"

namespace lumivore::kwtally {
namespace {

void trace(CountPlan& plan, const KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
           const jsonschema::Validator& validator) {
  KeywordTracer tracer(plan, map, binding, instance);
  // The validator closes the run with the root event itself; its verdict is already counted there.
  (void)validator.validate_traced(instance, tracer);
}

// Applies what `fill` planned, also when it stopped midway.
template <typename Fill>
void count_now(Fill&& fill) {
  CountPlan plan;
  try {
    fill(plan);
  } catch (...) {
    plan.apply();
    throw;
  }
  plan.apply();
}

}  // namespace

void plan_check(CountPlan& plan, KeywordMap& map, const TraceBinding& binding, std::span<const JsonValue> candidates,
                const jsonschema::Validator& validator, double timestamp) {
  plan.open(map, binding, timestamp);
  for (const JsonValue& candidate : candidates) trace(plan, map, binding, candidate, validator);
  plan.close();
}

void plan_form_data_check(CountPlan& plan, KeywordMap& map, const TraceBinding& binding,
                          std::span<const JsonValue> candidates, const jsonschema::Validator& validator,
                          double timestamp, std::optional<EntryIndex> file_type) {
  plan.open(map, binding, timestamp);
  for (const JsonValue& candidate : candidates) trace(plan, map, binding, candidate, validator);
  if (file_type) plan.add(CountPlan::Code::file_marker, *file_type);
  plan.add(CountPlan::Code::recheck, 0);
  plan.close();
}

void validate_traced(KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp) {
  count_now([&](CountPlan& plan) {
    plan.open(map, binding, timestamp);
    trace(plan, map, binding, instance, validator);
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
  count_now([&](CountPlan& plan) { plan_check(plan, map, binding, candidates, validator, timestamp); });
}

}  // namespace lumivore::kwtally

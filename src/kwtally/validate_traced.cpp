#include "kwtally/validate_traced.h"

#include "kwtally/keyword_tracer.h"

namespace lumivore::kwtally {

void validate_traced(KeywordMap& map, const JsonValue& schema, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp) {
  KeywordTracer tracer(map, schema, instance, timestamp);
  // The validator closes the run with the root event itself; its verdict is already counted there.
  (void)validator.validate_traced(instance, tracer);
}

void count_check(KeywordMap& map, const JsonValue& schema, std::span<const JsonValue> candidates,
                 const jsonschema::Validator& validator, double timestamp) {
  const bool was_all_complete = map.all_complete();
  for (const JsonValue& candidate : candidates) validate_traced(map, schema, candidate, validator, timestamp);
  if (!was_all_complete && map.all_complete()) map.set_completed_at(timestamp);
  map.add_hit();
}

}  // namespace lumivore::kwtally

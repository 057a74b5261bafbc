// validate_traced: the one way a request or response value is validated with keyword tracing.
//
// validate_traced runs the model's compiled Validator in tracing mode on one instance, with a
// KeywordTracer planning counts for the model's KeywordMap: every evaluated keyword raises its entry's
// counters, and the validator's closing event for the root location ("") counts the schema itself
// as valid or invalid, once per validated value. The map's hits and completed_at are not touched;
// they belong to the check that called it (count_check).
//
// count_check is that counting: a parameter or body check that reached its value(s) validates each
// candidate in order with its own traced run, stamps the map's completed_at with the interaction's
// timestamp when all_complete turned true during the check, and raises hits by 1 (one per check,
// however many candidates; also when there is none, as for a body that did not decode).
//
// Every validation runs within the work budget of its plan (count_plan.h): a check whose validation
// runs out of it counts like one without a value (hits + 1, none of its keyword counts), and every
// later check of the plan does the same until the budget is reset.
//
// Recording plans its checks (plan_check) on any thread and applies the plan where it holds the map
// (count_plan.h). The other forms count at once; the ones without a TraceBinding build one for the
// call (tests, tools).
//
// Errors: internal stops of the tracer (keyword_tracer.h) propagate; counts of earlier events stay
// (a plan keeps their ops; the forms that count at once apply them before the stop goes on).
#pragma once

#include <optional>
#include <span>

#include "core/json_value.h"
#include "jsonschema/validator.h"
#include "kwtally/count_plan.h"
#include "kwtally/keyword_map.h"
#include "kwtally/trace_binding.h"

namespace lumivore::kwtally {

// Plans one check into `plan`, counting into the map named `target`: each candidate traced in order,
// then the check's closing. Reads `map` (the map of `target`; its keys only) and `binding`; changes
// nothing but `plan`.
void plan_check(CountPlan& plan, CountTarget target, const KeywordMap& map, const TraceBinding& binding,
                std::span<const JsonValue> candidates, const jsonschema::Validator& validator, double timestamp);
// The check of a Swagger 2.0 formData value: as plan_check, with one valid evaluation of the entry
// `file_type` (when given: the "/type" of a "type": "file" schema, which the validator cannot check)
// and the all-complete rule asked again before the closing.
void plan_form_data_check(CountPlan& plan, CountTarget target, const KeywordMap& map, const TraceBinding& binding,
                          std::span<const JsonValue> candidates, const jsonschema::Validator& validator,
                          double timestamp, std::optional<EntryIndex> file_type);

// `schema` is the schema the validator was compiled from and the map built from.
void validate_traced(KeywordMap& map, const JsonValue& schema, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp);
void validate_traced(KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp);

void count_check(KeywordMap& map, const JsonValue& schema, std::span<const JsonValue> candidates,
                 const jsonschema::Validator& validator, double timestamp);

}  // namespace lumivore::kwtally

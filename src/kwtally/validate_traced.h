// validate_traced: the one way a request or response value is validated with keyword tracing.
//
// validate_traced runs the model's compiled Validator in tracing mode on one instance, with a
// KeywordTracer writing into the model's KeywordMap: every evaluated keyword raises its entry's
// counters, and the validator's closing event for the root location ("") counts the schema itself
// as valid or invalid, once per validated value. The map's hits and completed_at are not touched;
// they belong to the check that called it (count_check).
//
// count_check is that counting: a parameter or body check that reached its value(s) validates each
// candidate in order with its own validate_traced run, stamps the map's completed_at with the
// interaction's timestamp when all_complete turned true during the check, and raises hits by 1 (one
// per check, however many candidates; also when there is none, as for a body that did not decode).
//
// Errors: internal stops of the tracer (keyword_tracer.h) propagate; counts already made stay.
// Not thread-safe: the caller holds the map exclusively.
#pragma once

#include <span>

#include "core/json_value.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map.h"

namespace lumivore::kwtally {

// `schema` is the schema the validator was compiled from and the map built from.
void validate_traced(KeywordMap& map, const JsonValue& schema, const JsonValue& instance,
                     const jsonschema::Validator& validator, double timestamp);

void count_check(KeywordMap& map, const JsonValue& schema, std::span<const JsonValue> candidates,
                 const jsonschema::Validator& validator, double timestamp);

}  // namespace lumivore::kwtally

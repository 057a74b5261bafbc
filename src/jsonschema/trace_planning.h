// Planning of traced evaluation: follows "allOf" and "$ref" chains in each node's trace steps
// (TraceStep, schema_node.h), so that traced evaluation enters no chained node through a call and
// reports their events as steps (internal to the validator).
#pragma once

#include "jsonschema/compiled_schema.h"

namespace lumivore::jsonschema {

// Rewrites the trace steps of every node of `compiled` that has a chain keyword; run once every
// node is compiled. With "$dynamicRef" nothing changes: the dynamic scope is kept per node entered,
// so every node must be entered through its own evaluation.
void plan_trace_steps(CompiledSchema& compiled);

}  // namespace lumivore::jsonschema

// SchemaModel: what every parameter, request-body and response-body model holds of its schema.
//
// A model keeps its schema as the validator saw it (hydrated, then prepared: "xml" annotations
// removed, and on the request side the read-only properties too), the compiled Validator, and the
// schema's KeywordMap. Every builder fills the map in one fixed order: its marks first (they win over
// the walk), then the walk of build_keyword_map, then propagate_valid_only, then builder-specific
// changes, and last the unsupported entries of the "pattern" values the validator refused.
//
// The trace binding (kwtally/trace_binding.h) is made by the model's first traced validation and
// shared by every thread that records into the model; a copy of a model makes its own.
#pragma once

#include <utility>

#include "core/json_value.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map.h"
#include "kwtally/trace_binding.h"

namespace lumivore::openapi {

struct SchemaModel {
  SchemaModel() = default;
  SchemaModel(kwtally::KeywordMap map, JsonValue prepared, jsonschema::Validator compiled)
      : keyword_map(std::move(map)), schema(std::move(prepared)), validator(std::move(compiled)) {}

  // The counts sit in a cache line of their own: the thread that applies counts writes there while
  // other threads read the rest of the model to plan their exchanges.
  alignas(64) kwtally::KeywordMap keyword_map;
  alignas(64) JsonValue schema;  // hydrated and prepared; its "pattern" values all in place
  jsonschema::Validator validator;
  kwtally::TraceBindingCell trace;

  const kwtally::TraceBinding& binding() const { return trace.get(keyword_map, schema); }
};

}  // namespace lumivore::openapi

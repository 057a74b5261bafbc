// SchemaModel: what every parameter, request-body and response-body model holds of its schema.
//
// A model keeps its schema as the validator saw it (hydrated, then prepared: "xml" annotations
// removed, and on the request side the read-only properties too), the compiled Validator, and the
// schema's KeywordMap. Every builder fills the map in one fixed order: its marks first (they win over
// the walk), then the walk of build_keyword_map, then propagate_valid_only, then builder-specific
// changes, and last the unsupported entries of the "pattern" values the validator refused.
#pragma once

#include "core/json_value.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map.h"

namespace lumivore::openapi {

struct SchemaModel {
  kwtally::KeywordMap keyword_map;
  JsonValue schema;  // hydrated and prepared; its "pattern" values all in place
  jsonschema::Validator validator;
};

}  // namespace lumivore::openapi

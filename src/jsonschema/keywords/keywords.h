// The keyword families (one .cpp each) and the helpers they share (internal to the validator).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_pointer.h"
#include "jsonschema/compiler.h"
#include "jsonschema/eval_context.h"

namespace lumivore::jsonschema {

// Each adds its factories to `table` for `draft`.
void add_reference_keywords(KeywordTable& table, Draft draft);  // "$ref", "$dynamicRef"
void add_logic_keywords(KeywordTable& table, Draft draft);      // allOf anyOf oneOf not if
void add_object_keywords(KeywordTable& table, Draft draft);     // properties, required, ...
void add_array_keywords(KeywordTable& table, Draft draft);      // items, contains, ...
void add_value_keywords(KeywordTable& table, Draft draft);      // type, enum, strings, numbers
void add_openapi_keywords(KeywordTable& table, Draft draft);    // nullable, example, format

// The instance as messages show it: its compact JSON text, cut to 60 characters ("..." at the end).
std::string describe_kind(const JsonValue& instance);

// The value of a count keyword ("minItems", "maxLength", "minContains", ...): a non-negative
// integral number ("-0" and "2.0" included); larger than any real size saturates at UINT64_MAX;
// nullopt for anything else.
std::optional<std::uint64_t> read_count(const JsonValue& value);

// What a keyword answers for an instance of a type it does not constrain ("minItems" on a string):
// valid, and, traced, a not-applicable event at `location`.
template <bool kTrace>
bool not_applicable(EvalContext& ctx, const InstanceLocation* at, std::string_view location,
                    const JsonValue& instance) {
  if constexpr (kTrace) ctx.emit(at, location, EvaluationOutcome::not_applicable, instance);
  return true;
}

// Whether `value` is the boolean true.
inline bool is_true(const JsonValue& value) { return value.is_bool() && value.as_bool(); }

}  // namespace lumivore::jsonschema

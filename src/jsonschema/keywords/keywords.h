// The keyword families (one .cpp each) and the helpers they share (internal to the validator).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_pointer.h"
#include "jsonschema/compiler.h"

namespace lumivore::jsonschema {

// Each adds its factories to `table` for `draft`.
void add_reference_keywords(KeywordTable& table, Draft draft);  // "$ref", "$dynamicRef"
void add_logic_keywords(KeywordTable& table, Draft draft);      // allOf anyOf oneOf not if
void add_object_keywords(KeywordTable& table, Draft draft);     // properties, required, ...
void add_array_keywords(KeywordTable& table, Draft draft);      // items, contains, ...
void add_value_keywords(KeywordTable& table, Draft draft);      // type, enum, strings, numbers
void add_openapi_keywords(KeywordTable& table, Draft draft);    // nullable, example, format

inline std::string child_location(std::string_view base, std::string_view segment) {
  return join_pointer(base, segment);
}
inline std::string child_location(std::string_view base, std::size_t index) { return join_pointer(base, index); }

// The instance as messages show it: its compact JSON text, cut to 60 characters ("..." at the end).
std::string describe_kind(const JsonValue& instance);

// The value of a count keyword ("minItems", "maxLength", "minContains", ...): a non-negative
// integral number ("-0" and "2.0" included); larger than any real size saturates at UINT64_MAX;
// nullopt for anything else.
std::optional<std::uint64_t> read_count(const JsonValue& value);

// Whether `value` is the boolean true.
inline bool is_true(const JsonValue& value) { return value.is_bool() && value.as_bool(); }

}  // namespace lumivore::jsonschema

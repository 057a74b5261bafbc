// The keyword groups (one .cpp each) and the helpers they share (internal to the validator).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_pointer.h"
#include "jsonschema/compiler.h"
#include "jsonschema/eval_context.h"
#include "jsonschema/keyword_vocabulary.h"

namespace lumivore::jsonschema {

// The factory of each keyword, nullptr for those no group compiles.
class KeywordFactories {
 public:
  void add(SchemaKeyword keyword, KeywordFactory factory) { factories_[std::size_t(keyword)] = factory; }
  KeywordFactory operator[](SchemaKeyword keyword) const { return factories_[std::size_t(keyword)]; }

 private:
  std::array<KeywordFactory, kKeywordRows.size() + 1> factories_{};
};

// Each adds the factories of the keywords it compiles. Which drafts compile a keyword is its row's
// business (jsonschema/keyword_vocabulary.h), not the factory's.
void add_reference_factories(KeywordFactories& factories);  // "$ref", "$dynamicRef"
void add_logic_factories(KeywordFactories& factories);      // allOf anyOf oneOf not if
void add_object_factories(KeywordFactories& factories);     // properties, required, ...
void add_array_factories(KeywordFactories& factories);      // items, contains, ...
void add_value_factories(KeywordFactories& factories);      // type, enum, strings, numbers
void add_openapi_factories(KeywordFactories& factories);    // nullable, example, format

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

// A keyword that only annotates: every member ("additionalProperties": true, "unevaluatedProperties":
// true) or every item ("items": true, "unevaluatedItems": true) counts as evaluated. Kept out of
// schema_node.h: the traced step loop, which sees no keyword class, calls every keyword through
// its table, where a final class in sight makes the compiler test for it first at each call.
class AnnotatesAll final : public Keyword {
 public:
  AnnotatesAll(bool properties, bool items) : properties_(properties), items_(items) {}
  bool validate(EvalContext&, const JsonValue&, const InstanceLocation*) const override { return true; }
  bool trace(EvalContext&, const JsonValue&, const InstanceLocation*) const override { return true; }
  void collect(EvalContext&, const JsonValue& instance, Evaluated& out) const override {
    if (properties_ && instance.is_object()) out.all_properties = true;
    if (items_ && instance.is_array()) out.all_items = true;
  }

 private:
  bool properties_;
  bool items_;
};

}  // namespace lumivore::jsonschema

// Test helpers for traced validation: a model (schema, keyword map built by the builder, compiled
// validator, one trace binding for all its validations) and its counters written as sorted
// "key=valid/invalid/not_applicable" lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_pool.h"
#include "jsonschema/trace_loop.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map.h"
#include "kwtally/count_plan.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/keyword_tracer.h"
#include "kwtally/trace_binding.h"
#include "kwtally/validate_traced.h"
#include "test_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally::testing {

using jsonschema::Draft;

struct TracedModel {
  JsonValue schema;
  KeywordMap map;
  std::optional<jsonschema::Validator> validator;
  // Kept across validations as recording keeps them: the tracer plans an event without a call only
  // at a location met before and into a plan with room, so later validations of a case take that path.
  TraceBindingCell binding;
  CountPlan plan;
  bool numbered = false;

  // With `pool`, the map's keys and the validator's locations live there, as a load's do: the nodes'
  // loops made for the tracer then report each location by its number (validate_traced_direct).
  TracedModel(std::string_view schema_text, Draft draft, std::shared_ptr<TextPool> pool = nullptr)
      : schema(lumivore::testing::json(schema_text)), map(pool), numbered(pool != nullptr) {
    build_keyword_map(schema, draft, map);
    jsonschema::ValidatorOptions options;
    options.draft = draft;
    options.location_pool = std::move(pool);
    jsonschema::CompileResult compiled = jsonschema::compile_validator(schema, options);
    EXPECT_TRUE(compiled.ok()) << schema_text << ": " << (!compiled.ok() ? compiled.error().message : "");
    if (compiled.ok()) validator = std::move(compiled).value();
  }

  // validate_traced with the kept binding and plan; the counts of events before a stop stay.
  void validate(std::string_view instance, double timestamp = 1) {
    ASSERT_TRUE(validator.has_value());
    const TraceBinding& bound = binding.get(map, schema);
    const JsonValue value = lumivore::testing::json(instance);
    plan.clear();
    plan.open(CountTarget{}, bound, timestamp);
    if (numbered) {
      KeywordTracer tracer(plan, map, bound, value, validator->location_numbering());
      jsonschema::WorkBudget budget = jsonschema::WorkBudget::unlimited();
      plan_then_apply([&] { (void)jsonschema::validate_traced_direct(*validator, value, tracer, budget); },
                      [&] { plan.apply(OneMap(map)); });
      return;
    }
    KeywordTracer tracer(plan, map, bound, value);
    plan_then_apply([&] { (void)validator->validate_traced(value, tracer); }, [&] { plan.apply(OneMap(map)); });
  }

  const KeywordEntry& at(std::string_view key) const {
    const KeywordEntry* entry = map.find(key);
    EXPECT_NE(entry, nullptr) << "no entry " << key;
    static const KeywordEntry kNone{};
    return entry ? *entry : kNone;
  }
};

// Every entry with a non-zero counter as "key=valid/invalid/not_applicable", in key order.
inline std::vector<std::string> counters(const KeywordMap& map) {
  std::vector<std::string> lines;
  for (EntryIndex i : map.ordered()) {
    const KeywordEntry& e = map.entry(i);
    if (e.valid == 0 && e.invalid == 0 && e.not_applicable == 0) continue;
    char text[96];
    std::snprintf(text, sizeof text, "=%llu/%llu/%llu", static_cast<unsigned long long>(e.valid),
                  static_cast<unsigned long long>(e.invalid), static_cast<unsigned long long>(e.not_applicable));
    lines.push_back(std::string(map.key(i)) + text);
  }
  return lines;
}

}  // namespace lumivore::kwtally::testing

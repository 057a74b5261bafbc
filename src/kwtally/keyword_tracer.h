// KeywordTracer: turns the validator's keyword events into counts on a KeywordMap.
//
// One tracer serves one traced validation (validate_traced.h makes it). For each KeywordEvent it:
//  1. ignores the event when its keyword location contains "/$dynamicRef/" or "/$recursiveRef/"
//     (the events of dynamically resolved targets have no key of their own);
//  2. finds the entry at the location (an unknown location is an internal stop: "Coverage entry
//     missing for: {location}");
//  3. counts the outcome (valid, invalid or not_applicable) on it; a valid event also
//     - counts the hit member of an "enum" or "type" array (count_enum_member_hit,
//       count_type_member_hit) when the location is such a keyword, and
//     - applies the ten-keyword rule: the keywords "additionalProperties", "additionalItems",
//       "unevaluatedItems", "unevaluatedProperties", "uniqueItems", "exclusiveMaximum",
//       "exclusiveMinimum", "allOf", "properties" and "patternProperties" right below the location
//       (of a schema node: keyword entries sit below schema nodes only) that are valid_only keyword
//       entries with no valid evaluation yet get valid 1 and the timestamp: such vacuous keywords
//       compile to no check and never report themselves;
//  4. stamps the entry's completion time when this event completed it;
//  5. sets the map's all-complete flag when the rule holds (the map keeps a count of incomplete
//     keyword entries, so this is O(1) and the map is never scanned).
//
// Member counting uses the value the validator evaluated (carried by the event; for "propertyNames"
// it is the property name, found nowhere in the instance) and the validator's value equality
// (json_equal: 5.0 is the member 5). A location whose last segment is "enum" or "type" counts members
// only when its entry is a keyword entry: "/properties/enum" may be a property's schema and
// "/dependencies/type" a dependency list, whose valid events must not be read as member hits.
//
// Cost per event: one hash lookup by the event's own text, and no allocation for keys up to
// kInlineKeyBytes. A valid event at a schema node (while some keyword entry is incomplete) walks the
// schema to that node once and looks up only those of the ten keywords the node has; a valid "enum"
// or "type" event with members walks the schema to the array. The all-complete rule is O(1).
//
// Lifetime: the tracer borrows the map, the schema and the instance; all must outlive it. Not
// thread-safe (nor is the map): one thread records into one map at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "jsonschema/keyword_event.h"
#include "kwtally/keyword_map.h"

namespace lumivore::kwtally {

// Keys composed by the tracer (a location plus "/" and a keyword or index) up to this length are
// built on the stack; longer ones allocate.
inline constexpr std::size_t kInlineKeyBytes = 256;

class KeywordTracer final : public jsonschema::KeywordEventSink {
 public:
  // `schema` is the schema the map's keys point into (for the "enum" and "type" arrays);
  // `instance` the validated value; `timestamp` the interaction's time in seconds since 1970.
  KeywordTracer(KeywordMap& map, const JsonValue& schema, const JsonValue& instance, double timestamp) noexcept
      : map_(map), schema_(schema), instance_(instance), timestamp_(timestamp) {}

  // The validator's callback: records the event.
  void on_keyword_event(const jsonschema::KeywordEvent& event) override { record_keyword_evaluation(event); }

  // Counts one event as described above. Throws InternalStop for a location without an entry.
  void record_keyword_evaluation(const jsonschema::KeywordEvent& event);

 private:
  // The member hits and the ten-keyword rule of a valid event at the entry `index`.
  void count_valid_extras(const jsonschema::KeywordEvent& event, EntryIndex index);

  KeywordMap& map_;
  const JsonValue& schema_;
  const JsonValue& instance_;
  double timestamp_;
};

// Adds 1 to `valid` of the first member of the "enum" array at `keyword_location` in `schema` that
// equals `value`. Does nothing when the schema holds no array there. Internal stops: `value` null
// ("Matched value not found"), no equal member ("Matched value does not exist in `enum`"), a member
// key without an entry ("Coverage entry missing for: {key}").
void count_enum_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value);

// Adds 1 to both `valid` and `invalid` of every member of the "type" array at `keyword_location` that
// names a type of `value` ("integer" and "number" for an integral number). Does nothing when the
// schema holds no array there or `value` is null. Internal stop: a member key without an entry.
void count_type_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value);

}  // namespace lumivore::kwtally

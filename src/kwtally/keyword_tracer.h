// KeywordTracer: turns the validator's keyword events into the counts they make on a KeywordMap.
//
// One tracer serves one traced validation (validate_traced.h makes it). For each KeywordEvent it:
//  1. ignores the event when its keyword location contains "/$dynamicRef/" or "/$recursiveRef/"
//     (the events of dynamically resolved targets have no key of their own);
//  2. finds the entry at the location (an unknown location is an internal stop: "Coverage entry
//     missing for: {location}");
//  3. plans the count of the outcome (valid, invalid or not_applicable) on it; for a valid event also
//     - the hit member of an "enum" or "type" array when the location is such a keyword, and
//     - the ten-keyword rule: the keywords of kVacuousKeywords (trace_binding.h) right below the
//       location (of a schema node: keyword entries sit below schema nodes only) that are valid_only
//       keyword entries with no valid evaluation yet get valid 1 and the timestamp: such vacuous
//       keywords compile to no check and never report themselves.
// Applying the plan (CountPlan::apply) then raises the counters, stamps the completion time of each
// entry an event completed, and sets the map's all-complete flag when the rule holds (the map keeps
// a count of incomplete keyword entries, so this is O(1) and the map is never scanned).
//
// Member counting uses the value the validator evaluated (carried by the event; for "propertyNames"
// it is the property name, found nowhere in the instance) and the validator's value equality
// (json_equal: 5.0 is the member 5). A location whose last segment is "enum" or "type" counts members
// only when its entry is a keyword entry: "/properties/enum" may be a property's schema and
// "/dependencies/type" a dependency list, whose valid events must not be read as member hits.
//
// Two steps. Tracing (this class) runs beside the validator and touches no counter: it resolves each
// event's location to its entry through the model's TraceBinding (no hashing of the text once a
// location was met), works out which "enum" or "type" members the value hits, and appends ops to a
// CountPlan. Counting (CountPlan::apply) then raises the counters, applies the ten-keyword rule and
// stamps completion times, in event order. So tracing can run on many threads at once while only the
// counting needs the map for itself (count_plan.h).
//
// Lifetime: the tracer borrows the plan, the map, the binding and the instance; all must outlive it.
// A tracer serves one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "jsonschema/keyword_event.h"
#include "kwtally/count_plan.h"
#include "kwtally/keyword_map.h"
#include "kwtally/trace_binding.h"

namespace lumivore::kwtally {

class KeywordTracer final : public jsonschema::KeywordEventSink {
 public:
  // Appends to `plan`, which must have a check open into `map`. `binding` is the binding of `map`
  // (and of the schema the validator was compiled from); `instance` the validated value;
  // `numbering` the pool that numbers the validator's locations (Validator::location_numbering), when
  // it has one: an event's number then finds its entry when the binding numbered its keys in that pool.
  KeywordTracer(CountPlan& plan, const KeywordMap& map, const TraceBinding& binding, const JsonValue& instance,
                const TextPool* numbering = nullptr) noexcept
      : plan_(plan),
        map_(map),
        binding_(binding),
        instance_(instance),
        numbered_limit_(numbering != nullptr && numbering == binding.numbered_pool() ? binding.numbered_limit() : 0) {}

  // The validator's callback: records the event. Inlined into the validator's loops made for this
  // class (validate_traced_direct), where most events are.
  [[gnu::always_inline]] void on_keyword_event(const jsonschema::KeywordEvent& event) override { plan_event(event); }
  // The same for an event at `location` with `outcome`, whose location has the number `number` (or
  // kNoLocationNumber): the nodes' loops made for this class report so (jsonschema::emit_to). A
  // location whose number the binding's table holds (one of its map's keys, numbered when the binding
  // was built) is planned without reading the event; everything else fills the event and goes by the
  // location's text, out of line, so that this path saves no registers.
  [[gnu::always_inline]] void on_numbered_event(jsonschema::KeywordEvent& event, std::string_view location,
                                                EvaluationOutcome outcome, std::uint32_t number) {
    if (number < numbered_limit_ && plan_bound(outcome, binding_.bound_number(number))) return;
    event.keyword_location = location;
    event.outcome = outcome;
    plan_by_text(event);
  }

  // Plans one event as described above. Throws InternalStop for a location without an entry (the ops
  // of earlier events stay in the plan).
  void record_keyword_evaluation(const jsonschema::KeywordEvent& event);

 private:
  // Most events meet a bound location (`bound`, the binding's word), need one op and no member lookup,
  // and find room in the plan: planned here without a call, so that this path saves no registers.
  // False for everything else, which the general path looks up again.
  [[gnu::always_inline]] bool plan_bound(EvaluationOutcome outcome, std::uint32_t bound) {
    if (bound == TraceBinding::kNotBound) return false;
    const EntryIndex index = TraceBinding::bound_index(bound);
    if (outcome != EvaluationOutcome::valid || TraceBinding::bound_alone(bound)) {
      return plan_.add_within_capacity(CountPlan::Code::event_alone, index, outcome);
    }
    if (TraceBinding::bound_without_members(bound)) {
      return plan_.add_within_capacity(CountPlan::Code::event, index, outcome);
    }
    return false;
  }

  // An event by its location's text: bound, else the general path.
  [[gnu::always_inline]] void plan_event(const jsonschema::KeywordEvent& event) {
    if (!plan_bound(event.outcome, binding_.bound(event.keyword_location))) record_keyword_evaluation(event);
  }
  [[gnu::noinline]] void plan_by_text(const jsonschema::KeywordEvent& event) { plan_event(event); }

  // The member ops of a valid event at an "enum" or "type" entry.
  void plan_members(const jsonschema::KeywordEvent& event, const TraceBinding::Members& members);

  CountPlan& plan_;
  const KeywordMap& map_;
  const TraceBinding& binding_;
  const JsonValue& instance_;
  // Numbers below this are looked up in the binding's table; 0 when the validator's numbers are not
  // the binding's.
  const std::uint32_t numbered_limit_;
};

// Whether a keyword location has a "/$dynamicRef/" or "/$recursiveRef/" segment: the events of
// dynamically resolved targets have no key of their own and are ignored.
bool is_dynamic_location(std::string_view location) noexcept;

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

#include "kwtally/keyword_tracer.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>

#include "core/internal_stop.h"
#include "core/json_pointer.h"

namespace lumivore::kwtally {
namespace {

[[noreturn]] void entry_missing(std::string_view key) {
  internal_stop(fmt::format("Coverage entry missing for: {}", key));
}

std::string member_key(std::string_view keyword_location, std::size_t position) {
  return fmt::format("{}/{}", keyword_location, position);
}

EntryIndex member_entry(const KeywordMap& map, std::string_view keyword_location, std::size_t position) {
  const std::string key = member_key(keyword_location, position);
  std::optional<EntryIndex> entry = map.index_of(key);
  if (!entry) entry_missing(key);
  return *entry;
}

// Whether the location has a "/$dynamicRef/" or "/$recursiveRef/" segment. Looks only at the "$"
// characters, of which most keys have none or few.
bool dynamic_location(std::string_view location) noexcept {
  for (std::size_t at = location.find('$'); at != std::string_view::npos; at = location.find('$', at + 1)) {
    if (at == 0 || location[at - 1] != '/') continue;
    std::string_view rest = location.substr(at + 1);
    if (rest.starts_with("dynamicRef/") || rest.starts_with("recursiveRef/")) return true;
  }
  return false;
}

// The position of the first element of the "enum" array `members` that equals `value` (the validator's
// json_equal: 5.0 is the member 5).
std::size_t enum_member_position(const JsonValue& members, const JsonValue* value) {
  if (value == nullptr) internal_stop("Matched value not found");
  std::span<const JsonValue> elements = members.elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (json_equal(elements[i], *value)) return i;
  }
  internal_stop("Matched value does not exist in `enum`");
}

// Calls `hit(position)` for every element of the "type" array `members` that names a type of `value`:
// "integer" and "number" for an integral number, in that order.
template <typename Hit>
void for_each_type_member(const JsonValue& members, const JsonValue& value, Hit&& hit) {
  std::array<std::string_view, 2> names{};
  std::size_t count = 1;
  switch (value.kind()) {
    case JsonKind::null:
      names[0] = "null";
      break;
    case JsonKind::boolean:
      names[0] = "boolean";
      break;
    case JsonKind::string:
      names[0] = "string";
      break;
    case JsonKind::array:
      names[0] = "array";
      break;
    case JsonKind::object:
      names[0] = "object";
      break;
    case JsonKind::number:
      if (value.is_integral_number()) {
        names = {"integer", "number"};
        count = 2;
      } else {
        names[0] = "number";
      }
      break;
  }
  std::span<const JsonValue> elements = members.elements();
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].is_string() && elements[i].as_string() == names[n]) hit(i);
    }
  }
}

}  // namespace

bool is_dynamic_location(std::string_view location) noexcept { return dynamic_location(location); }

void count_enum_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value) {
  const JsonValue* members = resolve_pointer(schema, keyword_location);
  if (members == nullptr || !members->is_array()) return;
  map.count(member_entry(map, keyword_location, enum_member_position(*members, value)), EvaluationOutcome::valid);
}

void count_type_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value) {
  const JsonValue* members = resolve_pointer(schema, keyword_location);
  if (members == nullptr || !members->is_array() || value == nullptr) return;
  for_each_type_member(*members, *value, [&](std::size_t i) {
    const EntryIndex entry = member_entry(map, keyword_location, i);
    map.count(entry, EvaluationOutcome::valid);
    map.count(entry, EvaluationOutcome::invalid);
  });
}

void KeywordTracer::record_keyword_evaluation(const jsonschema::KeywordEvent& event) {
  const EntryIndex index = binding_.entry_of(map_, event.keyword_location);
  if (index >= TraceBinding::kMissing) {
    if (index == TraceBinding::kIgnored) return;
    entry_missing(event.keyword_location);
  }
  if (event.outcome == EvaluationOutcome::valid) {
    if (const TraceBinding::Members* members = binding_.members(index)) {
      try {
        plan_members(event, *members);
      } catch (const InternalStop&) {
        // Counting at once would have counted the event before its members stopped it.
        plan_.add(CountPlan::Code::event, index, event.outcome);
        throw;
      }
    }
  }
  plan_.add(CountPlan::Code::event, index, event.outcome);
}

void KeywordTracer::plan_members(const jsonschema::KeywordEvent& event, const TraceBinding::Members& members) {
  // The value the validator evaluated: carried by the event (for "propertyNames" it is the property
  // name, found nowhere in the instance), else found at the event's place in the instance.
  const JsonValue* value = event.value;
  if (value == nullptr && event.instance_location != nullptr) {
    value = jsonschema::find_instance_value(instance_, *event.instance_location);
  }
  auto member = [&](std::size_t position) {
    const EntryIndex entry = binding_.member_entry(members, position);
    if (entry == TraceBinding::kMissing) {
      entry_missing(member_key(event.keyword_location, position));
    }
    return entry;
  };
  if (members.is_enum) {
    // The validator names the member it found; only an event from elsewhere has it searched for.
    const std::size_t position = event.member != jsonschema::kNoMember && event.member < members.array->size()
                                     ? event.member
                                     : enum_member_position(*members.array, value);
    plan_.add(CountPlan::Code::enum_member, member(position));
  } else if (value != nullptr) {
    for_each_type_member(*members.array, *value,
                         [&](std::size_t i) { plan_.add(CountPlan::Code::type_member, member(i)); });
  }
}

}  // namespace lumivore::kwtally

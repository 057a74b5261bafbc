// What the validator's tracing mode reports: one KeywordEvent per evaluated keyword.
//
// An event names the place in the instance (InstanceLocation, a chain of frames that lives on the
// validator's stack), the keyword's location in the root schema document as a JSON pointer, the
// outcome, and the value that was evaluated (for "propertyNames" that is the property name as a
// string, which is found nowhere in the instance).
//
// Lifetime: every pointer and view in an event is valid only during the sink's call. A sink that
// keeps anything copies it (InstanceLocation::to_pointer, std::string(keyword_location)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace lumivore::jsonschema {

// valid 0, invalid 1, not_applicable 2 (the keyword was reached but applied to nothing: the
// instance's JSON type is outside its domain, or no member or item was there to apply it to).
enum class EvaluationOutcome : std::uint8_t { valid = 0, invalid = 1, not_applicable = 2 };

inline EvaluationOutcome outcome_of(bool valid) noexcept {
  return valid ? EvaluationOutcome::valid : EvaluationOutcome::invalid;
}

// A place in the instance: property names and array indexes from the instance root. Frames are
// linked child to parent; the root frame has no parent.
struct InstanceLocation {
  const InstanceLocation* parent = nullptr;
  std::string_view property;  // when !is_index
  std::size_t index = 0;      // when is_index
  bool is_index = false;

  bool is_root() const noexcept { return parent == nullptr; }
  InstanceLocation child(std::string_view name) const noexcept { return {this, name, 0, false}; }
  InstanceLocation child(std::size_t i) const noexcept { return {this, {}, i, true}; }

  // The JSON pointer of this place ("" for the root, "/a/0/b~1c").
  std::string to_pointer() const;
  // Segments from the root down, as texts (indexes in decimal).
  std::vector<std::string> segments() const;
};

// The value at `location` inside `root` (nullptr when there is none).
const JsonValue* find_instance_value(const JsonValue& root, const InstanceLocation& location);

// KeywordEvent::member when the event names no member.
inline constexpr std::uint32_t kNoMember = UINT32_MAX;

// A keyword location's number, when the validator's locations live in a pool that numbers its texts
// (TextPool::number_of; ValidatorOptions::location_pool): the same text has the same number in every
// compile of that pool. kNoLocationNumber for a location without one.
inline constexpr std::uint32_t kNoLocationNumber = UINT32_MAX;

struct KeywordEvent {
  const InstanceLocation* instance_location = nullptr;
  std::string_view keyword_location;
  EvaluationOutcome outcome = EvaluationOutcome::valid;
  const JsonValue* value = nullptr;  // the evaluated value
  // A valid "enum": the position of its first member equal to the value, so that no one searches
  // the members again.
  std::uint32_t member = kNoMember;
};

// Receives the events of one traced validation, in evaluation order. Called on the validating thread.
class KeywordEventSink {
 public:
  virtual ~KeywordEventSink() = default;
  virtual void on_keyword_event(const KeywordEvent& event) = 0;
};

}  // namespace lumivore::jsonschema

// JsonTypeSet: a set of JSON types in one byte.
//
// null 1, boolean 2, integer 4, number 8, string 16, array 32, object 64; 127 is every type, 0 none.
// "integer" and "number" are separate bits: a schema typed "number" admits integral numbers too,
// but the set only says which type names a schema admits. The validator's "type" keyword, schema
// analysis and the XML conversion's hints all speak these bits, so they are defined once, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json_value.h"

namespace lumivore {

struct JsonTypeSet {
  static constexpr std::uint8_t kNull = 1;
  static constexpr std::uint8_t kBoolean = 2;
  static constexpr std::uint8_t kInteger = 4;
  static constexpr std::uint8_t kNumber = 8;
  static constexpr std::uint8_t kString = 16;
  static constexpr std::uint8_t kArray = 32;
  static constexpr std::uint8_t kObject = 64;
  static constexpr std::uint8_t kAll = 127;

  std::uint8_t bits = 0;

  static constexpr JsonTypeSet all() noexcept { return {kAll}; }
  static constexpr JsonTypeSet none() noexcept { return {0}; }
  constexpr bool contains(std::uint8_t type_bits) const noexcept { return (bits & type_bits) == type_bits; }
  constexpr bool intersects(std::uint8_t type_bits) const noexcept { return (bits & type_bits) != 0; }
  constexpr JsonTypeSet operator|(JsonTypeSet o) const noexcept { return {std::uint8_t(bits | o.bits)}; }
  constexpr JsonTypeSet operator&(JsonTypeSet o) const noexcept { return {std::uint8_t(bits & o.bits)}; }
  friend constexpr bool operator==(JsonTypeSet, JsonTypeSet) = default;

  // Whether a value of `value`'s type is admitted: a number by kNumber, or by kInteger when its value
  // is integral ("1.0" is an integer, as JSON Schema counts).
  bool admits(const JsonValue& value) const noexcept;
};

// The bit of a value's own kind; a number is kNumber whatever its value.
constexpr std::uint8_t json_kind_bit(JsonKind kind) noexcept {
  switch (kind) {
    case JsonKind::null:
      return JsonTypeSet::kNull;
    case JsonKind::boolean:
      return JsonTypeSet::kBoolean;
    case JsonKind::number:
      return JsonTypeSet::kNumber;
    case JsonKind::string:
      return JsonTypeSet::kString;
    case JsonKind::array:
      return JsonTypeSet::kArray;
    case JsonKind::object:
      return JsonTypeSet::kObject;
  }
  return 0;
}

// One lookup of the kind's bit decides all but numbers that only "integer" may admit: validation
// asks this for nearly every schema node, and a switch over the kinds is a jump that the value's
// kind makes hard to predict.
inline bool JsonTypeSet::admits(const JsonValue& value) const noexcept {
  const JsonKind kind = value.kind();
  if ((bits & json_kind_bit(kind)) != 0) return true;
  return kind == JsonKind::number && (bits & kInteger) != 0 && value.is_integral_number();
}

// The bit of one of the seven JSON type names ("null", "boolean", "integer", "number", "string",
// "array", "object"; exact, case-sensitive), or nullopt for any other text.
constexpr std::optional<std::uint8_t> json_type_bit(std::string_view name) noexcept {
  if (name == "null") return JsonTypeSet::kNull;
  if (name == "boolean") return JsonTypeSet::kBoolean;
  if (name == "integer") return JsonTypeSet::kInteger;
  if (name == "number") return JsonTypeSet::kNumber;
  if (name == "string") return JsonTypeSet::kString;
  if (name == "array") return JsonTypeSet::kArray;
  if (name == "object") return JsonTypeSet::kObject;
  return std::nullopt;
}

// The bits a "type" value names, leniently: one name, or an array of names; other values, other
// members and unknown names add nothing.
inline std::uint8_t json_type_bits(const JsonValue& type) {
  if (type.is_string()) return json_type_bit(type.as_string()).value_or(0);
  std::uint8_t bits = 0;
  if (type.is_array()) {
    for (const JsonValue& name : type.elements()) {
      if (name.is_string()) bits |= json_type_bit(name.as_string()).value_or(0);
    }
  }
  return bits;
}

}  // namespace lumivore

// JsonTypeSet: a set of JSON types in one byte.
//
// null 1, boolean 2, integer 4, number 8, string 16, array 32, object 64; 127 is every type, 0 none.
// "integer" and "number" are separate bits: a schema typed "number" admits integral numbers too,
// but the set only says which type names a schema admits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumivore::kwtally {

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
};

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

}  // namespace lumivore::kwtally

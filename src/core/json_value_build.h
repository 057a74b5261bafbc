// The readers' construction path for JsonValue (internal to src/core).
//
// The JSON and YAML readers build values bottom-up on a stack and turn the top `count` entries into
// one array or object node at once, moving the children in. These helpers skip the checks of the
// public builders (the readers have validated number texts already) and the extra vector.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json_value.h"

namespace lumivore::detail {

struct JsonBuild {
  static JsonNode* text_node(JsonKind kind, std::string_view text);
  static JsonNode* array_node(std::size_t capacity);
  static JsonNode* object_node(std::size_t capacity);

  static JsonValue* elements_of(JsonNode* node) noexcept { return reinterpret_cast<JsonValue*>(node + 1); }
  static JsonMember* members_of(JsonNode* node) noexcept { return reinterpret_cast<JsonMember*>(node + 1); }

  // REQUIRES: `text` is a JSON number text.
  static JsonValue number_unchecked(std::string_view text) { return JsonValue(text_node(JsonKind::number, text)); }
  static JsonValue string(std::string_view text) { return JsonValue(text_node(JsonKind::string, text)); }
  // Moves `count` values starting at `first` into a new array (the sources are left null).
  static JsonValue array_from(JsonValue* first, std::size_t count);
  // Moves `count` members into a new object, sorting them by key; of equal keys the last is kept.
  static JsonValue object_from(JsonMember* first, std::size_t count);

  static void release(JsonNode* node) noexcept;
};

}  // namespace lumivore::detail

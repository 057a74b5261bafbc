// SchemaValueError: a schema member whose type or text the decoding inspection cannot use.
//
// The two kinds carry the data of the loading errors they become ("wrong type" with the member's
// key and the one expected type; "bad value" with the offending text and the key); the loader turns
// them into its own error values.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_type_set.h"

namespace lumivore::openapi {

struct SchemaValueError {
  enum class Kind : std::uint8_t { wrong_type, bad_value };

  Kind kind = Kind::bad_value;
  std::string key;       // the member concerned: "type", "style"
  std::string value;     // bad_value: the text that is not allowed (a non-text member as compact JSON)
  JsonTypeSet expected;  // wrong_type: the one type expected

  static SchemaValueError wrong_type(std::string key, JsonTypeSet expected) {
    return {Kind::wrong_type, std::move(key), {}, expected};
  }
  static SchemaValueError bad_value(std::string value, std::string key) {
    return {Kind::bad_value, std::move(key), std::move(value), {}};
  }
  friend bool operator==(const SchemaValueError&, const SchemaValueError&) = default;
};

}  // namespace lumivore::openapi

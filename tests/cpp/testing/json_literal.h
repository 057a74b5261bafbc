// Test helper for the tests of every layer: a JsonValue from JSON text written in the test. A typo
// fails the test with the reader's error and gives null.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "core/json_reader.h"
#include "core/json_value.h"

namespace lumivore::testing {

inline JsonValue json(std::string_view text) {
  JsonReadResult result = read_json(text);
  if (!result.ok()) {
    ADD_FAILURE() << "bad JSON in test: " << text << ": " << result.error().text();
    return JsonValue();
  }
  return std::move(result).value();
}

}  // namespace lumivore::testing

// Test helper: a JsonValue from JSON text written in the test (fails the test on a typo).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/json_reader.h"
#include "core/json_value.h"

namespace lumivore::openapi::testing {

inline JsonValue json(std::string_view text) {
  JsonReadResult result = read_json(text);
  EXPECT_TRUE(result.ok()) << "bad JSON in test: " << text;
  return result.value();
}

}  // namespace lumivore::openapi::testing

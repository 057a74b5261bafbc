// Helpers shared by the fuzz targets.
//
// Every target defines LLVMFuzzerTestOneInput. Built with clang and -fsanitize=fuzzer it is a libFuzzer
// program (make fuzz); built with the ordinary compiler and replay_main.cpp it replays the seed and
// regression files it is given, which is how the test command runs it.
//
// A target checks properties of the code under test with FUZZ_CHECK; a failed check aborts, so both the
// fuzzer and the replay program report it as a crash with the message and place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

#define FUZZ_CHECK(condition, what)                                                         \
  do {                                                                                      \
    if (!(condition)) ::lumivore::fuzz::check_failed(#condition, what, __FILE__, __LINE__); \
  } while (false)

namespace lumivore::fuzz {

[[noreturn]] inline void check_failed(const char* condition, std::string_view what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s (%.*s)\n", file, line, condition, static_cast<int>(what.size()),
               what.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Inputs made of several texts keep them apart with this line, so seeds stay readable files.
inline constexpr std::string_view kFieldSeparator = "\n%%\n";

// The first `count` fields of `input`; the last one takes the rest, missing ones are empty.
inline std::vector<std::string_view> split_fields(std::string_view input, std::size_t count) {
  std::vector<std::string_view> fields;
  fields.reserve(count);
  while (fields.size() + 1 < count) {
    const std::size_t at = input.find(kFieldSeparator);
    if (at == std::string_view::npos) break;
    fields.push_back(input.substr(0, at));
    input.remove_prefix(at + kFieldSeparator.size());
  }
  fields.push_back(input);
  fields.resize(count);
  return fields;
}

inline bool contains_folded(std::string_view key, std::string_view word) {
  std::string folded;
  for (char c : key) {
    if (c == '\t' || c == '\n' || c == '\r') continue;  // URL parsing drops them anywhere
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded.find(word) != std::string::npos;
}

// Whether a member that may hold a reference or a base URI ("$ref", "$dynamicRef", "$id", "id",
// "$schema", ...) names a file or an http(s) or file URI: a reference must be local ("#..."), and no
// such member may mention http or file.
inline bool reaches_outside(const JsonValue& root) {
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue* value = stack.back();
    stack.pop_back();
    if (value->is_array()) {
      for (const JsonValue& element : value->elements()) stack.push_back(&element);
    } else if (value->is_object()) {
      for (const JsonMember& member : value->members()) {
        if (member.value.is_string()) {
          const std::string_view text = member.value.as_string();
          const bool reference = contains_folded(member.key, "ref");
          if (reference && !text.starts_with("#")) return true;
          if ((reference || contains_folded(member.key, "id") || contains_folded(member.key, "schema")) &&
              (contains_folded(text, "http") || contains_folded(text, "file"))) {
            return true;
          }
        }
        stack.push_back(&member.value);
      }
    }
  }
  return false;
}

// Whether `inner` lies within `outer` (both views of one buffer); an empty view anywhere passes.
inline bool within(std::string_view inner, std::string_view outer) {
  if (inner.empty()) return true;
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

}  // namespace lumivore::fuzz

// Matching of fast-call arguments (positional values plus keyword names) to a method's declared
// parameters, and the texts of the argument errors that Python users see.
//
// This half has no Python.h so that the matching rules and every refusal text are tested in C++; the
// Python half (python_arguments.h) feeds it the keyword names and picks the values.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumivore::bindings {

enum class ParameterKind : unsigned char { positional_or_keyword, keyword_only };

struct Parameter {
  std::string_view name;
  ParameterKind kind = ParameterKind::positional_or_keyword;
  bool required = false;
  // What the signature line of the docstring shows as the default of a parameter that is not required
  // (signature_text.h): the Python text of the value an absent argument stands for.
  std::string_view shown_default = "None";
};

// A method's parameters in declaration order: positional-or-keyword first, then keyword-only.
struct Signature {
  std::string_view function_name;  // as shown in refusals: "from_dict"
  std::span<const Parameter> parameters;
};

inline constexpr std::size_t kNotGiven = static_cast<std::size_t>(-1);

// Where each parameter's value comes from: an index into the positional values, or into the keyword
// values (offset by `positional_count`), or kNotGiven.
struct Binding {
  static constexpr std::size_t kMaxParameters = 16;
  std::size_t source[kMaxParameters];
};

// Matches `positional_count` positional values and the keyword names to `signature`.
// Returns the interpreter-style TypeError text on a missing, surplus, duplicate or unexpected argument.
// REQUIRES: signature.parameters.size() <= Binding::kMaxParameters.
std::optional<std::string> bind_arguments(const Signature& signature, std::size_t positional_count,
                                          std::span<const std::string_view> keyword_names, Binding& out);

// "argument '{name}': {message}": a conversion of one named argument failed with a TypeError.
std::string argument_error_text(std::string_view name, std::string_view message);

// The instance check refusal: "'{type}' object is not an instance of '{class}'", or for None
// "'None' is not an instance of '{class}'".
std::string not_an_instance_text(std::string_view type_name, std::string_view class_name);
std::string none_not_an_instance_text(std::string_view class_name);

}  // namespace lumivore::bindings

/*
 * Matches fast-call arguments to a Signature without touching Python. It fills Binding::source
 * with positional indexes first, then keyword indexes offset by positional_count, and returns the
 * first refusal text rather than raising. The text helpers build the TypeError messages that the
 * Python half raises.
 */
#include "bindings/python/argument_binder.h"

#include <fmt/format.h>

namespace lumivore::bindings {
namespace {

const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::optional<std::string> bind_arguments(const Signature& signature, std::size_t positional_count,
                                          std::span<const std::string_view> keyword_names, Binding& out) {
  const auto params = signature.parameters;
  const std::string_view fn = signature.function_name;
  std::size_t positional_capacity = 0;
  std::size_t positional_required = 0;
  for (const Parameter& p : params) {
    // Counting stops at the first keyword-only parameter, since Signature lists
    // positional-or-keyword parameters first.
    if (p.kind != ParameterKind::positional_or_keyword) break;
    ++positional_capacity;
    // This holds the position of the last required one. For required, optional, required it is 3,
    // which equals the capacity, so refusals say "exactly".
    if (p.required) positional_required = positional_capacity;
  }
  // Only the first params.size() slots are reset; slots past that are never read.
  for (std::size_t i = 0; i < params.size(); ++i) out.source[i] = kNotGiven;

  if (params.empty() && !keyword_names.empty()) {
    return fmt::format("{}() takes no keyword arguments", fn);
  }
  if (positional_count > positional_capacity) {
    if (positional_capacity == 0) {
      return fmt::format("{}() takes no positional arguments", fn);
    }
    // For example, three required parameters given 4 values yield "takes exactly 3 positional
    // arguments (4 given)".
    const char* bound = positional_required == positional_capacity ? "exactly" : "at most";
    return fmt::format("{}() takes {} {} positional argument{} ({} given)", fn, bound, positional_capacity,
                       plural(positional_capacity), positional_count);
  }
  for (std::size_t i = 0; i < positional_count; ++i) out.source[i] = i;

  for (std::size_t k = 0; k < keyword_names.size(); ++k) {
    const std::string_view name = keyword_names[k];
    std::size_t found = kNotGiven;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == name) {
        found = i;
        break;
      }
    }
    if (found == kNotGiven) {
      return fmt::format("{}() got an unexpected keyword argument '{}'", fn, name);
    }
    // A filled slot below positional_count came from a position; otherwise an earlier keyword
    // already named it.
    if (out.source[found] != kNotGiven) {
      if (out.source[found] < positional_count) {
        // found + 1 gives the 1-based position shown to Python users.
        return fmt::format("argument for {}() given by name ('{}') and position ({})", fn, name, found + 1);
      }
      return fmt::format("{}() got multiple values for argument '{}'", fn, name);
    }
    out.source[found] = positional_count + k;
  }

  // Parameters are checked in declaration order, so only the first missing required one is
  // reported.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].required || out.source[i] != kNotGiven) continue;
    if (params[i].kind == ParameterKind::keyword_only) {
      return fmt::format("{}() missing required keyword-only argument '{}'", fn, params[i].name);
    }
    return fmt::format("{}() missing required argument '{}' (pos {})", fn, params[i].name, i + 1);
  }
  return std::nullopt;
}

std::string argument_error_text(std::string_view name, std::string_view message) {
  return fmt::format("argument '{}': {}", name, message);
}

std::string not_an_instance_text(std::string_view type_name, std::string_view class_name) {
  return fmt::format("'{}' object is not an instance of '{}'", type_name, class_name);
}

std::string none_not_an_instance_text(std::string_view class_name) {
  return fmt::format("'None' is not an instance of '{}'", class_name);
}

}  // namespace lumivore::bindings

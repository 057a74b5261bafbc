// The signature line that opens a docstring, written from the method's Signature so that the
// parameters are spelled once: CPython reads "name(...)\n--\n\n" at the start of a docstring as the
// callable's __text_signature__ (what inspect.signature and help() show) and strips it from __doc__.
//
// No Python.h here, so that the texts are tested in C++.
#pragma once

#include "bindings/python/argument_binder.h"

#include <string>
#include <string_view>

namespace lumivore::bindings {

// "{name}({receiver}, {parameters})\n--\n\n{body}". `receiver` is "$self" for a method, "$cls" for a
// class method and empty for a class's own docstring (its constructor's parameters). A parameter that
// is not required shows its default ("timestamp=None"); keyword-only parameters follow a "*".
std::string signed_doc(std::string_view name, std::string_view receiver, const Signature& signature,
                       std::string_view body);

// signed_doc under the method's own name.
inline std::string method_doc(std::string_view receiver, const Signature& signature, std::string_view body) {
  return signed_doc(signature.function_name, receiver, signature, body);
}

}  // namespace lumivore::bindings

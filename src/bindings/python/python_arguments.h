// Python half of argument binding: picks the values of a fast call with keywords for a Signature,
// wraps conversion TypeErrors as "argument '{}': {}", and checks instance arguments.
#pragma once

#include "bindings/python/argument_binder.h"
#include "bindings/python/boundary.h"
#include "bindings/python/lazy_type.h"

#include <string>

namespace lumivore::bindings {

// Fills `values` (one per parameter, borrowed, nullptr when not given) from a METH_FASTCALL |
// METH_KEYWORDS call. Raises the interpreter-style TypeError on a binding refusal.
void bind_fast_call(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** values);

// Replaces the pending TypeError by "argument '{name}': {message}" with the original as its cause.
void rewrap_type_error_as_argument_error(const char* argument_name);

// Runs `convert` for the argument `name`; a TypeError it raises becomes a new TypeError
// "argument '{name}': {message}" whose cause is the original. Other exceptions pass unchanged.
template <typename Convert>
auto convert_argument(const char* name, Convert&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const PythonErrorSet&) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) rewrap_type_error_as_argument_error(name);
    throw;
  }
}

// Raises TypeError with the instance check text unless `object` is an instance of `type`
// (or of a subclass).
void check_instance(PyObject* object, LazyType& type);

// The qualified name of an object's type, as UTF-8.
std::string type_qualified_name(PyObject* object);

}  // namespace lumivore::bindings

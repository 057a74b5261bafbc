// Python half of argument binding: picks the values of a fast call with keywords for a Signature,
// wraps conversion TypeErrors as "argument '{}': {}", and checks instance arguments.
#pragma once

#include "bindings/python/argument_binder.h"
#include "bindings/python/boundary.h"
#include "bindings/python/lazy_type.h"

#include <span>
#include <string>
#include <string_view>

namespace lumivore::bindings {

// Fills `values` (one per parameter, borrowed, nullptr when not given) from a METH_FASTCALL |
// METH_KEYWORDS call. Raises the interpreter-style TypeError on a binding refusal.
void bind_fast_call(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** values);

// The same with the keyword names as text (`names`, one per keyword value after the `positional` ones in
// `args`), for a caller that has them already.
void bind_named_call(const Signature& signature, PyObject* const* args, std::size_t positional,
                     std::span<const std::string_view> names, PyObject** values);

// For a fast path that binds a call without matching names (bind_named_call binds or refuses what it
// does not): the `positional` values of `args` into the leading parameters, every other value nullptr;
// false when there are more values than parameters or one falls on a keyword-only parameter.
bool bind_positions(const Signature& signature, PyObject* const* args, std::size_t positional, PyObject** values);
// Whether every required parameter has a value.
bool has_required(const Signature& signature, PyObject* const* values);

// The UTF-8 text of a keyword name, valid while the name lives: a compact ASCII str's own bytes, else
// PyUnicode_AsUTF8AndSize's (a lone surrogate, or a name that is no str, raises: PythonErrorSet).
std::string_view keyword_text(PyObject* name);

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

// Calls into the Python objects that the layer reads, hooks or wraps (attribute reads, method calls,
// imports), with one rule for their failures.
//
// An ordinary exception of such a call reaches our caller unchanged (PythonErrorSet). The module's
// internal-failure exception is different: it means a call into this module, made by that Python
// code, stopped on a broken invariant or a refused recording borrow. Treating it as the object's own
// exception would let a swallowing reader (werkzeug's get_data, Django's META.items) or the batch
// call's item wrapper hide it, so it is re-raised as an internal stop with the same message, after a
// notice with the Python stack trace on stderr.
#pragma once

#include "bindings/python/python_ref.h"

#include <string>

namespace lumivore::bindings {

// For the exception pending after a failed call into Python: throws InternalStop for the
// internal-failure exception, else PythonErrorSet.
[[noreturn]] void python_call_failed();

// Returns `object` when not null, else python_call_failed().
inline PyRef python_result(PyObject* object) {
  if (object == nullptr) python_call_failed();
  return PyRef::steal(object);
}

// Clears the pending exception of a call whose failure is swallowed. Only an ordinary failure (an
// Exception) is swallowed: the internal-failure exception (see above) and the signals and exits that
// are BaseExceptions only (KeyboardInterrupt, SystemExit) reach the user as python_call_failed.
void discard_python_error();

// getattr(object, name).
inline PyRef get_attribute(PyObject* object, PyObject* name) { return python_result(PyObject_GetAttr(object, name)); }

// object.name() with no arguments.
inline PyRef call_method(PyObject* object, PyObject* name) {
  return python_result(PyObject_CallMethodNoArgs(object, name));
}

// isinstance(object, cls).
bool is_instance(PyObject* object, PyObject* cls);

// Imports the module `name` (dotted names give the leaf module).
PyRef import_module(const char* name);

// The text of an exception, "<exception str() failed>" when str() fails.
std::string exception_text(PyObject* exception);

}  // namespace lumivore::bindings

/*
 * Turns a failed call into Python into a C++ exception. The module's internal-failure exception
 * becomes an InternalStop, after a notice and traceback on stderr. Any other pending exception is
 * left in place and thrown as PythonErrorSet.
 */
#include "bindings/python/python_calls.h"

#include "bindings/python/boundary.h"
#include "core/internal_stop.h"

#include <cstdio>
#include <string>

namespace lumivore::bindings {

std::string exception_text(PyObject* exception) {
  PyObject* text = PyObject_Str(exception);
  if (text != nullptr) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 != nullptr) {
      std::string result(utf8, static_cast<std::size_t>(size));
      Py_DECREF(text);
      return result;
    }
    Py_DECREF(text);
  }
  // Clears the failure of str() or of the UTF-8 read, so no exception stays pending behind the
  // fallback text.
  PyErr_Clear();
  return "<exception str() failed>";
}

void python_call_failed() {
  PyObject* type = internal_failure_type();
  // With no internal-failure type, every pending exception passes on as PythonErrorSet.
  if (type == nullptr || !PyErr_ExceptionMatches(type)) throw PythonErrorSet{};
  PyObject* raised = PyErr_GetRaisedException();
  const std::string message = exception_text(raised);
  std::fputs(
      "lumivore_plainfold: the internal-failure exception was raised inside Python code called by "
      "the module:\n",
      stderr);
  std::fflush(stderr);
  // The traceback is printed before the reference to raised is dropped and internal_stop throws.
  PyErr_DisplayException(raised);
  Py_DECREF(raised);
  internal_stop(message);
}

void discard_python_error() {
  PyObject* type = internal_failure_type();
  if (type != nullptr && PyErr_ExceptionMatches(type)) python_call_failed();
  if (!PyErr_ExceptionMatches(PyExc_Exception)) python_call_failed();
  PyErr_Clear();
}

bool is_instance(PyObject* object, PyObject* cls) {
  const int result = PyObject_IsInstance(object, cls);
  if (result < 0) python_call_failed();
  return result == 1;
}

PyRef import_module(const char* name) { return python_result(PyImport_ImportModule(name)); }

}  // namespace lumivore::bindings

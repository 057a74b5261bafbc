/*
 * Turns single Python arguments into C++ values. A str is read straight from its compact ASCII
 * bytes when it can be, and through CPython's UTF-8 form otherwise. Each argument check runs
 * inside convert_argument, so its TypeError names the argument. The optional variants map an
 * absent (nullptr) argument or None to nullopt before any check.
 */
#include "bindings/python/python_values.h"

namespace lumivore::bindings {
namespace {

// numpy.bool_ (numpy.bool in numpy 2) scalars count as booleans without importing numpy.
bool is_numpy_bool(PyObject* value) {
  // Only the type's name text is compared, so numpy need not be imported or even installed.
  PyTypeObject* type = Py_TYPE(value);
  const char* name = type->tp_name;
  return std::string_view(name) == "numpy.bool" || std::string_view(name) == "numpy.bool_";
}

}  // namespace

LUMIVORE_RECORDING_PATH std::string_view str_utf8(PyObject* text) {
  if (is_ascii_str(text)) return ascii_str_text(text);
  Py_ssize_t size = 0;
  // CPython keeps this UTF-8 buffer inside the str object, so the returned view stays valid while
  // `text` lives.
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) throw PythonErrorSet{};
  return {utf8, static_cast<std::size_t>(size)};
}

PyRef str_object(std::string_view text) {
  return PyRef::steal_checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

LUMIVORE_RECORDING_PATH http::Method parse_method_or_raise(std::string_view text) {
  const std::optional<http::Method> method = http::parse_method_name(text);
  // The ValueError carries http::InvalidMethod's message for the rejected text.
  if (!method) raise(PyExc_ValueError, http::InvalidMethod(text).message());
  return *method;
}

void raise_not_an_instance(PyObject* value, const char* class_name) {
  // None gets a wording of its own; every other value is named by its type's qualified name.
  if (value == Py_None) raise(PyExc_TypeError, none_not_an_instance_text(class_name));
  raise(PyExc_TypeError, not_an_instance_text(type_qualified_name(value), class_name));
}

std::string text_argument(const char* name, PyObject* value) {
  return convert_argument(name, [&] {
    if (!PyUnicode_Check(value)) raise_not_an_instance(value, "str");
    // The text is copied, so the result does not depend on `value` staying alive.
    return std::string(str_utf8(value));
  });
}

std::optional<std::string> optional_text_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return text_argument(name, value);
}

void refuse_embedded_nul(std::string_view name) {
  // The search covers the whole view, not just up to a first NUL: "a\0b" has size 3 and is
  // refused.
  if (name.find('\0') != std::string_view::npos) raise(PyExc_ValueError, "embedded null byte");
}

std::string file_name_argument(const char* name, PyObject* value) {
  // The str check runs first, so a non-str argument gets the TypeError and never the NUL
  // ValueError.
  std::string text = text_argument(name, value);
  refuse_embedded_nul(text);
  return text;
}

std::optional<std::string> optional_file_name_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return file_name_argument(name, value);
}

std::optional<bool> optional_bool_argument(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  // The bool type has only the two singletons, so comparing with Py_True gives the value. An int
  // such as 1 is not a bool and falls through to the TypeError.
  if (PyBool_Check(value)) return value == Py_True;
  if (is_numpy_bool(value)) {
    // A negative result means PyObject_IsTrue failed and has already set the exception.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) throw PythonErrorSet{};
    return truth == 1;
  }
  // The lambda's declared return type gives convert_argument the right result type.
  // raise_not_an_instance never returns, so the lambda always raises.
  return convert_argument(name, [&]() -> std::optional<bool> { raise_not_an_instance(value, "bool"); });
}

}  // namespace lumivore::bindings

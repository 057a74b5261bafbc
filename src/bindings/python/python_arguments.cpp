/*
 * Binds a vectorcall's arguments to a Signature, one borrowed pointer per parameter.
 * bind_fast_call tries bind_positions and has_required first, and falls back to bind_keyword_call.
 * That fallback turns the keyword names into text and hands them to bind_named_call, whose binding
 * refusals raise TypeError. The remaining functions rewrap conversion TypeErrors as argument
 * errors and raise the instance-check TypeErrors.
 */
#include "bindings/python/python_arguments.h"

#include "bindings/python/python_values.h"

#include <array>
#include <string>
#include <vector>

namespace lumivore::bindings {
namespace {

// bind_fast_call of a call with keywords, or of positional values that do not bind as they stand.
// Out of line: its names' storage (a large frame) is no part of the common call.
[[gnu::noinline]] void bind_keyword_call(const Signature& signature, PyObject* const* args, std::size_t positional,
                                         PyObject* kwnames, std::size_t keyword_count, PyObject** values) {
  // Room for kMaxParameters + 1 names on the stack. A call with more keywords than that spills
  // into the heap vector, so it still reaches bind_named_call instead of overrunning the array.
  std::array<std::string_view, Binding::kMaxParameters + 1> names_storage;
  std::vector<std::string_view> names_heap;
  std::string_view* names = names_storage.data();
  if (keyword_count > names_storage.size()) {
    names_heap.resize(keyword_count);
    names = names_heap.data();
  }
  for (std::size_t k = 0; k < keyword_count; ++k) {
    // keyword_text throws PythonErrorSet for a name that is no str or holds a lone surrogate;
    // names_heap frees itself on that way out.
    names[k] = keyword_text(PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k)));
  }
  bind_named_call(signature, args, positional, std::span(names, keyword_count), values);
}

}  // namespace

LUMIVORE_RECORDING_PATH void bind_fast_call(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                                            PyObject* kwnames, PyObject** values) {
  const std::size_t positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
  const std::size_t keyword_count = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
  // The common call, positional values only that bind as they stand, without the matching of names:
  // a recorded exchange runs it cold after a client's own work.
  if (keyword_count == 0 && bind_positions(signature, args, positional, values) && has_required(signature, values))
    return;
  bind_keyword_call(signature, args, positional, kwnames, keyword_count, values);
}

bool bind_positions(const Signature& signature, PyObject* const* args, std::size_t positional, PyObject** values) {
  const std::span<const Parameter> params = signature.parameters;
  // Too many values are not reported here; bind_named_call does that. With two parameters and
  // three values, this returns false before any value is written.
  if (positional > params.size()) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i < positional) {
      if (params[i].kind != ParameterKind::positional_or_keyword) return false;
      values[i] = args[i];
    } else {
      values[i] = nullptr;
    }
  }
  return true;
}

bool has_required(const Signature& signature, PyObject* const* values) {
  const std::span<const Parameter> params = signature.parameters;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].required && values[i] == nullptr) return false;
  }
  return true;
}

void bind_named_call(const Signature& signature, PyObject* const* args, std::size_t positional,
                     std::span<const std::string_view> names, PyObject** values) {
  Binding binding;
  if (auto refusal = bind_arguments(signature, positional, names, binding)) raise(PyExc_TypeError, *refusal);
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    // binding.source[i] is the index into args of parameter i's value, or kNotGiven; keyword
    // values follow the positional ones in args.
    values[i] = binding.source[i] == kNotGiven ? nullptr : args[binding.source[i]];
  }
}

std::string_view keyword_text(PyObject* name) { return str_utf8(name); }

void rewrap_type_error_as_argument_error(const char* argument_name) {
  // Takes the pending exception out of the error indicator. On each early return below, the
  // exception set by the failing call is left pending instead, and the reference to original is
  // dropped.
  PyObject* original = PyErr_GetRaisedException();
  PyObject* message = PyObject_Str(original);
  if (message == nullptr) {
    Py_DECREF(original);
    return;  // the failure of str() is the pending exception
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(message, &size);
  if (utf8 == nullptr) {
    Py_DECREF(message);
    Py_DECREF(original);
    return;
  }
  const std::string text = argument_error_text(argument_name, std::string_view(utf8, static_cast<std::size_t>(size)));
  Py_DECREF(message);
  PyObject* wrapped = PyObject_CallFunction(PyExc_TypeError, "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
  if (wrapped == nullptr) {
    Py_DECREF(original);
    return;
  }
  // One extra reference, since SetContext and SetCause each steal one; afterwards wrapped owns
  // both references to the original.
  Py_INCREF(original);
  PyException_SetContext(wrapped, original);  // steals
  PyException_SetCause(wrapped, original);    // steals
  PyErr_SetRaisedException(wrapped);          // steals
}

std::string type_qualified_name(PyObject* object) {
  PyRef name = PyRef::steal_checked(PyType_GetQualName(Py_TYPE(object)));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (utf8 == nullptr) throw PythonErrorSet{};
  return std::string(utf8, static_cast<std::size_t>(size));
}

LUMIVORE_RECORDING_PATH void check_instance(PyObject* object, LazyType& type) {
  if (PyObject_TypeCheck(object, type.get())) return;
  // None gets its own text, which needs no qualified type name.
  if (object == Py_None) raise(PyExc_TypeError, none_not_an_instance_text(type.name()));
  raise(PyExc_TypeError, not_an_instance_text(type_qualified_name(object), type.name()));
}

}  // namespace lumivore::bindings

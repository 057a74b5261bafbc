#include "bindings/integrations/shared/plugin_types.h"

#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace lumivore::bindings {
namespace {

bool names_a_parameter(const Signature& signature, std::string_view name) {
  for (const Parameter& p : signature.parameters) {
    if (p.name == name) return true;
  }
  return false;
}

}  // namespace

PyRef make_plugin(LazyType& type, PyObject* coverage) {
  return make_instance(type, PluginFields{PyRef::borrow(coverage)});
}

PyObject* coverage_argument(PyObject* value) {
  convert_argument("coverage", [&] { check_instance(value, coverage_map_type()); });
  return value;
}

namespace {

// bind_tuple_call by the names of the keywords, which refuses what does not bind. Out of line: its
// vectors of values and names (a large frame) are no part of the common call.
[[gnu::noinline]] void bind_tuple_by_names(const Signature& signature, PyObject* args, PyObject* kwargs,
                                           PyObject** values, bool ignore_unknown_keywords) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  // Calls carry a handful of arguments: the vector form lives on the stack unless there are many.
  std::array<PyObject*, 8> small;
  std::vector<PyObject*> large;
  PyObject** vector = small.data();
  if (static_cast<std::size_t>(positional + keywords) > small.size()) {
    large.resize(static_cast<std::size_t>(positional + keywords));
    vector = large.data();
  }
  for (Py_ssize_t i = 0; i < positional; ++i) vector[i] = PyTuple_GET_ITEM(args, i);
  // The keyword dict is the call's own (the interpreter made it for this call), so its entries stay
  // alive and unchanged until the call returns, and their names' texts with them.
  std::array<std::string_view, 8> small_names;
  std::vector<std::string_view> large_names;
  std::string_view* kept_names = small_names.data();
  if (static_cast<std::size_t>(keywords) > small_names.size()) {
    large_names.resize(static_cast<std::size_t>(keywords));
    kept_names = large_names.data();
  }
  Py_ssize_t position = 0;
  std::size_t kept = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (kwargs != nullptr && PyDict_Next(kwargs, &position, &key, &value)) {
    const std::string_view name = keyword_text(key);
    if (ignore_unknown_keywords && !names_a_parameter(signature, name)) continue;
    kept_names[kept] = name;
    vector[static_cast<std::size_t>(positional) + kept] = value;
    ++kept;
  }
  bind_named_call(signature, vector, static_cast<std::size_t>(positional), std::span(kept_names, kept), values);
}

// Fills `values` when the call binds where its values stand (each keyword names a parameter not given
// by position, or is dropped, and every required parameter is given); false otherwise, for
// bind_tuple_by_names to bind or refuse. The common call (a client calling its hooks with keywords)
// without the names' storage and matching: a recorded exchange runs it cold after the client's work.
bool bind_tuple_directly(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** values,
                         bool ignore_unknown_keywords) {
  const std::span<const Parameter> params = signature.parameters;
  const std::size_t positional = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  if (!bind_positions(signature, PySequence_Fast_ITEMS(args), positional, values)) return false;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (kwargs != nullptr && PyDict_Next(kwargs, &position, &key, &value)) {
    const std::string_view name = keyword_text(key);
    std::size_t found = 0;
    while (found < params.size() && params[found].name != name) ++found;
    if (found == params.size()) {
      if (ignore_unknown_keywords) continue;
      return false;
    }
    // A dict names each parameter once: one given already was given by position.
    if (values[found] != nullptr) return false;
    values[found] = value;
  }
  return has_required(signature, values);
}

}  // namespace

LUMIVORE_RECORDING_PATH void bind_tuple_call(const Signature& signature, PyObject* args, PyObject* kwargs,
                                             PyObject** values, bool ignore_unknown_keywords) {
  if (bind_tuple_directly(signature, args, kwargs, values, ignore_unknown_keywords)) return;
  bind_tuple_by_names(signature, args, kwargs, values, ignore_unknown_keywords);
}

void add_response_hook(PyObject* client, PyObject* hooks_attribute, std::string_view client_kind, PyObject* hook,
                       bool first, bool (*unless)(PyObject* hook, PyObject* context), PyObject* context) {
  PyRef hooks = get_attribute(client, hooks_attribute);
  if (!PyDict_Check(hooks.get())) {
    raise(PyExc_TypeError, fmt::format("{} {} must be a dictionary", client_kind, PyUnicode_AsUTF8(hooks_attribute)));
  }
  PyRef list = PyRef::steal(PyObject_GetItem(hooks.get(), names().response));
  if (!list) {
    discard_python_error();
    list = PyRef::steal_checked(PyList_New(0));
  } else if (!PyList_Check(list.get())) {
    raise(PyExc_TypeError, fmt::format("{} response hooks must be a list", client_kind));
  }
  if (unless != nullptr) {
    for (Py_ssize_t i = 0;; ++i) {
      PyObject* listed = nullptr;
      Py_BEGIN_CRITICAL_SECTION(list.get());
      if (i < PyList_GET_SIZE(list.get())) listed = Py_NewRef(PyList_GET_ITEM(list.get(), i));
      Py_END_CRITICAL_SECTION();
      if (listed == nullptr) break;
      PyRef held = PyRef::steal(listed);
      if (unless(listed, context)) return;
    }
  }
  check_status(first ? PyList_Insert(list.get(), 0, hook) : PyList_Append(list.get(), hook));
  if (PyObject_SetItem(hooks.get(), names().response, list.get()) < 0) python_call_failed();
}

void raise_stop_iteration(PyObject* value) {
  set_stop_iteration(value);
  throw PythonErrorSet{};
}

PyObject* set_stop_iteration(PyObject* value) noexcept {
  PyObject* stop = PyObject_CallOneArg(PyExc_StopIteration, value);
  if (stop != nullptr) PyErr_SetRaisedException(stop);
  return nullptr;
}

PyRef thrown_exception(PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 1) raise(PyExc_TypeError, fmt::format("throw expected at least 1 argument, got {}", nargs));
  if (nargs > 3) raise(PyExc_TypeError, fmt::format("throw expected at most 3 arguments, got {}", nargs));
  if (nargs > 1 && PyErr_WarnEx(PyExc_DeprecationWarning,
                                "the (type, exc, tb) signature of throw() is deprecated, use the single-arg "
                                "signature instead.",
                                1) < 0) {
    throw PythonErrorSet{};
  }
  PyObject* type = args[0];
  PyObject* value = nargs > 1 ? args[1] : Py_None;
  PyObject* traceback = nargs > 2 ? args[2] : Py_None;
  if (traceback != Py_None && !PyTraceBack_Check(traceback)) {
    raise(PyExc_TypeError, "throw() third argument must be a traceback object");
  }
  PyRef exception;
  if (PyExceptionClass_Check(type)) {
    // As `raise type(value)` builds it: None no argument, a tuple the arguments, an instance of the
    // class itself.
    PyErr_SetObject(type, value);
    exception = PyRef::steal(PyErr_GetRaisedException());
  } else if (PyExceptionInstance_Check(type)) {
    if (value != Py_None) raise(PyExc_TypeError, "instance exception may not have a separate value");
    exception = PyRef::borrow(type);
  } else {
    raise(PyExc_TypeError, fmt::format("exceptions must be classes or instances deriving from BaseException, not {}",
                                       Py_TYPE(type)->tp_name));
  }
  if (traceback != Py_None) check_status(PyException_SetTraceback(exception.get(), traceback));
  return exception;
}

void raise_thrown(PyObject* exception) {
  PyErr_SetRaisedException(Py_NewRef(exception));
  throw PythonErrorSet{};
}

void step_after_end() { raise(PyExc_RuntimeError, kReusedCoroutine); }

namespace {

// An exception a step raised: left set for the caller (false), but for the internal failure, which
// python_call_failed stops on.
bool step_raised() {
  PyObject* type = internal_failure_type();
  if (type != nullptr && PyErr_ExceptionMatches(type)) python_call_failed();
  return false;
}

}  // namespace

bool try_delegate_step(PyObject* iterator, PyObject* value, bool throw_it, PyRef& yielded, PyRef& returned) {
  if (!throw_it) {
    PyObject* result = nullptr;
    switch (PyIter_Send(iterator, value, &result)) {
      case PYGEN_NEXT:
        yielded = PyRef::steal(result);
        return true;
      case PYGEN_RETURN:
        returned = PyRef::steal(result);
        return true;
      case PYGEN_ERROR:
        break;
    }
    return step_raised();
  }
  yielded = PyRef::steal(PyObject_CallMethodOneArg(iterator, names().throw_, value));
  if (yielded) return true;
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return step_raised();
  PyRef stop = PyRef::steal(PyErr_GetRaisedException());
  returned = get_attribute(stop.get(), names().value);
  return true;
}

PyRef delegate_step(PyObject* iterator, PyObject* value, bool throw_it, PyRef& returned) {
  PyRef yielded;
  if (!try_delegate_step(iterator, value, throw_it, yielded, returned)) throw PythonErrorSet{};
  return yielded;
}

void close_quietly(PyObject* coroutine) {
  PyObject* pending = PyErr_GetRaisedException();
  PyObject* done = PyObject_CallMethodNoArgs(coroutine, names().close);
  if (done == nullptr) PyErr_Clear();
  Py_XDECREF(done);
  PyErr_SetRaisedException(pending);
}

PyRef awaitable_iterator(PyObject* awaitable) {
  if (PyCoro_CheckExact(awaitable)) return PyRef::borrow(awaitable);
  return call_method(awaitable, names().dunder_await);
}

PyObject* plugin_attribute(PyObject* self, LazyType& type) {
  return guarded<PyObject*>(nullptr, [&] {
    CoverageMapObject& map = coverage_map_self(self);
    SharedCall call(map.borrow);
    return make_plugin(type, self).release();
  });
}

}  // namespace lumivore::bindings

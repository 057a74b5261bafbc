// The extension module lumivore_plainfold: multi-phase initialisation with one execution step that
// makes CoverageMap, its own members joined by each integration's (the one place that sees both layers),
// and registers it. The module has no state and no module-level functions.
#include "bindings/python/argument_binder.h"
#include "bindings/python/boundary.h"
#include "bindings/coverage_map/coverage_map.h"
#include "bindings/integrations/django_integration.h"
#include "bindings/integrations/flask_integration.h"
#include "bindings/integrations/httpx_integration.h"
#include "bindings/integrations/requests_integration.h"
#include "bindings/integrations/verdanto_batches.h"
#include "bindings/python/python_arguments.h"

#include <fmt/format.h>

#include <new>

namespace lumivore::bindings {
namespace {

std::string pending_error_text() {
  PyObject* raised = PyErr_GetRaisedException();
  if (raised == nullptr) return "unknown error";
  PyObject* text = PyObject_Str(raised);
  Py_DECREF(raised);
  if (text == nullptr) {
    PyErr_Clear();
    return "unprintable error";
  }
  const char* utf8 = PyUnicode_AsUTF8(text);
  std::string result = utf8 != nullptr ? utf8 : "unprintable error";
  if (utf8 == nullptr) PyErr_Clear();
  Py_DECREF(text);
  return result;
}

int execute_module(PyObject* module) {
  return guarded(-1, [&]() -> int {
    // A thread's block of a loaded library's thread-locals is made on its first use of one, and the C
    // library ends the process when it cannot make it: ours, and the C++ runtime's, which the first
    // exception thrown uses (a std::bad_alloc under a memory limit, meant to become MemoryError). The
    // importing thread makes both now, while memory is there, and its first throw readies unwinding.
    (void)BorrowThread::current();
    try {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {}
    // Each integration's members, in the order Python lists them.
    const CoverageMapExtension extensions[] = {requests_extension(), httpx_extension(), django_extension(),
                                               flask_extension(), verdanto_extension()};
    PyTypeObject* coverage_map = make_coverage_map_type(extensions);
    PyRef name = PyRef::steal_checked(PyUnicode_FromString("CoverageMap"));
    PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorSet{};
      PyErr_Clear();
      all = PyRef::steal_checked(PyList_New(0));
      check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    } else if (!PyList_Check(all.get())) {
      raise(PyExc_TypeError, not_an_instance_text(type_qualified_name(all.get()), "list"));
    }
    if (PyList_Append(all.get(), name.get()) < 0) {
      internal_stop(fmt::format("could not append __name__ to __all__: {}", pending_error_text()));
    }
    check_status(PyObject_SetAttr(module, name.get(), reinterpret_cast<PyObject*>(coverage_map)));
    return 0;
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&execute_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // Class objects are process-wide and must not be shared between sub-interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "lumivore_plainfold", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace lumivore::bindings

PyMODINIT_FUNC PyInit_lumivore_plainfold(void) { return PyModuleDef_Init(&lumivore::bindings::module_definition); }

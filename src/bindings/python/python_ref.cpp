#include "bindings/python/python_ref.h"

namespace lumivore::bindings {

LUMIVORE_RECORDING_PATH void add_reference(PyObject* object) noexcept { Py_INCREF(object); }

LUMIVORE_RECORDING_PATH void drop_reference(PyObject* object) noexcept {
  if (PyThreadState_GetUnchecked() == nullptr) return;
  try {
    Py_DECREF(object);
  } catch (...) {  // C code throws nothing else; a forced unwind carries no object to bind
    park_thread();
  }
}

}  // namespace lumivore::bindings

// Process-wide class objects made on first use.
//
// Each class has one cell. The first thread that needs the class creates it under the cell's PyMutex;
// a thread that arrives meanwhile blocks on the mutex, and PyMutex_Lock detaches it from the
// interpreter while it waits, so a waiting thread never holds the interpreter.
#pragma once

#include "bindings/python/python_ref.h"

#include <atomic>

namespace lumivore::bindings {

class LazyType {
 public:
  // `spec` must outlive the process (a static). `class_name` is the bare name used in messages.
  constexpr LazyType(PyType_Spec* spec, const char* class_name) noexcept : spec_(spec), name_(class_name) {}

  // The class object (a borrowed reference valid for the life of the process).
  // Throws InternalStop when the interpreter refuses to create it.
  PyTypeObject* get();

  const char* name() const noexcept { return name_; }

 private:
  PyType_Spec* spec_;
  const char* name_;
  std::atomic<PyTypeObject*> type_{nullptr};
  PyMutex mutex_{};
};

}  // namespace lumivore::bindings

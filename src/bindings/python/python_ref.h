// Owning and borrowed references to Python objects, and the C++ signal that a Python error is set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include "bindings/python/recording_path.h"

#include <utility>

namespace lumivore::bindings {

// Thrown after a Python exception has been set; the entry boundary turns it into the failure value
// of the slot. It never crosses into CPython.
struct PythonErrorSet {};

// Throws PythonErrorSet when `object` is null (the failed call has set the exception).
inline PyObject* check(PyObject* object) {
  if (object == nullptr) throw PythonErrorSet{};
  return object;
}
inline void check_status(int status) {
  if (status < 0) throw PythonErrorSet{};
}

// Stops the calling thread for good without unwinding it further (boundary.h: the interpreter's end).
[[noreturn]] void park_thread() noexcept;

// Drops one reference to a non-null object, as Py_DECREF does, while the thread is attached. A thread
// that the interpreter ends during finalization unwinds detached (boundary.h): what it drops on the way
// is left alone, and an end that begins inside the release (a finaliser that re-attaches) parks it.
// Out of line: inlined into every holder of a reference (the thread check, the count drop and the
// unwind guard at each of its exits), it made up much of the code a recorded exchange runs, and so of
// what it misses in the caches after the client's own work.
void drop_reference(PyObject* object) noexcept;

// Adds one reference to a non-null object, as Py_INCREF does. Out of line for the same reason: the
// free-threaded count's owner check and its two stores, inlined into every borrow, put the store of
// the common case (an object of this thread) in lines of its own far from the borrow.
void add_reference(PyObject* object) noexcept;

// A new reference to a non-null object, as Py_NewRef gives (add_reference).
inline PyObject* new_reference(PyObject* object) noexcept {
  add_reference(object);
  return object;
}

// Drops one reference, as Py_XDECREF does (drop_reference).
inline void release_reference(PyObject* object) noexcept {
  if (object != nullptr) drop_reference(object);
}

// Inside a catch (...) handler: whether what is caught is a thread's forced end (pthread_exit), which
// carries no C++ exception object, rather than a C++ exception.
inline bool caught_forced_unwind() noexcept { return abi::__cxa_current_exception_type() == nullptr; }

// One strong reference, released on destruction.
class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (may be null).
  static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  // Takes over a new reference; throws PythonErrorSet when it is null.
  static PyRef steal_checked(PyObject* object) { return PyRef(check(object)); }
  // Adds a reference to a borrowed object.
  static PyRef borrow(PyObject* object) noexcept {
    if (object != nullptr) add_reference(object);
    return PyRef(object);
  }

  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      release_reference(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { release_reference(object_); }

  // Drops the reference as Py_CLEAR does: the field is empty before the object's own code (a
  // finaliser run by the release) can look at it.
  void reset() noexcept { release_reference(std::exchange(object_, nullptr)); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace lumivore::bindings

/*
 * Implements the boundary's helpers. internal_failure_type creates the exception type once and
 * caches it in an atomic. raise_internal_failure writes the stop to stderr and then raises that
 * type. reattach and park_thread keep a thread that meets a finalizing interpreter from running
 * on. raise sets a Python exception and throws PythonErrorSet for `guarded` to catch.
 */
#include "bindings/python/boundary.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace lumivore::bindings {
namespace {

std::atomic<PyObject*> internal_failure{nullptr};
PyMutex internal_failure_mutex{};

}  // namespace

// The type is checked twice: a lone acquire load on the fast path, then again under the mutex so
// only one thread creates it. A failed creation stores nothing, so a later call tries again.
PyObject* internal_failure_type() {
  PyObject* type = internal_failure.load(std::memory_order_acquire);
  if (type != nullptr) return type;
  PyMutex_Lock(&internal_failure_mutex);
  type = internal_failure.load(std::memory_order_acquire);
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc("lumivore_plainfold.InternalFailure",
                                     "A broken internal invariant of lumivore_plainfold; never raised for bad input.",
                                     PyExc_BaseException, nullptr);
    if (type != nullptr) internal_failure.store(type, std::memory_order_release);
  }
  PyMutex_Unlock(&internal_failure_mutex);
  return type;
}

void raise_internal_failure(const InternalStop& stop) noexcept {
  const auto& where = stop.where();
  // The report is written and flushed before raising, so it reaches stderr even when creating the
  // type fails.
  std::fprintf(stderr, "lumivore_plainfold: internal stop at %s:%u (%s): %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(), stop.what());
  std::fflush(stderr);
  PyObject* type = internal_failure_type();
  if (type == nullptr) return;  // the creation failure is the pending exception
  PyErr_SetString(type, stop.what());
}

void park_thread() noexcept {
  // pause() returns after each handled signal, hence the endless loop.
  for (;;) pause();
}

LUMIVORE_RECORDING_PATH void reattach(PyThreadState* state) noexcept {
  if (Py_IsFinalizing()) park_thread();
  try {
    PyEval_RestoreThread(state);
  } catch (...) {  // only a forced unwind comes out of it
    park_thread();
  }
}

void raise(PyObject* type, std::string_view message) {
  PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  // If the str cannot be made, its own error stays pending and PythonErrorSet is still thrown.
  if (text != nullptr) {
    PyErr_SetObject(type, text);
    Py_DECREF(text);
  }
  throw PythonErrorSet{};
}

}  // namespace lumivore::bindings

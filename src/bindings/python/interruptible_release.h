// The interpreter released around native work that may wait on the network, such as a document
// load, with a way for that work to notice Ctrl-C.
//
// A signal only sets a flag; its Python handler runs when the main thread next checks, which a
// released thread never does. interrupted() is that check: the work calls it while it waits (a
// NetworkBudget's interruption check), and it attaches the thread for a moment, runs the pending
// handlers and detaches again, keeping what a handler raised (KeyboardInterrupt). Nothing else of
// Python runs while the thread is released. When the scope ends, the thread is attached again and
// the kept exception becomes the pending one: the caller then raises it (raise_if_interrupted).
#pragma once

#include <Python.h>

#include "bindings/python/boundary.h"

namespace lumivore::bindings {

class InterruptibleRelease {
 public:
  InterruptibleRelease() noexcept : state_(PyEval_SaveThread()) {}
  ~InterruptibleRelease() {
    PyEval_RestoreThread(state_);
    if (raised_ != nullptr) PyErr_SetRaisedException(raised_);
  }
  InterruptibleRelease(const InterruptibleRelease&) = delete;
  InterruptibleRelease& operator=(const InterruptibleRelease&) = delete;

  // Runs the signal handlers (on the main thread; elsewhere there are none); true once one raised.
  bool interrupted() noexcept {
    if (raised_ != nullptr) return true;
    PyEval_RestoreThread(state_);
    if (PyErr_CheckSignals() < 0) raised_ = PyErr_GetRaisedException();
    state_ = PyEval_SaveThread();
    return raised_ != nullptr;
  }

 private:
  PyThreadState* state_;
  PyObject* raised_ = nullptr;
};

// After an InterruptibleRelease scope: throws PythonErrorSet when a signal handler raised in it.
inline void raise_if_interrupted() {
  if (PyErr_Occurred() != nullptr) throw PythonErrorSet{};
}

}  // namespace lumivore::bindings

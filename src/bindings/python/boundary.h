// The entry boundary: every entry from Python runs its implementation inside `guarded`, which turns
// every way out of the C++ code into what the interpreter expects. No C++ exception crosses into
// CPython.
//   PythonErrorSet  -> the exception already set stays set; the slot's failure value is returned
//   InternalStop    -> its text and source place go to stderr; the internal-failure exception is raised
//   std::bad_alloc, std::length_error (a size past what a container can hold) -> MemoryError
//
// The interpreter's end. Once it is finalizing, an entry returns at once (None; 0 for a status slot)
// without touching Python or any map: module teardown can run finalisers that reach a tracked client,
// and the state they would record into may be half gone. Daemon threads are the other hazard: the
// finalizing thread frees their thread states and frames (and with them what those frames kept
// alive), and on 3.13 a daemon thread that re-attaches afterwards is ended by the interpreter with
// pthread_exit, a forced unwind through whatever C++ frames it is in. So:
//   - a thread detached inside this module never re-attaches once finalization has begun; it parks
//     for good (park_thread) and the process exit ends it (reattach);
//   - a forced unwind that starts anyway (the interpreter began finalizing between the check and the
//     re-attach, or Python code called from here re-attached) parks the thread where it is caught:
//     in reattach, or at the latest here at the boundary, which is noexcept and must not let it pass
//     (std::terminate) or swallow it (glibc aborts);
//   - references dropped on the way out of such a thread are left alone (PyRef only releases while
//     the thread is attached).
#pragma once

#include "bindings/python/python_ref.h"
#include "core/internal_stop.h"

#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace lumivore::bindings {

// The module's one exception type, derived directly from BaseException (not Exception), so that a
// test's `except Exception` never swallows a broken invariant. Created on first use.
PyObject* internal_failure_type();

// Reports `stop` on stderr and raises the internal-failure exception with its text.
void raise_internal_failure(const InternalStop& stop) noexcept;

// Raises `type` with `message` (UTF-8) and throws PythonErrorSet.
[[noreturn]] void raise(PyObject* type, std::string_view message);

// Re-attaches the calling thread (PyEval_RestoreThread), or parks it when the interpreter is
// finalizing (see above).
void reattach(PyThreadState* state) noexcept;

template <typename Result, typename Function>
Result guarded(Result failure, Function&& function) noexcept {
  if (Py_IsFinalizing()) {
    if constexpr (std::is_same_v<Result, PyObject*>) {
      return Py_NewRef(Py_None);
    } else {
      return Result{};
    }
  }
  try {
    return function();
  } catch (const PythonErrorSet&) {
  } catch (const InternalStop& stop) {
    raise_internal_failure(stop);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_failure(InternalStop(e.what()));
  } catch (...) {
    if (caught_forced_unwind()) park_thread();
    raise_internal_failure(InternalStop("unknown internal failure"));
  }
  return failure;
}

}  // namespace lumivore::bindings

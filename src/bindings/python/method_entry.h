// Entry points of Python methods: every call runs inside the boundary (boundary.h), binds its
// arguments, checks `self` and takes the object's borrow for the whole call.
#pragma once

#include "bindings/python/instance.h"
#include "bindings/python/python_arguments.h"

namespace lumivore::bindings {

// A METH_FASTCALL | METH_KEYWORDS entry around `Impl(self, values)`, where `values` holds one
// borrowed argument (or nullptr) per parameter of `kSignature`.
template <const Signature& kSignature, PyRef (*Impl)(PyObject*, PyObject**)>
PyObject* fast_call_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_fast_call(kSignature, args, nargsf, kwnames, values);
    return Impl(self, values).release();
  });
}

// A METH_NOARGS entry around `Impl(self)`.
template <PyRef (*Impl)(PyObject*)>
PyObject* no_args_entry(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] { return Impl(self).release(); });
}

// An entry point of any of the above shapes as the PyCFunction that a PyMethodDef holds (the flags
// beside it tell CPython the real signature).
template <typename F>
PyCFunction as_method(F* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The instance behind `self` after the type check against `type`.
template <typename Fields>
Instance<Fields>& checked_self(PyObject* self, LazyType& type) {
  check_instance(self, type);
  return *Instance<Fields>::from(self);
}

// Detaches the calling thread from the interpreter for a scope of native work that touches no
// Python object; re-attaches on every way out, unless the interpreter has begun finalizing meanwhile
// (the thread then parks for good, boundary.h). Whatever the native work reads must be kept alive by
// references taken before: finalization frees what the frames of daemon threads held.
class ReleasedInterpreter {
 public:
  ReleasedInterpreter() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleasedInterpreter() { reattach(state_); }
  ReleasedInterpreter(const ReleasedInterpreter&) = delete;
  ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

 private:
  PyThreadState* state_;
};

// How long a wait for a borrow sleeps at most before it looks at signals: Ctrl-C on a thread that
// waits for a map reaches it within about this long.
inline constexpr int kSignalCheckMs = 50;

// The sleep of a borrow that other threads hold or wait for (borrow_word.h), for a thread attached to
// the interpreter: detached while it sleeps, so that neither the holder nor a stop-the-world pause
// waits for this thread, and the critical sections it holds are released meanwhile. Every
// kSignalCheckMs it re-attaches and runs the signal handlers; an exception they raise
// (KeyboardInterrupt) gives up the wait and propagates.
inline void detached_sleep(const WakeFlag& flag, std::uint32_t observed) {
  {
    ReleasedInterpreter released;
    sleep_on_flag(flag, observed, kSignalCheckMs);
  }
  if (PyErr_CheckSignals() < 0) throw PythonErrorSet{};
}

// Raises RuntimeError for a refused borrow: `text`, or why a word left behind by a fork is refused.
[[noreturn]] inline void refuse_borrow(const Borrow& borrow, const char* text) {
  raise(PyExc_RuntimeError, borrow.refused_after_fork() ? kForkedMidCall : text);
}

// Borrows for the duration of a scope, waiting for other threads and refusing re-entry with
// RuntimeError.
class SharedCall {
 public:
  explicit SharedCall(BorrowWord& word) : borrow_(word, Borrow::Mode::shared, detached_sleep) {
    if (!borrow_.held()) refuse_borrow(borrow_, kAlreadyMutablyBorrowed);
  }

 private:
  Borrow borrow_;
};

class ExclusiveCall {
 public:
  explicit ExclusiveCall(BorrowWord& word) : borrow_(word, Borrow::Mode::exclusive, detached_sleep) {
    if (!borrow_.held()) refuse_borrow(borrow_, kAlreadyBorrowed);
  }

 private:
  Borrow borrow_;
};

// Marks the scope of a call that holds `word` for itself without taking it from other threads
// (CoverageMap.record while it reads Python objects): this thread's calls on the object are refused
// as with ExclusiveCall, other threads go on.
class ExclusiveMark {
 public:
  explicit ExclusiveMark(BorrowWord& word) : borrow_(word, Borrow::Mark{}) {
    if (!borrow_.held()) raise(PyExc_RuntimeError, kAlreadyBorrowed);
  }

 private:
  Borrow borrow_;
};

// Runs `read` (the reading of a call's arguments, which may run Python code) under ExclusiveMark:
// this thread's calls on the object are refused, other threads are not held up; returns its result.
template <typename Read>
auto read_marked(BorrowWord& word, Read&& read) {
  ExclusiveMark mark(word);
  return read();
}

}  // namespace lumivore::bindings

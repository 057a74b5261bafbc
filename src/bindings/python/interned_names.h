// Names looked up on Python objects, interned once on first use and kept for the life of the process.
//
// Every hook call reads a dozen attributes; looking them up by C string would build a new str each
// time. A layer keeps the names it reads in a struct of its own (PyObject* fields), made by a function
// that interns each with intern_name: the lower layers' in python_names.h, each client library's in
// its integration. The first thread that asks makes them under a PyMutex (which detaches a waiting
// thread from the interpreter); every later ask is one atomic load.
#pragma once

#include "bindings/python/python_ref.h"

#include <atomic>

namespace lumivore::bindings {

// `text` interned. Throws PythonErrorSet when the interpreter cannot make it (out of memory).
inline PyObject* intern_name(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) throw PythonErrorSet{};
  return name;
}

template <typename Names>
class InternedNames {
 public:
  // `make` returns a new Names made with intern_name, never freed: the names live as long as the
  // process. A static, constant-initialised: `InternedNames<Names> names([] { return new Names{...}; });`
  // then `names().field`.
  constexpr explicit InternedNames(const Names* (*make)()) noexcept : make_(make) {}

  // The names (borrowed references valid for the life of the process). Throws PythonErrorSet when
  // the interpreter cannot make them (out of memory).
  const Names& operator()() {
    const Names* names = made_.load(std::memory_order_acquire);
    return names != nullptr ? *names : make_once();
  }

 private:
  const Names& make_once() {
    PyMutex_Lock(&making_);
    const Names* names = made_.load(std::memory_order_acquire);
    if (names == nullptr) {
      try {
        names = make_();
      } catch (...) {
        PyMutex_Unlock(&making_);
        throw;
      }
      made_.store(names, std::memory_order_release);
    }
    PyMutex_Unlock(&making_);
    return *names;
  }

  const Names* (*make_)();
  std::atomic<const Names*> made_{nullptr};
  PyMutex making_{};
};

}  // namespace lumivore::bindings

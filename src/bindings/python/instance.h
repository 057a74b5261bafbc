// The layout shared by every Python-visible class: the interpreter header, the class's fields, and the
// borrow word last. Instances are made only through `make_instance` and freed by `destroy_instance`
// (the class's deallocation slot).
//
// A class whose fields hold Python references takes part in the cycle collector (Py_TPFLAGS_HAVE_GC,
// with traverse_instance and clear_instance as its slots): a tracked test client holds wrappers that
// hold the client's own bound methods, and without the collector such a cycle, the client's
// application and everything it reaches would live until the process ends. Its Fields then offer
// `for_each_reference(f)`, calling f(PyRef&) on every reference field.
#pragma once

#include "bindings/python/borrow_word.h"
#include "bindings/python/lazy_type.h"

#include <new>
#include <utility>

namespace lumivore::bindings {

template <typename Fields>
struct Instance {
  PyObject_HEAD Fields fields;
  BorrowWord borrow;

  static Instance* from(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }
  PyObject* object() noexcept { return reinterpret_cast<PyObject*>(this); }
};

// A new instance of `type` with `fields` moved in and a free borrow word. On an allocation failure the
// fields are released (they go out of scope) and PythonErrorSet is thrown.
template <typename Fields>
PyRef make_instance(LazyType& type, Fields&& fields) {
  PyTypeObject* cls = type.get();
  PyObject* object = cls->tp_alloc(cls, 0);
  if (object == nullptr) throw PythonErrorSet{};
  auto* instance = Instance<std::decay_t<Fields>>::from(object);
  new (&instance->fields) std::decay_t<Fields>(std::forward<Fields>(fields));
  new (&instance->borrow) BorrowWord();
  return PyRef::steal(object);
}

// Deallocation slot: releases the fields, frees the object through its type, drops the type reference
// that every instance of a heap type holds. A collected object leaves the collector's list first, so
// the collector never visits half-released fields.
template <typename Fields>
void destroy_instance(PyObject* object) noexcept {
  auto* instance = Instance<Fields>::from(object);
  PyTypeObject* type = Py_TYPE(object);
  if (PyType_IS_GC(type)) PyObject_GC_UnTrack(object);
  instance->fields.~Fields();
  instance->borrow.~BorrowWord();
  type->tp_free(object);
  Py_DECREF(type);
}

// Traverse slot: the class object (every instance of a heap type refers to it) and each reference
// field. The allocator hands out zeroed memory, so an instance visited before its fields were moved in
// shows empty references.
template <typename Fields>
int traverse_instance(PyObject* object, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(object));
  int status = 0;
  Instance<Fields>::from(object)->fields.for_each_reference([&](PyRef& ref) {
    if (status == 0 && ref) status = visit(ref.get(), arg);
  });
  return status;
}

// Clear slot: drops every reference field, which breaks any cycle through the instance. Code that
// can still reach a cleared instance (a finaliser of the same garbage) finds empty fields; the entry
// points refuse those with ReferenceError (live_reference).
template <typename Fields>
int clear_instance(PyObject* object) {
  Instance<Fields>::from(object)->fields.for_each_reference([](PyRef& ref) { ref.reset(); });
  return 0;
}

}  // namespace lumivore::bindings

// The layout shared by every Python-visible class: the interpreter header, the class's fields, and the
// borrow word last. Instances are made only through `make_instance` and freed by `destroy_instance`
// (the class's deallocation slot), never through the cycle collector.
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
// that every instance of a heap type holds.
template <typename Fields>
void destroy_instance(PyObject* object) noexcept {
  auto* instance = Instance<Fields>::from(object);
  PyTypeObject* type = Py_TYPE(object);
  instance->fields.~Fields();
  instance->borrow.~BorrowWord();
  type->tp_free(object);
  Py_DECREF(type);
}

}  // namespace lumivore::bindings

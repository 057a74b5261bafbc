/*
 * Keeps a copy of a streamed body as its chunks pass, up to kMaxKeptBody, and gives it only once
 * the stream has reached its end. It also implements StreamStep, the awaitable for one
 * asynchronous step of a recorder's stream. A StreamStep resumes the iterator of the wrapped
 * stream's awaitable and hands each suspension back to its awaiter. It reports to its owner
 * through AsyncStepEvents: running(true) before each resume, running(false) at a suspension, and
 * ended once, with a chunk, the end, a failure or the finish of a close.
 */
#include "bindings/integrations/shared/streamed_body.h"

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

namespace lumivore::bindings {

void StreamedBody::expect(std::size_t size) {
  // A large Content-Length reserves nothing up front: for example, a 100 MiB length is past the 64
  // MiB cap, and append would drop such a body anyway.
  if (keeping_ && size <= kMaxKeptBody) bytes_.reserve(size);
}

void StreamedBody::append(PyObject* chunk) {
  if (!keeping_) return;
  Py_buffer view;
  Py_ssize_t size = 0;
  const char* utf8 = nullptr;
  // Three kinds are copied: bytes as they are, str as its UTF-8 encoding, and any object that
  // exposes a simple buffer, whose view is released right after the copy.
  if (PyBytes_Check(chunk)) {
    bytes_.append(PyBytes_AS_STRING(chunk), static_cast<std::size_t>(PyBytes_GET_SIZE(chunk)));
  } else if (PyUnicode_Check(chunk) && (utf8 = PyUnicode_AsUTF8AndSize(chunk, &size)) != nullptr) {
    bytes_.append(utf8, static_cast<std::size_t>(size));  // a WSGI view's text, which werkzeug sends as UTF-8
  } else if (PyObject_CheckBuffer(chunk) && PyObject_GetBuffer(chunk, &view, PyBUF_SIMPLE) == 0) {
    bytes_.append(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
  } else {
    // A failed UTF-8 conversion or buffer request leaves an error set. It is discarded so that
    // failing to keep a copy never becomes the reader's exception.
    if (PyErr_Occurred()) discard_python_error();
    bytes_.clear();  // a chunk of another kind: no body the recorder could give
    keeping_ = false;
    return;
  }
  // The cap is checked after appending, so the buffer can briefly hold one chunk past it. Swapping
  // with an empty string frees the memory, which clear() would keep.
  if (bytes_.size() > kMaxKeptBody) {
    keeping_ = false;
    std::string().swap(bytes_);
  }
}

void StreamedBody::take(ChunkStep step, PyObject* value) {
  if (step == ChunkStep::chunk) append(value);
  if (step == ChunkStep::end) mark_complete();
}

Body StreamedBody::take_whole() {
  // A body dropped at the cap, or a stream that failed or was closed before its end, gives none.
  // Clearing keeping_ makes a second call give none and stops later appends into the moved-from
  // buffer.
  if (!keeping_ || !complete_) return std::nullopt;
  keeping_ = false;
  return std::move(bytes_);
}

bool keeps_response_body(PyObject* coverage, const openapi::Interaction& request) {
  CoverageMapObject& map = *CoverageMapObject::from(coverage);
  Borrow borrow(map.borrow, Borrow::Mode::shared, detached_sleep);
  // When this thread already holds the map, the borrow is not taken, and the body is kept rather
  // than lost.
  if (!borrow.held()) return true;
  return map.fields.coverage.routes_to_response_model(request);
}

}  // namespace lumivore::bindings

namespace lumivore::bindings {
namespace {

extern LazyType step_class;

// closing marks the step of an aclose, whose normal finish reports closed instead of a chunk.
// finished is set once the step has reported its end or has been closed.
struct StepFields {
  PyRef coverage;  // the recorder's map, for the liveness check
  PyRef owner;     // the recorder
  PyRef iterator;  // drives the awaitable of the wrapped stream
  const AsyncStepEvents* events = nullptr;
  bool closing = false;
  bool finished = false;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(owner);
    f(iterator);
  }
};
using StepObject = Instance<StepFields>;

// A step of the wrapped stream that raised: the owner hears the end (StopAsyncIteration, unless closing)
// or the failure; the exception stays set.
void step_failed(StepFields& fields, PyObject* owner) {
  fields.finished = true;
  // Only a StopAsyncIteration outside a close counts as the stream's end. During a close it is
  // reported as a failure.
  const bool ended = !fields.closing && PyErr_ExceptionMatches(PyExc_StopAsyncIteration);
  // The exception is taken out before the owner runs its own code, which could clear or replace
  // it, and is set back afterwards.
  PyRef failure = PyRef::steal(PyErr_GetRaisedException());
  fields.events->ended(owner, ended ? ChunkStep::end : ChunkStep::failed, nullptr);
  PyErr_SetRaisedException(failure.release());
}

// One step: a suspension is passed on; the end tells the owner what the step gave. The step ends as a
// coroutine's does, with StopIteration or the stream's exception set and an empty reference returned,
// without a throw: a stream's every chunk and its end take one.
PyRef step(StepObject& awaitable, PyObject* value, bool throw_it) {
  StepFields& fields = awaitable.fields;
  if (fields.finished) step_after_end();
  PyObject* owner = fields.owner.get();
  // This is told before every resume: the first one and each one after a suspension.
  fields.events->running(owner, true);
  PyRef returned;
  PyRef yielded;
  bool stepped = false;
  try {
    stepped = try_delegate_step(fields.iterator.get(), value, throw_it, yielded, returned);
  } catch (const PythonErrorSet&) {
    step_failed(fields, owner);
    throw;
  } catch (...) {
    fields.finished = true;
    throw;
  }
  if (!stepped) {
    step_failed(fields, owner);
    return PyRef();
  }
  if (yielded) {
    fields.events->running(owner, false);
    return yielded;
  }
  fields.finished = true;
  // When the iterator returns, the returned value is the chunk for __anext__, or the result of
  // aclose, which the owner hears as closed.
  fields.events->ended(owner, fields.closing ? ChunkStep::closed : ChunkStep::chunk, returned.get());
  // As a coroutine's return, the value reaches the awaiter inside StopIteration, with an empty
  // reference returned.
  return PyRef::steal(set_stop_iteration(returned.get()));
}

template <typename Body>
PyObject* step_entry(PyObject* self, Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    StepObject& awaitable = *StepObject::from(self);
    // The step object stays held for the whole call, including the run of the wrapped stream. The
    // owner is held only inside each event call.
    ExclusiveCall call(awaitable.borrow);
    require_live(awaitable.fields);
    return body(awaitable);
  });
}

PyObject* step_next(PyObject* self) {
  return step_entry(self, [&](StepObject& awaitable) { return step(awaitable, Py_None, false).release(); });
}
PyObject* step_send(PyObject* self, PyObject* value) {
  return step_entry(self, [&](StepObject& awaitable) { return step(awaitable, value, false).release(); });
}
PyObject* step_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  return step_entry(self, [&](StepObject& awaitable) {
    PyRef exc = thrown_exception(args, nargs);
    return step(awaitable, exc.get(), true).release();
  });
}
PyObject* step_close(PyObject* self, PyObject*) {
  return step_entry(self, [&](StepObject& awaitable) {
    // Closing an unfinished step closes the inner iterator without sending any event. An iterator
    // that has no close() is accepted through the AttributeError check.
    if (!awaitable.fields.finished) {
      awaitable.fields.finished = true;
      PyRef done = PyRef::steal(PyObject_CallMethodNoArgs(awaitable.fields.iterator.get(), names().close));
      if (!done && !PyErr_ExceptionMatches(PyExc_AttributeError)) python_call_failed();
      PyErr_Clear();
    }
    return Py_NewRef(Py_None);
  });
}

// Both __await__ and __iter__ give the step itself, so awaiting it drives it through tp_iternext,
// send and throw.
PyObject* step_await(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return Py_NewRef(self); });
}

PyMethodDef step_methods[] = {
    {"send", &step_send, METH_O,
     "send($self, value)\n--\n\nSend value into the wrapped stream's step, as coroutine.send()."},
    {"throw", as_method(&step_throw), METH_FASTCALL,
     "throw($self, typ, val=None, tb=None, /)\n--\n\n"
     "Throw an exception into the wrapped stream's step, as coroutine.throw()."},
    {"close", &step_close, METH_NOARGS,
     "close($self)\n--\n\nClose the wrapped stream's step, as coroutine.close(); nothing is recorded."},
    {nullptr, nullptr, 0, nullptr},
};

IntegrationClassSpec<StepFields> step_spec("builtins.StreamStep", "A step of a recorded asynchronous stream.",
                                           Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                           {{Py_am_await, reinterpret_cast<void*>(&step_await)},
                                            {Py_tp_iter, reinterpret_cast<void*>(&step_await)},
                                            {Py_tp_iternext, reinterpret_cast<void*>(&step_next)},
                                            {Py_tp_methods, step_methods}});

LazyType step_class(&step_spec.spec, "StreamStep");

}  // namespace

PyRef make_async_step(PyObject* owner, PyObject* coverage, PyObject* awaitable, bool closing,
                      const AsyncStepEvents& events) {
  // The awaitable becomes its iterator once, here, so every step resumes the same iterator. The
  // events are stored by pointer.
  PyRef iterator = awaitable_iterator(awaitable);
  return make_instance(step_class, StepFields{PyRef::borrow(coverage), PyRef::borrow(owner), std::move(iterator),
                                              &events, closing, false});
}

}  // namespace lumivore::bindings

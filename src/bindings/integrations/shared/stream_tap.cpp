#include "bindings/integrations/shared/stream_tap.h"

#include "bindings/integrations/shared/library_readers.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/coverage_map/python_readers.h"
#include "bindings/integrations/shared/streamed_body.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

#include <optional>

namespace lumivore::bindings {
namespace {

extern LazyType tap_class;
extern LazyType async_tap_class;

// The flags that tell a streamed response of either test client.
struct StreamFlagNames {
  PyObject* is_streamed;
  PyObject* streaming;
  PyObject* is_async;
};

InternedNames<StreamFlagNames> flag_names([]() -> const StreamFlagNames* {
  return new StreamFlagNames{intern_name("is_streamed"), intern_name("streaming"), intern_name("is_async")};
});

struct TapFields {
  PyRef coverage;
  PyRef response;  // none for a body tap
  PyRef iterable;  // what the response held before the tap, or the request body
  PyRef iterator;  // iter(iterable) or aiter(iterable), once iteration began
  StreamedBody body;
  // The request side of a response's exchange, taken by the recording; none for a body tap, which
  // records nothing itself.
  std::optional<openapi::Interaction> pending;
  float elapsed = 0.0f;
  // A step of the iterator is running, and the response was closed meanwhile: Django's test client
  // closes a stream from inside its last step, and that step is what tells whether it ended.
  bool advancing = false;
  bool closed = false;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(response);
    f(iterable);
    f(iterator);
  }
};
using TapObject = Instance<TapFields>;

// Records the exchange the first time the stream ends or closes; later calls record nothing.
void record_once(TapObject& tap) {
  TapFields& fields = tap.fields;
  record_pending_once(
      fields.coverage.get(), fields.pending, fields.response.get(), [&] { return fields.elapsed; },
      [&] { return fields.body.take_whole(); });
}

// The tap is held only to read and change its fields, never while the view's iterator runs: a
// generator that closes its response on the way (Django's test client closes a consumed stream)
// reaches the tap's close() from inside the step.
PyObject* tap_iter(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return Py_NewRef(self); });
}

PyObject* tap_next(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    TapObject& tap = *TapObject::from(self);
    return next_chunk(
        tap,
        [](TapFields& fields) {
          if (!fields.iterator) fields.iterator = python_result(PyObject_GetIter(fields.iterable.get()));
          fields.advancing = true;
          return PyRef::borrow(fields.iterator.get());
        },
        [&](TapFields& fields, ChunkStep step) {
          fields.advancing = false;
          require_live(fields);
          if (step == ChunkStep::end || fields.closed) record_once(tap);
        });
  });
}

// close(): closes the iterable when it has a close() (a generator; an asynchronous one has none), then
// records without a body, unless a step is running, which then decides.
PyObject* tap_close(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    TapObject& tap = *TapObject::from(self);
    PyRef iterable;
    {
      ExclusiveCall call(tap.borrow);
      require_live(tap.fields);
      iterable = PyRef::borrow(tap.fields.iterable.get());
    }
    PyRef close = PyRef::steal(PyObject_GetAttr(iterable.get(), names().close));
    if (close) {
      python_result(PyObject_CallNoArgs(close.get()));
    } else if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
    } else {
      python_call_failed();
    }
    ExclusiveCall call(tap.borrow);
    require_live(tap.fields);
    tap.fields.closed = true;
    if (!tap.fields.advancing) record_once(tap);
    return Py_NewRef(Py_None);
  });
}

// ---- the asynchronous tap: __aiter__, and __anext__ as an awaitable step (streamed_body.h)

void step_running(PyObject* self, bool running) {
  TapObject& tap = *TapObject::from(self);
  ExclusiveCall call(tap.borrow);
  tap.fields.advancing = running;
}

void step_ended(PyObject* self, ChunkStep step, PyObject* value) {
  TapObject& tap = *TapObject::from(self);
  ExclusiveCall call(tap.borrow);
  TapFields& fields = tap.fields;
  fields.advancing = false;
  require_live(fields);
  fields.body.take(step, value);
  if (step == ChunkStep::end || fields.closed) record_once(tap);
}

constexpr AsyncStepEvents kStepEvents{&step_running, &step_ended};

PyObject* tap_aiter(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return Py_NewRef(self); });
}

PyObject* tap_anext(PyObject* self) { return next_async_step(self, &TapFields::iterable, kStepEvents); }

PyMethodDef tap_methods[] = {
    {"close", &tap_close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Two classes, as a reader tells a synchronous stream from an asynchronous one by what it offers.
IntegrationClassSpec<TapFields> tap_spec("builtins.StreamTap", "A stream passed on, and kept as far as it is read.",
                                         Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                         {{Py_tp_iter, reinterpret_cast<void*>(&tap_iter)},
                                          {Py_tp_iternext, reinterpret_cast<void*>(&tap_next)},
                                          {Py_tp_methods, tap_methods}});

LazyType tap_class(&tap_spec.spec, "StreamTap");

IntegrationClassSpec<TapFields> async_tap_spec("builtins.AsyncStreamTap",
                                               "An asynchronous stream passed on, and kept as far as it is read.",
                                               Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                               {{Py_am_aiter, reinterpret_cast<void*>(&tap_aiter)},
                                                {Py_am_anext, reinterpret_cast<void*>(&tap_anext)},
                                                {Py_tp_methods, tap_methods}});

LazyType async_tap_class(&async_tap_spec.spec, "AsyncStreamTap");

// The truth of `response.<name>`; false when there is no such attribute.
bool flag(PyObject* response, PyObject* name) {
  // Asked without raising: a Django response has no `is_streamed`, a werkzeug one no `streaming`.
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(response, name, &found) < 0) python_call_failed();
  PyRef value = PyRef::steal(found);
  if (!value) return false;
  const int truth = PyObject_IsTrue(value.get());
  if (truth < 0) python_call_failed();
  return truth == 1;
}

// Whether werkzeug sent the response whole: with a Content-Length, which it gives every body made in
// memory, or with a status that has no body (1xx, 204, 304), for which it gives none.
bool sent_whole(PyObject* response, StatusReader status) {
  const std::uint16_t code = status != nullptr ? status(response) : status_code_value(read_status_code(response).get());
  if ((code >= 100 && code < 200) || code == 204 || code == 304) return true;
  PyRef headers = get_attribute(response, names().headers);
  PyRef length = werkzeug_header_get(headers.get(), "content-length");
  if (!length) length = PyRef::steal(PyObject_CallMethod(headers.get(), "get", "s", "Content-Length"));
  if (!length) python_call_failed();
  return length.get() != Py_None;
}

}  // namespace

bool record_test_client_stream(PyObject* coverage, PyObject* response, openapi::Interaction& interaction, float elapsed,
                               StreamedFlag streamed, StatusReader status) {
  // werkzeug keeps the body iterator in `response`, Django its stream behind `streaming_content`.
  const char* attribute = nullptr;
  bool async = false;
  const std::optional<StreamedAnswer> answer = streamed != nullptr ? streamed(response) : std::nullopt;
  if (answer ? *answer != StreamedAnswer::not_streamed : flag(response, flag_names().is_streamed)) {
    // werkzeug's test client hands every response over as an iterator, so `is_streamed` holds for
    // all of them; the application made the body in memory when it sent its length (a view's dict,
    // str or bytes, send_file) or a status that has no body, and that response is read at once.
    if (answer == StreamedAnswer::sent_whole || sent_whole(response, status)) return false;
    attribute = "response";
  } else if (flag(response, flag_names().streaming)) {
    // Django takes the tap as its new stream, and tells from the tap's kind whether it is asynchronous.
    attribute = "streaming_content";
    async = flag(response, flag_names().is_async);
  } else {
    return false;
  }
  PyRef iterable = python_result(PyObject_GetAttrString(response, attribute));
  StreamedBody body(keeps_response_body(coverage, interaction));
  PyRef tap = make_instance(async ? async_tap_class : tap_class,
                            TapFields{PyRef::borrow(coverage), PyRef::borrow(response), std::move(iterable), PyRef(),
                                      std::move(body), std::move(interaction), elapsed});
  if (PyObject_SetAttrString(response, attribute, tap.get()) < 0) python_call_failed();
  return true;
}

PyRef make_body_tap(PyObject* coverage, PyObject* iterable, bool async) {
  return make_instance(
      async ? async_tap_class : tap_class,
      TapFields{PyRef::borrow(coverage), PyRef(), PyRef::borrow(iterable), PyRef(), StreamedBody(true), std::nullopt});
}

bool is_body_tap(PyObject* object) {
  return (Py_TYPE(object) == tap_class.get() || Py_TYPE(object) == async_tap_class.get()) &&
         !TapObject::from(object)->fields.response;
}

PyRef tapped_iterable(PyObject* tap) {
  TapObject& object = *TapObject::from(tap);
  SharedCall call(object.borrow);
  require_live(object.fields);
  return PyRef::borrow(object.fields.iterable.get());
}

Body take_tapped_body(PyObject* tap) {
  TapObject& object = *TapObject::from(tap);
  ExclusiveCall call(object.borrow);
  require_live(object.fields);
  return object.fields.body.take_whole();
}

}  // namespace lumivore::bindings

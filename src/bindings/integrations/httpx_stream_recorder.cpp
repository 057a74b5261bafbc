#include "bindings/integrations/httpx_stream_recorder.h"

#include "bindings/integrations/shared/exchange_readers.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/library_readers.h"
#include "bindings/integrations/shared/streamed_body.h"
#include "bindings/python/python_calls.h"
#include "bindings/integrations/httpx_names.h"
#include "bindings/python/python_names.h"

#include <optional>

namespace lumivore::bindings {
namespace {

extern LazyType recorder_class;

// A body with a Content-Encoding is decoded in slices of this many bytes, each through one step of the
// client's own decoder, so that one step inflates a bounded amount (zlib at most some 1000 to 1) and a
// body that inflates past kMaxKeptBody is dropped after that much work, not all of it. Each layer of a
// stacked encoding is sliced again: one step over a whole inner layer could inflate it a million-fold.
constexpr Py_ssize_t kDecodeSlice = 4096;

struct RecorderFields {
  PyRef coverage;
  PyRef response;
  PyRef inner;     // the stream the client's bound stream wrapped
  PyRef iterator;  // the inner stream's (async) iterator, once iteration began
  StreamedBody body;
  std::optional<openapi::Interaction> pending;  // the request side; taken by the recording

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(response);
    f(inner);
    f(iterator);
  }
};
using RecorderObject = Instance<RecorderFields>;

// The response's Content-Length, when it reads as a number of bytes.
std::optional<std::size_t> content_length(PyObject* response) {
  PyRef headers = get_attribute(response, names().headers);
  PyRef length = PyRef::steal(PyObject_CallMethod(headers.get(), "get", "s", "content-length"));
  if (!length) python_call_failed();
  if (!PyUnicode_Check(length.get())) return std::nullopt;
  PyRef number = PyRef::steal(PyLong_FromUnicodeObject(length.get(), 10));
  const std::size_t size = number ? PyLong_AsSize_t(number.get()) : static_cast<std::size_t>(-1);
  if (PyErr_Occurred()) {
    discard_python_error();
    return std::nullopt;
  }
  return size;
}

// Whether the response names a Content-Encoding other than identity.
bool encoded(PyObject* headers) {
  PyRef encoding = PyRef::steal(PyObject_CallMethod(headers, "get", "s", "content-encoding"));
  if (!encoding) python_call_failed();
  return !(encoding.get() == Py_None ||
           (PyUnicode_Check(encoding.get()) && (PyUnicode_GetLength(encoding.get()) == 0 ||
                                                PyUnicode_CompareWithASCIIString(encoding.get(), "identity") == 0)));
}

// The result of a call whose ordinary failure is swallowed (discard_python_error): empty then.
PyRef swallowed(PyObject* result) {
  if (result == nullptr) discard_python_error();
  return PyRef::steal(result);
}

// `chunks` (a list of bytes-like objects) cut into slices of at most kDecodeSlice bytes, without copies.
PyRef sliced(PyObject* chunks) {
  PyRef slices = PyRef::steal_checked(PyList_New(0));
  const Py_ssize_t count = PyList_GET_SIZE(chunks);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyRef view = PyRef::steal_checked(PyMemoryView_FromObject(PyList_GET_ITEM(chunks, i)));
    const Py_ssize_t size = PyObject_Length(view.get());
    if (size < 0) python_call_failed();
    for (Py_ssize_t start = 0; start < size; start += kDecodeSlice) {
      PyRef slice = python_result(PySequence_GetSlice(view.get(), start, start + kDecodeSlice));
      check_status(PyList_Append(slices.get(), slice.get()));
    }
  }
  return slices;
}

// One layer of a body: `chunks` decoded by a response of the class of `response` that names `encoding`
// alone, a step per slice. Calls `take(chunk)` with each decoded chunk; false when the layer does not
// decode (the client's own read raised the same error to the test) or when `take` refuses a chunk.
template <typename Take>
bool decode_layer(PyObject* response, PyObject* headers, PyObject* encoding, PyObject* chunks, Take&& take) {
  PyRef layer_headers = swallowed(PyObject_CallMethod(headers, "copy", nullptr));
  PyRef name = PyRef::steal_checked(PyUnicode_FromString("content-encoding"));
  if (!layer_headers || PyObject_SetItem(layer_headers.get(), name.get(), encoding) < 0) {
    discard_python_error();
    return false;
  }
  PyRef content = sliced(chunks);
  PyRef status = get_attribute(response, names().status_code);
  PyRef args = PyRef::steal_checked(PyTuple_Pack(1, status.get()));
  PyRef kwargs =
      PyRef::steal_checked(Py_BuildValue("{sOsO}", "headers", layer_headers.get(), "content", content.get()));
  PyRef copy = PyRef::steal(PyObject_Call(reinterpret_cast<PyObject*>(Py_TYPE(response)), args.get(), kwargs.get()));
  PyRef steps = copy ? PyRef::steal(PyObject_CallMethod(copy.get(), "iter_bytes", nullptr)) : PyRef();
  PyRef iterator = steps ? PyRef::steal(PyObject_GetIter(steps.get())) : PyRef();
  if (!iterator) {
    discard_python_error();
    return false;
  }
  for (;;) {
    PyRef chunk = PyRef::steal(PyIter_Next(iterator.get()));
    if (!chunk) {
      if (!PyErr_Occurred()) return true;
      discard_python_error();
      return false;
    }
    if (!PyBytes_Check(chunk.get()) || !take(chunk.get())) return false;
  }
}

// The body as the client gives it in `content`: the raw bytes, decoded when the response names a
// Content-Encoding. Each of its layers ("gzip, gzip" has two) is decoded on its own, the last named
// first, in slices of kDecodeSlice, so that no layer's output passes kMaxKeptBody: one that would ends
// the decoding. A body that does not decode or passes the cap is none.
Body decoded_body(PyObject* response, Body raw) {
  if (!raw) return raw;
  PyRef headers = get_attribute(response, names().headers);
  if (!encoded(headers.get())) return raw;
  PyRef layers = swallowed(PyObject_CallMethod(headers.get(), "get_list", "sO", "content-encoding", Py_True));
  if (layers) layers = swallowed(PySequence_List(layers.get()));
  if (!layers) return std::nullopt;
  if (PyList_GET_SIZE(layers.get()) == 0) return raw;
  PyRef chunks = PyRef::steal_checked(PyList_New(0));
  {
    PyRef source = PyRef::steal_checked(PyBytes_FromStringAndSize(raw->data(), static_cast<Py_ssize_t>(raw->size())));
    raw.reset();
    check_status(PyList_Append(chunks.get(), source.get()));
  }
  // The inner layers' outputs stay as chunks for the next layer to slice; the last one's go to the body.
  std::string body;
  for (Py_ssize_t i = PyList_GET_SIZE(layers.get()); i-- > 0;) {
    PyObject* layer = PyList_GET_ITEM(layers.get(), i);
    std::size_t size = 0;
    PyRef decoded = PyRef::steal_checked(PyList_New(0));
    const bool whole = decode_layer(response, headers.get(), layer, chunks.get(), [&](PyObject* chunk) {
      size += static_cast<std::size_t>(PyBytes_GET_SIZE(chunk));
      if (size > kMaxKeptBody) return false;
      if (i > 0) {
        check_status(PyList_Append(decoded.get(), chunk));
      } else {
        body.append(PyBytes_AS_STRING(chunk), static_cast<std::size_t>(PyBytes_GET_SIZE(chunk)));
      }
      return true;
    });
    if (!whole) return std::nullopt;
    chunks = std::move(decoded);
  }
  return body;
}

// Records the exchange once the stream has closed; later closes record nothing.
void record_closed(RecorderObject& recorder) {
  RecorderFields& fields = recorder.fields;
  PyObject* response = fields.response.get();
  record_pending_once(
      fields.coverage.get(), fields.pending, response, [&] { return read_elapsed_seconds(response); },
      [&] { return decoded_body(response, fields.body.take_whole()); }, &read_httpx_headers);
}

template <typename Body>
PyObject* recorder_entry(PyObject* self, Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    RecorderObject& recorder = *RecorderObject::from(self);
    ExclusiveCall call(recorder.borrow);
    require_live(recorder.fields);
    return body(recorder);
  });
}

// ---- the synchronous stream: __iter__, __next__, close()
//
// The recorder is held only to read and change its fields, never while the wrapped stream runs: a
// read that waits for the network must not hold up a close() from another thread, which untracked
// returns at once.

PyRef sync_iterator(RecorderObject& recorder) {
  RecorderFields& fields = recorder.fields;
  if (!fields.iterator) fields.iterator = python_result(PyObject_GetIter(fields.inner.get()));
  return PyRef::borrow(fields.iterator.get());
}

PyObject* recorder_iter(PyObject* self) {
  return recorder_entry(self, [&](RecorderObject& recorder) {
    sync_iterator(recorder);
    return Py_NewRef(self);
  });
}

PyObject* recorder_next(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    RecorderObject& recorder = *RecorderObject::from(self);
    // The exchange is recorded when the stream closes, not at its end.
    return next_chunk(
        recorder, [&](RecorderFields&) { return sync_iterator(recorder); }, [](RecorderFields&, ChunkStep) {});
  });
}

PyObject* recorder_close(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    RecorderObject& recorder = *RecorderObject::from(self);
    PyRef inner;
    {
      ExclusiveCall call(recorder.borrow);
      require_live(recorder.fields);
      inner = PyRef::borrow(recorder.fields.inner.get());
    }
    call_method(inner.get(), names().close);
    ExclusiveCall call(recorder.borrow);
    require_live(recorder.fields);
    record_closed(recorder);
    return Py_NewRef(Py_None);
  });
}

// ---- the asynchronous stream: __aiter__, __anext__, aclose(), each step an awaitable (streamed_body.h)

void step_running(PyObject*, bool) {}

void step_ended(PyObject* self, ChunkStep step, PyObject* value) {
  RecorderObject& recorder = *RecorderObject::from(self);
  ExclusiveCall call(recorder.borrow);
  recorder.fields.body.take(step, value);
  if (step == ChunkStep::closed) record_closed(recorder);
}

constexpr AsyncStepEvents kStepEvents{&step_running, &step_ended};

PyObject* recorder_aiter(PyObject* self) {
  return recorder_entry(self, [&](RecorderObject& recorder) {
    RecorderFields& fields = recorder.fields;
    if (!fields.iterator) fields.iterator = python_result(PyObject_GetAIter(fields.inner.get()));
    return Py_NewRef(self);
  });
}

PyObject* recorder_anext(PyObject* self) { return next_async_step(self, &RecorderFields::inner, kStepEvents); }

PyObject* recorder_aclose(PyObject* self, PyObject*) {
  return recorder_entry(self, [&](RecorderObject& recorder) {
    PyRef awaitable = call_method(recorder.fields.inner.get(), httpx_names().aclose);
    return make_async_step(self, recorder.fields.coverage.get(), awaitable.get(), true, kStepEvents).release();
  });
}

PyMethodDef recorder_methods[] = {
    {"close", &recorder_close, METH_NOARGS, "close($self)\n--\n\nClose the wrapped stream, then record the exchange."},
    {"aclose", &recorder_aclose, METH_NOARGS,
     "aclose($self)\n--\n\nAn awaitable that closes the wrapped stream, then records the exchange."},
    {nullptr, nullptr, 0, nullptr},
};

IntegrationClassSpec<RecorderFields> recorder_spec(
    "builtins.ResponseStreamRecorder", "An httpx response stream whose exchange is recorded when it closes.",
    Py_TPFLAGS_DISALLOW_INSTANTIATION,
    {{Py_tp_iter, reinterpret_cast<void*>(&recorder_iter)},
     {Py_tp_iternext, reinterpret_cast<void*>(&recorder_next)},
     {Py_am_aiter, reinterpret_cast<void*>(&recorder_aiter)},
     {Py_am_anext, reinterpret_cast<void*>(&recorder_anext)},
     {Py_tp_methods, recorder_methods}});

LazyType recorder_class(&recorder_spec.spec, "ResponseStreamRecorder");

}  // namespace

bool record_httpx_response_at_close(PyObject* coverage, PyObject* response, openapi::Interaction& interaction,
                                    bool async) {
  PyRef bound = PyRef::steal(PyObject_GetAttr(response, httpx_names().stream));
  PyRef inner = bound ? PyRef::steal(PyObject_GetAttr(bound.get(), httpx_names().inner_stream)) : PyRef();
  if (!inner) {
    discard_python_error();
    return false;
  }
  PyRef closed = get_attribute(response, httpx_names().is_closed);
  if (closed.get() != Py_False) return false;
  // Only a stream of the kind the client drives: iterable for a Client, async-iterable for an
  // AsyncClient.
  PyTypeObject* type = Py_TYPE(inner.get());
  const bool drivable =
      async ? type->tp_as_async != nullptr && type->tp_as_async->am_aiter != nullptr : type->tp_iter != nullptr;
  if (!drivable) return false;
  StreamedBody body(keeps_response_body(coverage, interaction));
  if (auto length = content_length(response)) body.expect(*length);
  PyRef recorder =
      make_instance(recorder_class, RecorderFields{PyRef::borrow(coverage), PyRef::borrow(response), std::move(inner),
                                                   PyRef(), std::move(body), std::move(interaction)});
  if (PyObject_SetAttr(bound.get(), httpx_names().inner_stream, recorder.get()) < 0) python_call_failed();
  return true;
}

}  // namespace lumivore::bindings

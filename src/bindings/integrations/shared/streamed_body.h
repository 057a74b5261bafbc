// The body of a streamed response as a recorder sees it pass on its way to the test.
//
// A recorder never reads a response further than the test does: it copies each chunk the test's own
// iteration takes, once, into one native buffer, and only when the exchange could count a body at all
// (its request routes to an operation with a response body model). Past kMaxKeptBody the buffer is
// dropped and the exchange is recorded without a body, so an endless stream read for a while does not
// grow the process without bound.
#pragma once

#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/coverage_map/python_readers.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace lumivore::bindings {

// The most a recorder keeps of one body, before and after decoding its Content-Encoding.
inline constexpr std::size_t kMaxKeptBody = 64 * 1024 * 1024;

// What one step of a stream read: a chunk, the end, a failure; `closed` ends a close of the stream.
enum class ChunkStep : unsigned char { chunk, end, failed, closed };

class StreamedBody {
 public:
  // `keep` false: nothing is kept, the body is none.
  explicit StreamedBody(bool keep) noexcept : keeping_(keep) {}

  // Room for a body of `size` bytes (a Content-Length), so that the buffer is not copied as it grows;
  // a size past the cap reserves nothing.
  void expect(std::size_t size);
  // Copies `chunk` when it is bytes (or another bytes-like object, or a str as UTF-8) and the body is
  // still kept; a chunk of another kind leaves the body none.
  void append(PyObject* chunk);
  // The stream reached its end: the body is whole.
  void mark_complete() noexcept { complete_ = true; }
  // What one step of the stream gave: a chunk (`value`) is appended, the end marks
  // the body complete, anything else changes nothing.
  void take(ChunkStep step, PyObject* value);
  // Whether chunks are still kept (false past the cap, or after a chunk of another kind).
  bool keeping() const noexcept { return keeping_; }

  // The raw bytes kept, when the stream was read whole within the cap; none otherwise. Leaves the
  // buffer empty.
  Body take_whole();

 private:
  std::string bytes_;
  bool keeping_;
  bool complete_ = false;
};

// Records a streamed exchange once: takes `pending` (its request side), so that a later call records
// nothing. The response part is read as the exchange readers read it: the status from `response`,
// then `elapsed()` and `take_body()` from the recorder, then the headers (by `read_headers`); stamped
// now.
template <typename Elapsed, typename TakeBody>
void record_pending_once(PyObject* coverage, std::optional<openapi::Interaction>& pending, PyObject* response,
                         Elapsed&& elapsed, TakeBody&& take_body,
                         http::Headers (*read_headers)(PyObject*) = &read_headers_attribute) {
  if (!pending) return;
  openapi::Interaction interaction = std::move(*pending);
  pending.reset();
  openapi::InteractionResponse part;
  PyRef status = read_status_code(response);
  part.status_code = status_code_value(status.get());
  part.elapsed = elapsed();
  part.body = take_body();
  part.headers = read_headers(response);
  interaction.response = std::move(part);
  interaction.timestamp = unix_time_now();
  hand_over(coverage, interaction);
}

// One `__next__` of a recorder that wraps a synchronous stream (an instance whose Fields hold the
// StreamedBody `body`): reads a chunk, keeps it and lets the recorder record.
//
// The recorder is held (exclusive borrow) only to read and change its fields, never while the stream
// runs: a read that waits for the network must not hold up a close() from another thread, and the
// stream's own code may close the response it belongs to. So `begin(fields)` gives the iterator under
// the borrow; the chunk is read with the borrow given back; then, under it again, `body` keeps the
// chunk or is marked complete at the end, and `end(fields, step)` does what the recorder does after a
// step (a failed read's exception is raised after it). Returns the chunk, or nullptr with no exception
// set at the end (StopIteration).
template <typename Fields, typename Begin, typename End>
PyObject* next_chunk(Instance<Fields>& recorder, Begin&& begin, End&& end) {
  PyRef iterator;
  {
    ExclusiveCall call(recorder.borrow);
    require_live(recorder.fields);
    iterator = begin(recorder.fields);
  }
  PyRef chunk = PyRef::steal(PyIter_Next(iterator.get()));
  PyRef failure = PyRef::steal(PyErr_GetRaisedException());
  ExclusiveCall call(recorder.borrow);
  const ChunkStep step = failure ? ChunkStep::failed : chunk ? ChunkStep::chunk : ChunkStep::end;
  recorder.fields.body.take(step, chunk.get());
  end(recorder.fields, step);
  if (failure) {
    PyErr_SetRaisedException(failure.release());
    python_call_failed();
  }
  return chunk.release();
}

// What an asynchronous step of a recorder's stream tells the recorder (`owner`), which each call holds
// itself (exclusive borrow) as long as it needs to. REQUIRES: the functions live as long as the process.
struct AsyncStepEvents {
  // A piece of the step is about to run the wrapped stream (true), or has run and the step waits for
  // its awaiter (false).
  void (*running)(PyObject* owner, bool running);
  // The step ended: a chunk passed (`value`), the stream ended, the close finished, or the step failed
  // (`value` nullptr; the step's exception is raised after the call).
  void (*ended)(PyObject* owner, ChunkStep step, PyObject* value);
};

// The awaitable of one `__anext__` (or, with `closing`, one `aclose`) of a recorder that wraps an
// asynchronous stream: it drives `awaitable`, what the wrapped stream's own call returned, passing
// every suspension through, and tells `owner` by `events`. It behaves as the coroutine it stands for
// (send, throw, close, __await__). `coverage` is the recorder's map, for the liveness check.
PyRef make_async_step(PyObject* owner, PyObject* coverage, PyObject* awaitable, bool closing,
                      const AsyncStepEvents& events);

// One `__anext__` of a recorder that wraps an asynchronous stream (an instance whose Fields hold its
// map in `coverage`, and the stream's async iterator in `iterator`, made from `Fields::*stream` with
// aiter() at the first step): the step of make_async_step over the iterator's own `__anext__`, which
// runs with the recorder not held (the stream's code may reach the recorder).
template <typename Fields>
PyObject* next_async_step(PyObject* self, PyRef Fields::*stream, const AsyncStepEvents& events) {
  return guarded<PyObject*>(nullptr, [&] {
    Instance<Fields>& recorder = *Instance<Fields>::from(self);
    PyRef iterator;
    PyRef coverage;
    {
      ExclusiveCall call(recorder.borrow);
      require_live(recorder.fields);
      Fields& fields = recorder.fields;
      if (!fields.iterator) fields.iterator = python_result(PyObject_GetAIter((fields.*stream).get()));
      iterator = PyRef::borrow(fields.iterator.get());
      coverage = PyRef::borrow(fields.coverage.get());
    }
    PyRef awaitable = call_method(iterator.get(), names().dunder_anext);
    return make_async_step(self, coverage.get(), awaitable.get(), false, events).release();
  });
}

// Whether a recorder of `coverage` (a CoverageMap) keeps the body of a response to `request`
// (ApiCoverage::routes_to_response_model). A map held by this thread is answered with true.
bool keeps_response_body(PyObject* coverage, const openapi::Interaction& request);

}  // namespace lumivore::bindings

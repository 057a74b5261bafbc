// Exchange readers: one request object of a Python HTTP library (and optionally its response) read in
// the fixed order of exchange_reading.h into one Interaction, handed to a coverage map's recording.
//
// The readers read every Python object first and hold nothing of the map meanwhile, so Python code run
// by the reads may itself use the map; then they hand the interaction over (coverage_map_recording.h).
#pragma once

#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

namespace lumivore::bindings {

// `coverage` is a CoverageMap object; `response` and `timestamp` are absent when nullptr or None.
// `elapsed` is used only with a response.
void record_httpx_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp);

// The forms that the hooks installed by track_client use. The request has been sent when a hook runs,
// and a hook must not fail a request that went well: a method this system does not know, or a URL
// that its parser refuses, records nothing (no ValueError), and a request body that cannot be read
// again without taking the test's own stream is recorded as none. httpx: a body the tracked send
// streamed through a body tap or a SentFile is what went out (and the caller's stream is put back);
// otherwise a `read` that raises an Exception (StreamConsumed for a sent generator, AssertionError for
// an asynchronous stream) gives no request body.
// The httpx hooks (the synchronous hook, and the awaitable of the asynchronous one with `async`): the
// request side is read at once; an open response of a client is recorded when its stream closes
// (httpx_stream_recorder.h), any other now, read with the synchronous or the asynchronous readers.
// `from_hook` false (an awaitable built by its constructor): an unknown method is ValueError.
void record_httpx_hook_exchange(PyObject* coverage, PyObject* request, PyObject* response, bool async = false,
                                bool from_hook = true);
// The httpx hooks' request body: what went out through the tracked send's body tap or SentFile, else
// read() then `content` by the Exact bytes rule, none when read() raises an Exception.
Body read_httpx_hook_request_body(PyObject* request);
void record_django_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed);
// record_django_exchange and record_werkzeug_exchange for the test clients' wrappers (no timestamp:
// now): an unknown method or a URL that does not parse records nothing, as for the hooks; a streamed
// response (werkzeug `is_streamed`, a Django `streaming` over a synchronous or an asynchronous
// iterator) is recorded as far as the test reads it (stream_tap.h).
// `sent`, when it holds a body, is the body as the client sent it, recorded instead of the request's
// `body` (which Django refuses once a view has read a multipart form as a stream).
void record_django_client_exchange(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                                   const SentBody& sent = std::nullopt);
void record_werkzeug_client_exchange(PyObject* coverage, PyObject* request, PyObject* response, float elapsed);
void record_werkzeug_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                              float elapsed);

}  // namespace lumivore::bindings

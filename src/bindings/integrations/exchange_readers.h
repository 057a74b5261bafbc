// Exchange readers of the test clients (Django, werkzeug): one request object (and optionally its
// response) read in the fixed order of exchange_reading.h into one Interaction, handed to a coverage
// map's recording. requests and httpx read theirs in their integration files.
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
void record_django_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed);
// record_django_exchange and record_werkzeug_exchange for the test clients' wrappers (no timestamp:
// now): an unknown method or a URL that does not parse records nothing, as a client's hook does; a streamed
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

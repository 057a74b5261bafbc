// The response readers of the client libraries (requests, httpx, Django, werkzeug): each reads one
// piece of a response by that library's rules, with the conversion rules of python_readers.h, and
// makes exactly the reads and calls its comment lists, in that order.
#pragma once

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"

namespace lumivore::bindings {

// get_data() as a byte sequence; an exception of get_data is swallowed (no body); empty gives no body.
Body read_werkzeug_response_body(PyObject* response);

// `content` as a byte sequence; empty gives no body.
Body read_django_response_content(PyObject* response);

// read() (result discarded), then elapsed.total_seconds() by the Seconds rule; an `elapsed` that
// raises RuntimeError (never set by httpx) is 0 seconds.
float read_httpx_elapsed(PyObject* response);

// read() (result discarded), then `content` by the Exact bytes rule.
Body read_httpx_content(PyObject* response);

// `is_closed` by the Boolean rule; open: 0 seconds and nothing else read; closed:
// elapsed.total_seconds() by the Seconds rule, 0 seconds when `elapsed` raises RuntimeError. Never
// calls read().
float read_async_httpx_elapsed(PyObject* response);

// `is_closed` by the Boolean rule; open: no body, `content` not read; closed: `content` by the Exact
// bytes rule.
Body read_async_httpx_content(PyObject* response);

// elapsed.total_seconds() by the Seconds rule.
float read_requests_elapsed(PyObject* response);

// `content` by the Exact bytes rule (no read() call).
Body read_requests_content(PyObject* response);

}  // namespace lumivore::bindings

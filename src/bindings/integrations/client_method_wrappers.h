// What the Django and Flask (werkzeug) integrations share: the wrappers that take the place of a test
// client's request methods on one client instance (MethodWrapper, AsyncMethodWrapper and the
// AsyncMethodCallAwaitable an asynchronous one returns), and the parts their plugins have alike.
//
// A wrapper calls the method it replaced, times it, takes the request from the response and hands the
// exchange to its Recorder; an asynchronous one does so when the coroutine completes. The map is
// borrowed only for the recording itself, never while the wrapped method runs, so a view that records
// into the same map does not conflict with the wrapper.
#pragma once

#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/python/lazy_type.h"
#include "bindings/python/python_ref.h"
#include "bindings/python/signature_text.h"

#include <string>
#include <string_view>

namespace lumivore::bindings {

// Which exchange reader a wrapper records with; it stamps the exchange with the current time.
// `sent` is the request body as the client sent it, when the wrapper could take it (a funnel's).
using Recorder = void (*)(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                          const SentBody& sent);

// A client that follows redirects by calling its own methods again, one per hop, and sends every
// request through one method (Django's `request`), is tracked with two roles: the eight methods only
// mark that a tracked call is running on this thread, and a funnel on that one method records each
// request made inside one, every hop once with its own response and with the body as sent. A funnel
// called outside a tracked call records nothing.
enum class Role : unsigned char {
  records,  // records the call's response (werkzeug)
  marks,    // marks the tracked call, records nothing
  funnel,   // records every request made inside a tracked call
};

// A funnel's way of taking the body the client is about to send out of the call's keywords (nullptr
// when none were given): sets `sent` and returns the keywords to send.
using BodyTaker = PyRef (*)(PyObject* kwargs, SentBody& sent);

// The classes of the synchronous and the asynchronous wrapper.
extern LazyType method_wrapper_class;
extern LazyType async_method_wrapper_class;

// Whether the client's `get` is a wrapper for `coverage`, or wraps one: the client is tracked into
// that map already, and tracking it again changes nothing, so that each exchange is recorded once.
bool wraps_into(PyObject* client, PyObject* coverage);

// Replaces get, post, put, patch, delete, head, options and trace on the client instance by wrappers of
// `wrapper_type`, in that order; a failure stops there and leaves the methods before it wrapped.
// `request_attribute` names the response's request (an interned name that lives as long as the process).
void wrap_client_methods(PyObject* client, PyObject* coverage, LazyType& wrapper_type, PyObject* request_attribute,
                         Recorder recorder, Role role);

// Replaces the client's method `name` by a funnel of `wrapper_type` that records with `recorder` and
// takes the sent body with `take_body`.
void wrap_funnel(PyObject* client, PyObject* name, PyObject* coverage, LazyType& wrapper_type,
                 PyObject* request_attribute, Recorder recorder, BodyTaker take_body);

// A tracked client's state without the wrappers and reductions tracking put into its instance dict
// (TrackingKind::clean_state, tracked_copies.h): a copy drops them and is tracked anew.
PyRef without_wrappers(PyObject* state);

// The plugins' methods: track_client(client) and record(request, response=None, timestamp=None,
// elapsed=None).
inline constexpr Parameter kTrackClientParameters[] = {{"client", ParameterKind::positional_or_keyword, true}};
inline constexpr Signature kTrackClient{"track_client", kTrackClientParameters};

inline constexpr Parameter kRecordParameters[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, false},
    {"timestamp", ParameterKind::positional_or_keyword, false},
    {"elapsed", ParameterKind::positional_or_keyword, false},
};
inline constexpr Signature kRecord{"record", kRecordParameters};

// record()'s `elapsed`: None or absent is 0 seconds, else a number of seconds.
float elapsed_argument(PyObject* value);

// The signed docstring of a plugin's record(): the plugins differ in the client, the request's example
// and what else makes a TypeError.
std::string record_doc(std::string_view client, std::string_view request, std::string_view type_error);

}  // namespace lumivore::bindings

// What the test clients' exchange readers share (Django's in django_integration.cpp, werkzeug's in
// flask_integration.cpp): a mapping's items() read as text pairs, and a test client's exchange recorded
// with a streamed response left to the test.
//
// The readers read every Python object first and hold nothing of the map meanwhile, so Python code run
// by the reads may itself use the map; then they hand the interaction over (coverage_map_recording.h).
#pragma once

#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/integrations/shared/stream_tap.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_ref.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivore::bindings {

// The element of an items() iteration as a (name, value) pair of texts, or nullopt when it is not a
// tuple of exactly two str that encode as UTF-8. The views are the strs' own UTF-8, valid while
// `element` lives.
std::optional<std::pair<std::string_view, std::string_view>> text_pair(PyObject* element);
std::optional<std::pair<std::string_view, std::string_view>> text_pair(PyObject* name, PyObject* value);

// The members of a WSGI environ or of Django's META (`dict`, exactly a dict) whose keys may name a
// header (HTTP_*, CONTENT_TYPE, CONTENT_LENGTH), in the dict's order, taken in one pass under its lock
// as items() would snapshot them, without a pair object for every server variable. nullopt when a key
// is not exactly an ASCII str, or when the dict grew while the lock was being taken: the readers leave
// such a dict to items().
std::optional<std::vector<std::pair<PyRef, PyRef>>> header_members(PyObject* dict);

// Calls `mapping.items()` and visits each text pair (views valid during the visit); a failing items()
// call gives nothing, an error of the iteration ends the reader.
template <typename Visit>
void visit_items(PyObject* mapping, Visit&& visit) {
  PyRef items = PyRef::steal(PyObject_CallMethodNoArgs(mapping, names().items));
  if (!items) {
    discard_python_error();
    return;
  }
  PyRef iterator = python_result(PyObject_GetIter(items.get()));
  for (;;) {
    PyRef element = PyRef::steal(PyIter_Next(iterator.get()));
    if (!element) {
      if (PyErr_Occurred()) python_call_failed();
      return;
    }
    if (auto pair = text_pair(element.get())) visit(pair->first, pair->second);
  }
}

// A test client's exchange, stamped now: the request side read by `source`, then a streamed response
// (werkzeug `is_streamed`, a Django `streaming` over a synchronous or an asynchronous iterator)
// recorded as far as the test reads it (stream_tap.h), any other read at once. An unknown method or a
// URL that does not parse records nothing, as a client's hook does. `sent`, when it holds a body, is
// the body as the client sent it, recorded instead of the one `source` reads; `streamed` as
// record_test_client_stream takes it, which reads the status with `source`'s reader.
void record_test_client_exchange(const ExchangeSource& source, PyObject* coverage, PyObject* request,
                                 PyObject* response, float elapsed, const SentBody& sent = {},
                                 StreamedFlag streamed = nullptr);

}  // namespace lumivore::bindings

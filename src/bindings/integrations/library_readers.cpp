#include "bindings/integrations/library_readers.h"

#include "bindings/python/boundary.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

namespace lumivore::bindings {

Body read_werkzeug_response_body(PyObject* response) {
  PyRef data = PyRef::steal(PyObject_CallMethodNoArgs(response, names().get_data));
  if (!data) {
    discard_python_error();
    return std::nullopt;
  }
  std::string bytes = byte_sequence(data.get());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

Body read_django_response_content(PyObject* response) {
  PyRef content = get_attribute(response, names().content);
  std::string bytes = byte_sequence(content.get());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

float read_requests_elapsed(PyObject* response) {
  PyRef elapsed = get_attribute(response, names().elapsed);
  PyRef seconds = call_method(elapsed.get(), names().total_seconds);
  return seconds_value(seconds.get());
}

namespace {

// httpx sets `elapsed` only when a client closes the stream it bound; a response made with its
// content (httpx.MockTransport's usual answer) was read before that, and its `elapsed` raises
// RuntimeError forever. Such an exchange took no measured time: 0 seconds, not a failed request.
float read_httpx_elapsed_seconds(PyObject* response) {
  PyRef elapsed = PyRef::steal(PyObject_GetAttr(response, names().elapsed));
  if (!elapsed) {
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) python_call_failed();
    PyErr_Clear();
    return 0.0f;
  }
  PyRef seconds = call_method(elapsed.get(), names().total_seconds);
  return seconds_value(seconds.get());
}

}  // namespace

float read_httpx_elapsed(PyObject* response) {
  call_method(response, names().read);
  return read_httpx_elapsed_seconds(response);
}

Body read_requests_content(PyObject* response) {
  PyRef content = get_attribute(response, names().content);
  return exact_bytes(content.get());
}

Body read_httpx_content(PyObject* response) {
  call_method(response, names().read);
  return read_requests_content(response);
}

float read_async_httpx_elapsed(PyObject* response) {
  PyRef closed = get_attribute(response, names().is_closed);
  if (!boolean_value(closed.get())) return 0.0f;
  return read_httpx_elapsed_seconds(response);
}

Body read_async_httpx_content(PyObject* response) {
  PyRef closed = get_attribute(response, names().is_closed);
  if (!boolean_value(closed.get())) return std::nullopt;
  return read_requests_content(response);
}

}  // namespace lumivore::bindings

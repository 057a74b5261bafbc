/*
 * Collects a streamed response body chunk by chunk into one string and gives it up only once the
 * stream is marked whole; an unknown chunk kind or passing kMaxKeptBody stops keeping it.
 * keeps_response_body decides whether keeping starts.
 */
#include "bindings/integrations/streamed_body.h"

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_calls.h"

namespace lumivore::bindings {

void StreamedBody::expect(std::size_t size) {
  if (keeping_ && size <= kMaxKeptBody) bytes_.reserve(size);
}

void StreamedBody::append(PyObject* chunk) {
  if (!keeping_) return;
  Py_buffer view;
  Py_ssize_t size = 0;
  const char* utf8 = nullptr;
  if (PyBytes_Check(chunk)) {
    bytes_.append(PyBytes_AS_STRING(chunk), static_cast<std::size_t>(PyBytes_GET_SIZE(chunk)));
  } else if (PyUnicode_Check(chunk) && (utf8 = PyUnicode_AsUTF8AndSize(chunk, &size)) != nullptr) {
    bytes_.append(utf8, static_cast<std::size_t>(size));  // a WSGI view's text, which werkzeug sends as UTF-8
  } else if (PyObject_CheckBuffer(chunk) && PyObject_GetBuffer(chunk, &view, PyBUF_SIMPLE) == 0) {
    bytes_.append(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
  } else {
    if (PyErr_Occurred()) discard_python_error();
    bytes_.clear();  // a chunk of another kind: no body the recorder could give
    keeping_ = false;
    return;
  }
  // Checked after the append, so a body of exactly kMaxKeptBody bytes is still kept; swapping with
  // an empty string frees the capacity, which clear() would keep.
  if (bytes_.size() > kMaxKeptBody) {
    keeping_ = false;
    std::string().swap(bytes_);
  }
}

Body StreamedBody::take_whole() {
  if (!keeping_ || !complete_) return std::nullopt;
  // Clearing keeping_ makes a second call return none instead of the moved-from buffer.
  keeping_ = false;
  return std::move(bytes_);
}

bool keeps_response_body(PyObject* coverage, const openapi::Interaction& request) {
  CoverageMapObject& map = *CoverageMapObject::from(coverage);
  Borrow borrow(map.borrow, Borrow::Mode::shared, detached_sleep);
  // When the shared borrow is not held, the answer is true, so the body is kept.
  if (!borrow.held()) return true;
  return map.fields.coverage.routes_to_response_model(request);
}

}  // namespace lumivore::bindings

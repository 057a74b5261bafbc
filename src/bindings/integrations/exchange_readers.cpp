#include "bindings/integrations/exchange_readers.h"

#include "bindings/integrations/stream_tap.h"
#include "bindings/coverage_map/coverage_map.h"
#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/integrations/library_readers.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_values.h"
#include "core/utf8.h"
#include "http/request.h"

#include <fmt/format.h>

namespace lumivore::bindings {
namespace {

// Host names of the URLs built for test clients, which have no URL of their own. Recording reads only
// path and query; the host reaches the worker transfer data.
constexpr std::string_view kDjangoServer = "http://testserver";
constexpr std::string_view kWerkzeugServer = "http://localhost";

// The element of an items() iteration as a (name, value) pair of texts, or nullopt when it is not a
// tuple of exactly two str that encode as UTF-8. The views are the strs' own UTF-8, valid while
// `element` lives.
std::optional<std::pair<std::string_view, std::string_view>> text_pair(PyObject* element) {
  if (!PyTuple_Check(element) || PyTuple_GET_SIZE(element) != 2) return std::nullopt;
  PyObject* name = PyTuple_GET_ITEM(element, 0);
  PyObject* value = PyTuple_GET_ITEM(element, 1);
  if (!PyUnicode_Check(name) || !PyUnicode_Check(value)) return std::nullopt;
  Py_ssize_t name_size = 0;
  const char* name_utf8 = PyUnicode_AsUTF8AndSize(name, &name_size);
  Py_ssize_t value_size = 0;
  const char* value_utf8 = name_utf8 == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(value, &value_size);
  if (value_utf8 == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
    PyErr_Clear();
    return std::nullopt;
  }
  return std::pair{std::string_view(name_utf8, static_cast<std::size_t>(name_size)),
                   std::string_view(value_utf8, static_cast<std::size_t>(value_size))};
}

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

// ---- Django test client

std::string django_url(PyObject* request) {
  std::string url(kDjangoServer);
  url += text_attribute(request, names().path);
  PyRef meta = get_attribute(request, names().META);
  PyRef query = python_result(PyObject_GetItem(meta.get(), names().QUERY_STRING));
  if (PyUnicode_Check(query.get())) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(query.get(), &size);
    if (utf8 == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
      PyErr_Clear();  // an unreadable query string gives a URL without query
    } else if (size > 0) {
      url += '?';
      url.append(utf8, static_cast<std::size_t>(size));
    }
  }
  return url;
}

// A META key as a header name: HTTP_X_TOKEN gives X-TOKEN; CONTENT_TYPE and CONTENT_LENGTH are headers
// without the prefix; every other key (server variables) is none.
std::optional<std::string> django_header_name(std::string_view key) {
  std::string name;
  if (key.size() >= 5 && key.starts_with("HTTP_")) {
    name = key.substr(5);
  } else if (key == "CONTENT_TYPE" || key == "CONTENT_LENGTH") {
    name = key;
  } else {
    return std::nullopt;
  }
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

http::Headers django_headers(PyObject* request) {
  PyRef meta = get_attribute(request, names().META);
  http::Headers headers;
  visit_items(meta.get(), [&](std::string_view key, std::string_view value) {
    if (auto name = django_header_name(key)) headers.insert(*name, value);
  });
  return headers;
}

// Whether the pending exception is Django's refusal to give `body` after the view has read the
// request as a stream (multipart forms read through request.POST or request.FILES).
bool pending_raw_post_data_refusal() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyObject* raised = PyErr_GetRaisedException();
  PyTypeObject* type = Py_TYPE(raised);
  bool refusal = false;
  PyObject* qualname = PyType_GetQualName(type);
  PyObject* module = qualname == nullptr ? nullptr : PyType_GetModuleName(type);
  if (module != nullptr) {
    refusal = PyUnicode_CompareWithASCIIString(qualname, "RawPostDataException") == 0 &&
              PyUnicode_CompareWithASCIIString(module, "django.http.request") == 0;
  }
  Py_XDECREF(module);
  Py_XDECREF(qualname);
  PyErr_Clear();  // a failure to name the type leaves the original exception standing
  PyErr_SetRaisedException(raised);
  return refusal;
}

// A body that Django can no longer give (the view streamed it) is recorded as no body: failing the
// test's request for it would make every tracked multipart upload raise.
Body django_body(PyObject* request) {
  PyRef body = PyRef::steal(PyObject_GetAttr(request, names().body));
  if (!body) {
    if (!pending_raw_post_data_refusal()) python_call_failed();
    PyErr_Clear();
    return std::nullopt;
  }
  return nonempty(byte_sequence(body.get()));
}

constexpr ExchangeSource kDjango{
    &django_url,
    &django_headers,
    &django_body,
    [](PyObject*, float given) { return given; },
    &read_django_response_content,
};

// A streaming response (StreamingHttpResponse, FileResponse) has no `content`: asking raises
// AttributeError, and its stream belongs to the test that made the request. The test client's
// wrapper records it without a body; failing there would fail every test of a download view.
Body django_client_response_content(PyObject* response) {
  PyRef content = PyRef::steal(PyObject_GetAttr(response, names().content));
  if (!content) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) python_call_failed();
    PyErr_Clear();
    return std::nullopt;
  }
  return nonempty(byte_sequence(content.get()));
}

constexpr ExchangeSource kDjangoClient{
    &django_url,
    &django_headers,
    &django_body,
    [](PyObject*, float given) { return given; },
    &django_client_response_content,
};

// ---- werkzeug test client

std::string werkzeug_url(PyObject* request) {
  std::string url(kWerkzeugServer);
  url += text_attribute(request, names().path);
  PyRef query = get_attribute(request, names().query_string);
  if (!PyBytes_Check(query.get())) raise_not_an_instance(query.get(), "bytes");
  const std::string_view bytes(PyBytes_AS_STRING(query.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(query.get())));
  if (!bytes.empty()) {
    url += '?';
    append_utf8_lossy(url, bytes);
  }
  return url;
}

http::Headers werkzeug_headers(PyObject* request) {
  PyRef source = get_attribute(request, names().headers);
  http::Headers headers;
  visit_items(source.get(), [&](std::string_view name, std::string_view value) { headers.insert(name, value); });
  return headers;
}

// The werkzeug test client's request shares its input stream with the application, which has usually
// read it to the end by now; get_data would then give nothing and every JSON body would be lost. A
// seekable stream (the test client's own BytesIO) is rewound first. This is a repair attempt: its
// failures are ignored.
void rewind_werkzeug_input(PyObject* request) {
  PyRef environ = PyRef::steal(PyObject_GetAttr(request, names().environ));
  if (!environ || !PyDict_Check(environ.get())) {
    if (!environ) discard_python_error();
    return;
  }
  PyObject* stream_item = nullptr;
  if (PyDict_GetItemRef(environ.get(), names().wsgi_input, &stream_item) <= 0) {
    discard_python_error();
    return;
  }
  PyRef stream = PyRef::steal(stream_item);
  PyRef seekable = PyRef::steal(PyObject_CallMethodNoArgs(stream.get(), names().seekable));
  if (!seekable || seekable.get() != Py_True) {
    if (!seekable) discard_python_error();
    return;
  }
  PyRef start = PyRef::steal_checked(PyLong_FromLong(0));
  PyRef done = PyRef::steal(PyObject_CallMethodOneArg(stream.get(), names().seek, start.get()));
  if (!done) discard_python_error();
}

Body werkzeug_body(PyObject* request) {
  rewind_werkzeug_input(request);
  PyRef data = PyRef::steal(PyObject_CallMethodNoArgs(request, names().get_data));
  if (!data) {
    discard_python_error();
    return std::nullopt;
  }
  return nonempty(byte_sequence(data.get()));
}

constexpr ExchangeSource kWerkzeug{
    &werkzeug_url,
    &werkzeug_headers,
    &werkzeug_body,
    [](PyObject*, float given) { return given; },
    &read_werkzeug_response_body,
};

}  // namespace

void record_django_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed) {
  hand_over(coverage, read_exchange(kDjango, request, response, timestamp, elapsed));
}

// A test client's exchange: the request side, then a streamed response left to the test
// (stream_tap.h), any other read at once.
void record_test_client_exchange(const ExchangeSource& source, PyObject* coverage, PyObject* request,
                                 PyObject* response, float elapsed, const SentBody& sent = {}) {
  std::optional<openapi::Interaction> interaction =
      read_exchange(source, request, nullptr, nullptr, elapsed, Caller::client, sent);
  if (!interaction || record_test_client_stream(coverage, response, *interaction, elapsed)) return;
  interaction->response = read_response(source, response, elapsed);
  hand_over(coverage, std::move(*interaction));
}

void record_django_client_exchange(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                                   const SentBody& sent) {
  record_test_client_exchange(kDjangoClient, coverage, request, response, elapsed, sent);
}

void record_werkzeug_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                              float elapsed) {
  hand_over(coverage, read_exchange(kWerkzeug, request, response, timestamp, elapsed));
}

void record_werkzeug_client_exchange(PyObject* coverage, PyObject* request, PyObject* response, float elapsed) {
  record_test_client_exchange(kWerkzeug, coverage, request, response, elapsed);
}

}  // namespace lumivore::bindings

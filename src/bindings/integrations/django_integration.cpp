// Django test clients: CoverageMap.django hands out DjangoPlugins, whose track_client puts the method
// wrappers of client_method_wrappers.h on one django.test.Client or AsyncClient, and whose record()
// records one exchange read by Django's rules (exchange_readers.h).
//
// A Django client follows redirects (follow=True) by calling its own methods again, one per hop,
// through the instance, and sends every request, the first of a chain included, through its
// `request` method, with the body it encoded as a FakePayload. So the eight wrappers only mark that a
// tracked call is running on this thread, and a ninth wrapper on `request`, a funnel, records each
// request that happens inside one (Role): every hop once with its own response, and with the body as
// sent, which the request object can no longer give once a view has read a multipart form. A `request`
// call outside a tracked method (`generic` called directly) is not recorded. The asynchronous client's
// wrappers return awaitables that act when the coroutine completes.
#include "bindings/integrations/django_integration.h"

#include "bindings/integrations/client_method_wrappers.h"
#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/integrations/shared/exchange_readers.h"
#include "bindings/integrations/shared/library_readers.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/tracked_copies.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_values.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivore::bindings {
namespace {

extern LazyType django_plugin_class;

// The names of Django's objects that only this integration reads (python_names.h has the shared ones).
struct DjangoNames {
  PyObject* META;
  PyObject* QUERY_STRING;
  PyObject* FakePayload;
  PyObject* wsgi_request;
  PyObject* asgi_request;
  PyObject* read_started;
  PyObject* payload_content;  // FakePayload's BytesIO, "__content" as its class names it
  PyObject* payload_length;
  PyObject* getvalue;
  PyObject* container;
  PyObject* wsgi_input;
  PyObject* body_file;
  PyObject* fget;
};

InternedNames<DjangoNames> django_names([]() -> const DjangoNames* {
  return new DjangoNames{intern_name("META"),
                         intern_name("QUERY_STRING"),
                         intern_name("FakePayload"),
                         intern_name("wsgi_request"),
                         intern_name("asgi_request"),
                         intern_name("read_started"),
                         intern_name("_FakePayload__content"),
                         intern_name("_FakePayload__len"),
                         intern_name("getvalue"),
                         intern_name("_container"),
                         intern_name("wsgi.input"),
                         intern_name("_body_file"),
                         intern_name("fget")};
});

// ---- reading an exchange (exchange_reading.h)

// Host name of the URLs built for the test client, which has no URL of its own. Recording reads only
// path and query; the host reaches the worker transfer data.
constexpr std::string_view kDjangoServer = "http://testserver";

std::string django_url(PyObject* request) {
  std::string url(kDjangoServer);
  url += text_attribute(request, names().path);
  PyRef meta = get_attribute(request, django_names().META);
  PyRef query = python_result(PyObject_GetItem(meta.get(), django_names().QUERY_STRING));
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
  PyRef meta = get_attribute(request, django_names().META);
  http::Headers headers;
  auto insert = [&](std::string_view key, std::string_view value) {
    if (auto name = django_header_name(key)) headers.insert(*name, value);
  };
  if (PyDict_CheckExact(meta.get())) {
    if (std::optional<std::vector<std::pair<PyRef, PyRef>>> members = header_members(meta.get())) {
      headers.reserve(members->size(), members->size() * 32);
      for (const auto& [key, value] : *members) {
        if (auto pair = text_pair(key.get(), value.get())) insert(pair->first, pair->second);
      }
      return headers;
    }
  }
  visit_items(meta.get(), insert);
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

LibraryClass http_response_class("django.http.response", "HttpResponse");

// `content` of a response whose class finds HttpResponse's own property, the one Django defines, which
// joins `_container`: the join made here when that is a list of bytes (exactly), without the property's
// Python call; nullopt for anything else, whose `content` is asked.
thread_local ClassVerdict own_content_verdict;

std::optional<Body> joined_container(PyObject* response) {
  PyObject* base = http_response_class.find();
  if (base == nullptr) return std::nullopt;
  PyTypeObject* type = Py_TYPE(response);
  // A change to HttpResponse changes the tag of every class below it too.
  const bool own_content = class_verdict(own_content_verdict, type, [&] {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(base, names().content, &found) < 0) python_call_failed();
    PyRef own = PyRef::steal(found);
    if (PyObject_GetOptionalAttr(reinterpret_cast<PyObject*>(type), names().content, &found) < 0) {
      python_call_failed();
    }
    PyRef property = PyRef::steal(found);
    if (!own || property.get() != own.get() || !PyObject_TypeCheck(own.get(), &PyProperty_Type)) return false;
    if (PyObject_GetOptionalAttr(own.get(), django_names().fget, &found) < 0) python_call_failed();
    PyRef getter = PyRef::steal(found);
    return getter && is_function_of(getter.get(), "django.http.response");
  });
  if (!own_content) return std::nullopt;
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(response, django_names().container, &found) < 0) python_call_failed();
  PyRef container = PyRef::steal(found);
  if (!container || !PyList_CheckExact(container.get())) return std::nullopt;
  PyRef items = python_result(PySequence_Tuple(container.get()));  // another thread may change the list
  std::string bytes;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    if (!PyBytes_CheckExact(item)) return std::nullopt;
    bytes.append(PyBytes_AS_STRING(item), static_cast<std::size_t>(PyBytes_GET_SIZE(item)));
  }
  return nonempty(std::move(bytes));
}

// `content` as a byte sequence; empty gives no body.
Body read_django_response_content(PyObject* response) {
  if (std::optional<Body> joined = joined_container(response)) return std::move(*joined);
  PyRef content = get_attribute(response, names().content);
  std::string bytes = byte_sequence(content.get());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

constexpr ExchangeSource kDjango{
    &django_url,
    &django_headers,
    &django_body,
    [](PyObject*, float given) { return given; },
    &read_django_response_content,
    &read_response_status,
    &read_stored_headers,
};

// A streaming response (StreamingHttpResponse, FileResponse) has no `content`: asking raises
// AttributeError, and its stream belongs to the test that made the request. The test client's
// wrapper records it without a body; failing there would fail every test of a download view.
Body django_client_response_content(PyObject* response) {
  if (std::optional<Body> joined = joined_container(response)) return std::move(*joined);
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
    &read_response_status,
    &read_stored_headers,
};

void record_django_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                            float elapsed) {
  hand_over(coverage, read_exchange(kDjango, request, response, timestamp, elapsed));
}

// ---- tracking

void record_django_call(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                        const SentBody& sent) {
  record_test_client_exchange(kDjangoClient, coverage, request, response, elapsed, sent);
}

LibraryClass fake_payload_class("django.test.client", "FakePayload");
LibraryClass payload_buffer_class("io", "BytesIO");

// The bytes a FakePayload (exactly that class) not read from yet would give to read(): the first
// `_FakePayload__len` bytes of the BytesIO behind it, taken without reading, so that the payload goes
// out as it came. nullopt for a payload read from, or of another shape.
std::optional<Body> unread_payload_bytes(PyObject* payload) {
  if (!fake_payload_class.is_type_of(payload)) return std::nullopt;
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(payload, django_names().read_started, &found) < 0) python_call_failed();
  PyRef started = PyRef::steal(found);
  if (started.get() != Py_False) return std::nullopt;
  if (PyObject_GetOptionalAttr(payload, django_names().payload_content, &found) < 0) python_call_failed();
  PyRef content = PyRef::steal(found);
  if (PyObject_GetOptionalAttr(payload, django_names().payload_length, &found) < 0) python_call_failed();
  PyRef length = PyRef::steal(found);
  if (!content || !payload_buffer_class.is_type_of(content.get()) || !length || !PyLong_CheckExact(length.get())) {
    return std::nullopt;
  }
  const Py_ssize_t size = PyLong_AsSsize_t(length.get());
  if (size < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  PyRef value = call_method(content.get(), django_names().getvalue);
  if (!PyBytes_CheckExact(value.get())) return std::nullopt;
  const Py_ssize_t taken = std::min(size, PyBytes_GET_SIZE(value.get()));
  if (taken == 0) return Body{};
  return Body(std::string(PyBytes_AS_STRING(value.get()), static_cast<std::size_t>(taken)));
}

// Takes the body a Django client is about to send out of the request keywords (`key`: "wsgi.input"
// for Client, "_body_file" for AsyncClient) when it is the client's own FakePayload: a payload not read
// from goes out as it is, its bytes taken from behind it; another is read, and a fresh payload with the
// same bytes put in its place. Returns the keywords to send (a copy when changed).
PyRef take_sent_body(PyObject* kwargs, PyObject* key, SentBody& sent) {
  if (kwargs == nullptr) {
    sent = Body{};
    return PyRef();
  }
  PyObject* payload = nullptr;
  if (PyDict_GetItemRef(kwargs, key, &payload) < 0) python_call_failed();
  if (payload == nullptr) {
    sent = Body{};
    return PyRef::borrow(kwargs);
  }
  PyRef held = PyRef::steal(payload);
  if (std::optional<Body> unread = unread_payload_bytes(payload)) {
    sent = std::move(*unread);
    return PyRef::borrow(kwargs);
  }
  // No FakePayload without its module imported.
  PyObject* payload_class = fake_payload_class.find();
  if (payload_class == nullptr || !PyObject_TypeCheck(payload, reinterpret_cast<PyTypeObject*>(payload_class))) {
    return PyRef::borrow(kwargs);
  }
  PyRef bytes = call_method(payload, names().read);
  PyRef fresh = python_result(PyObject_CallOneArg(payload_class, bytes.get()));
  PyRef copy = python_result(PyDict_Copy(kwargs));
  check_status(PyDict_SetItem(copy.get(), key, fresh.get()));
  if (PyBytes_Check(bytes.get()) && PyBytes_GET_SIZE(bytes.get()) > 0) {
    sent = Body(std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
  } else {
    sent = Body{};
  }
  return copy;
}

PyRef take_client_body(PyObject* kwargs, SentBody& sent) {
  return take_sent_body(kwargs, django_names().wsgi_input, sent);
}
PyRef take_async_client_body(PyObject* kwargs, SentBody& sent) {
  return take_sent_body(kwargs, django_names().body_file, sent);
}

// A Django client: the eight methods mark tracked calls, `request` records (see Role).
void wrap_django_client(PyObject* client, PyObject* coverage, LazyType& wrapper_type, PyObject* request_attribute,
                        BodyTaker take_body) {
  wrap_client_methods(client, coverage, wrapper_type, request_attribute, nullptr, Role::marks);
  wrap_funnel(client, names().request, coverage, wrapper_type, request_attribute, &record_django_call, take_body);
}

void track_django(PyObject* client, PyObject* coverage);
void track_django_async(PyObject* client, PyObject* coverage);
constexpr TrackingKind kDjangoTracking{&track_django, &without_wrappers};
constexpr TrackingKind kDjangoAsyncTracking{&track_django_async, &without_wrappers};

void track_django(PyObject* client, PyObject* coverage) {
  wrap_django_client(client, coverage, method_wrapper_class, django_names().wsgi_request, &take_client_body);
  track_copies(client, coverage, kDjangoTracking);
}

void track_django_async(PyObject* client, PyObject* coverage) {
  wrap_django_client(client, coverage, async_method_wrapper_class, django_names().asgi_request,
                     &take_async_client_body);
  track_copies(client, coverage, kDjangoAsyncTracking);
}

PyRef django_track_client(PluginObject& plugin, PyObject** values) {
  PyObject* client = values[0];
  PyRef module = import_module("django.test");
  PyRef async_client = get_attribute(module.get(), names().AsyncClient);
  PyRef sync_client = get_attribute(module.get(), names().Client);
  const bool async = is_instance(client, async_client.get());
  if (!async && !is_instance(client, sync_client.get())) {
    raise(PyExc_TypeError,
          "Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their subclasses");
  }
  if (wraps_into(client, plugin.fields.coverage.get())) return PyRef::borrow(client);
  (async ? track_django_async : track_django)(client, plugin.fields.coverage.get());
  return PyRef::borrow(client);
}

PyRef django_record(PluginObject& plugin, PyObject** values) {
  const float elapsed = elapsed_argument(values[3]);
  record_django_exchange(plugin.fields.coverage.get(), values[0], values[1], values[2], elapsed);
  return PyRef::borrow(Py_None);
}

constexpr const char kDjangoPluginDoc[] =
    "Records the requests of Django test clients into a CoverageMap.\n"
    "\n"
    "Usually reached as coverage.django. coverage must be a CoverageMap\n"
    "(TypeError otherwise).";

constexpr const char kDjangoTrackClientDoc[] =
    "Record every request the test client sends from now on.\n"
    "\n"
    "Replaces get, post, put, patch, delete, head, options, trace and request\n"
    "on this instance by wrappers (MethodWrapper, or AsyncMethodWrapper for an\n"
    "AsyncClient); each hop of a followed redirect is recorded. Tracking the\n"
    "client again into the same map changes nothing; another map records too.\n"
    "\n"
    "Args:\n"
    "    client: A django.test.Client or django.test.AsyncClient.\n"
    "\n"
    "Returns:\n"
    "    The same client, so that it can be tracked where it is made.\n"
    "\n"
    "Raises:\n"
    "    TypeError: client is neither kind of Django test client.";

const std::string kDjangoTrackClientSignedDoc = method_doc("$self", kTrackClient, kDjangoTrackClientDoc);
const std::string kDjangoRecordSignedDoc = record_doc("Django test client", "response.wsgi_request",
                                                      "or an attribute of the objects has\n        the wrong type.");

PyMethodDef django_plugin_methods[] = {
    {"track_client", as_method(&shared_method<PluginFields, django_plugin_class, kTrackClient, &django_track_client>),
     METH_FASTCALL | METH_KEYWORDS, kDjangoTrackClientSignedDoc.c_str()},
    {"record", as_method(&shared_method<PluginFields, django_plugin_class, kRecord, &django_record>),
     METH_FASTCALL | METH_KEYWORDS, kDjangoRecordSignedDoc.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

PluginClassSpec<django_plugin_class> django_plugin_spec("builtins.DjangoPlugin", kDjangoPluginDoc,
                                                        {Py_tp_methods, django_plugin_methods});

LazyType django_plugin_class(&django_plugin_spec.spec, "DjangoPlugin");

constexpr const char kDjangoDoc[] =
    "A new DjangoPlugin that records Django test clients into this map.\n"
    "\n"
    "coverage.django.track_client(client) records every request of a\n"
    "django.test.Client or AsyncClient.";

const PyGetSetDef django_attribute = plugin_attribute_entry<django_plugin_class>("django", kDjangoDoc);

}  // namespace

CoverageMapExtension django_extension() { return {{}, {&django_attribute, 1}}; }

}  // namespace lumivore::bindings

// httpx integration, all of it: how an httpx request and its response are read (for record and for the
// hooks), and CoverageMap.httpx, which hands out an HttpxPlugin, whose track_client puts a response
// hook first into the event hooks of a Client (SyncResponseHook, called with each response) or an
// AsyncClient (AsyncResponseHook, returns an AsyncResponseHookAwaitable that the client awaits), and
// wraps the client's `send` so that the hook stays there (ClientSend).
//
// Both hooks read the request at once and leave the response body to the client: the exchange is
// recorded when the response stream closes (httpx_stream_recorder.h), complete with body and elapsed
// time when the client read it whole, so streamed and endless responses behave as untracked.
#include "bindings/integrations/httpx_integration.h"

#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/integrations/httpx_stream_recorder.h"
#include "bindings/integrations/shared/library_readers.h"
#include "bindings/python/python_values.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/sent_request_body.h"
#include "bindings/integrations/shared/stream_tap.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/signature_text.h"
#include "bindings/integrations/httpx_names.h"
#include "bindings/python/python_names.h"
#include "bindings/coverage_map/python_readers.h"

#include <charconv>
#include <cstring>
#include <string>

namespace lumivore::bindings {
namespace {

// ---- reading an exchange (exchange_reading.h)

LibraryClass httpx_request_class("httpx", "Request");
LibraryClass httpx_response_class("httpx", "Response");
LibraryClass httpx_url_class("httpx", "URL");
LibraryClass httpx_parse_result_class("httpx._urlparse", "ParseResult");

// What httpx's Request or Response (exactly those classes) keeps under `name` in the instance, which
// its `content` and `elapsed` properties return and its read() returns once the body was read: an
// empty reference when it is not there (read() would read, the properties raise) or for another
// object, which is read through the properties and read().
PyRef kept_attribute(LibraryClass& cls, PyObject* object, PyObject* name) {
  if (!cls.is_type_of(object)) return PyRef();
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(object, name, &found) < 0) python_call_failed();
  return PyRef::steal(found);
}

// httpx sets `elapsed` only when a client closes the stream it bound; a response made with its
// content (httpx.MockTransport's usual answer) was read before that, and its `elapsed` raises
// RuntimeError forever. Such an exchange took no measured time: 0 seconds, not a failed request.
float read_httpx_elapsed_seconds(PyObject* response) {
  if (httpx_response_class.is_type_of(response)) {
    // The property raises RuntimeError exactly when `_elapsed` is not there.
    PyRef kept = kept_attribute(httpx_response_class, response, httpx_names().underscore_elapsed);
    return kept ? elapsed_total_seconds(kept.get()) : 0.0f;
  }
  PyRef elapsed = PyRef::steal(PyObject_GetAttr(response, names().elapsed));
  if (!elapsed) {
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) python_call_failed();
    PyErr_Clear();
    return 0.0f;
  }
  return elapsed_total_seconds(elapsed.get());
}

// `request` of a response: httpx's own Response (exactly) returns its `_request` from the property when
// it is set, taken from there; another response, or one without a request (the property raises
// RuntimeError), through the property.
PyRef httpx_response_request(PyObject* response) {
  if (PyRef kept = kept_attribute(httpx_response_class, response, httpx_names().underscore_request)) {
    if (kept.get() != Py_None) return kept;
  }
  return get_attribute(response, names().request);
}

// read() (result discarded): not called when httpx's own response has its content already, for which
// it only returns it.
void read_httpx_response(PyObject* response) {
  if (kept_attribute(httpx_response_class, response, httpx_names().underscore_content)) return;
  call_method(response, names().read);
}

// read() (result discarded), then elapsed.total_seconds() by the Seconds rule; an `elapsed` that
// raises RuntimeError (never set by httpx) is 0 seconds.
float read_httpx_elapsed(PyObject* response) {
  read_httpx_response(response);
  return read_httpx_elapsed_seconds(response);
}

// `content` by the Exact bytes rule, from where httpx's own response keeps it.
Body read_httpx_content_bytes(PyObject* response) {
  if (PyRef kept = kept_attribute(httpx_response_class, response, httpx_names().underscore_content)) {
    return exact_bytes(kept.get());
  }
  return read_content_bytes(response);
}

// read() (result discarded), then `content` by the Exact bytes rule. httpx's own response that has its
// content gives it from where it keeps it, read once for both steps.
Body read_httpx_content(PyObject* response) {
  if (PyRef kept = kept_attribute(httpx_response_class, response, httpx_names().underscore_content)) {
    return exact_bytes(kept.get());
  }
  call_method(response, names().read);
  return read_httpx_content_bytes(response);
}

// `is_closed` by the Boolean rule; open: 0 seconds and nothing else read; closed:
// elapsed.total_seconds() by the Seconds rule, 0 seconds when `elapsed` raises RuntimeError. Never
// calls read().
float read_async_httpx_elapsed(PyObject* response) {
  PyRef closed = get_attribute(response, httpx_names().is_closed);
  if (!boolean_value(closed.get())) return 0.0f;
  return read_httpx_elapsed_seconds(response);
}

// `is_closed` by the Boolean rule; open: no body, `content` not read; closed: `content` by the Exact
// bytes rule.
Body read_async_httpx_content(PyObject* response) {
  PyRef closed = get_attribute(response, httpx_names().is_closed);
  if (!boolean_value(closed.get())) return std::nullopt;
  return read_httpx_content_bytes(response);
}

// The UTF-8 of an exact str, valid while it lives; nullopt for anything else, or a str that has none.
std::optional<std::string_view> exact_text(PyObject* text) {
  if (!PyUnicode_CheckExact(text)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(utf8, static_cast<std::size_t>(size));
}

// str() of httpx's own URL made here from its parsed parts (`_uri_reference`: scheme, userinfo, host,
// port, path, query, fragment), as its Python __str__ joins them; nullopt for another URL, or parts of
// another kind, which that __str__ makes.
std::optional<std::string> httpx_url_text(PyObject* url) {
  PyRef parts = kept_attribute(httpx_url_class, url, httpx_names().uri_reference);
  if (!parts || !httpx_parse_result_class.is_type_of(parts.get()) || PyTuple_GET_SIZE(parts.get()) != 7) {
    return std::nullopt;
  }
  auto part = [&](Py_ssize_t i) { return PyTuple_GET_ITEM(parts.get(), i); };
  PyObject* port = part(3);
  PyObject* query = part(5);
  PyObject* fragment = part(6);
  if (port != Py_None && !PyLong_CheckExact(port)) return std::nullopt;
  const std::optional<std::string_view> scheme = exact_text(part(0));
  const std::optional<std::string_view> userinfo = scheme ? exact_text(part(1)) : std::nullopt;
  const std::optional<std::string_view> host = userinfo ? exact_text(part(2)) : std::nullopt;
  const std::optional<std::string_view> path = host ? exact_text(part(4)) : std::nullopt;
  if (!path) return std::nullopt;
  std::optional<std::string_view> query_text;
  std::optional<std::string_view> fragment_text;
  if (query != Py_None && !(query_text = exact_text(query))) return std::nullopt;
  if (fragment != Py_None && !(fragment_text = exact_text(fragment))) return std::nullopt;
  long long number = 0;
  if (port != Py_None) {
    int overflow = 0;
    number = PyLong_AsLongLongAndOverflow(port, &overflow);
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
  }
  // One buffer of the exact size, written with plain copies: appended piece by piece, each append
  // brought its own check for room and growth path, much of the code this runs for every request.
  char port_digits[24];
  std::size_t port_size = 0;
  if (port != Py_None) {
    port_size = static_cast<std::size_t>(std::to_chars(port_digits, port_digits + sizeof port_digits, number).ptr -
                                         port_digits);
  }
  const bool authority = !userinfo->empty() || !host->empty() || port != Py_None;
  const bool bracketed = authority && host->find(':') != std::string_view::npos;
  const std::size_t size = (scheme->empty() ? 0 : scheme->size() + 1) +
                           (authority ? 2 + (userinfo->empty() ? 0 : userinfo->size() + 1) + host->size() +
                                            (bracketed ? 2 : 0) + (port != Py_None ? port_size + 1 : 0)
                                      : 0) +
                           path->size() + (query_text ? query_text->size() + 1 : 0) +
                           (fragment_text ? fragment_text->size() + 1 : 0);
  std::string text(size, '\0');
  char* out = text.data();
  const auto put = [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  };
  if (!scheme->empty()) {
    put(*scheme);
    put(":");
  }
  if (authority) {
    put("//");
    if (!userinfo->empty()) {
      put(*userinfo);
      put("@");
    }
    if (bracketed) put("[");
    put(*host);
    if (bracketed) put("]");
    if (port != Py_None) {
      put(":");
      put(std::string_view(port_digits, port_size));
    }
  }
  put(*path);
  if (query_text) {
    put("?");
    put(*query_text);
  }
  if (fragment_text) {
    put("#");
    put(*fragment_text);
  }
  return text;
}

std::string httpx_url(PyObject* request) {
  PyRef url = get_attribute(request, names().url);
  if (std::optional<std::string> text = httpx_url_text(url.get())) return std::move(*text);
  PyRef text = call_method(url.get(), httpx_names().dunder_str);
  return text_value(text.get());
}

// read(), then `content` by the Exact bytes rule: both only return what httpx's own request keeps once
// it has its content, which is then taken from there.
Body httpx_body(PyObject* request) {
  if (PyRef kept = kept_attribute(httpx_request_class, request, httpx_names().underscore_content)) {
    return exact_bytes(kept.get());
  }
  call_method(request, names().read);
  PyRef content = get_attribute(request, names().content);
  return exact_bytes(content.get());
}

constexpr ExchangeSource kHttpx{
    &httpx_url,          &read_httpx_headers,
    &httpx_body,         [](PyObject* response, float) { return read_httpx_elapsed(response); },
    &read_httpx_content, &read_response_status,
    &read_httpx_headers,
};

// The body the tracked send streamed (httpx_integration.cpp puts the stand-in into the request's
// content stream): taken, with the caller's iterable or file put back. nullopt when the stream holds
// none of them.
std::optional<Body> take_httpx_streamed_body(PyObject* request) {
  PyRef stream = PyRef::steal(PyObject_GetAttr(request, httpx_names().stream));
  PyObject* found = nullptr;
  // A content stream of another kind (multipart) has no `_stream`: asked without raising.
  if (stream && PyObject_GetOptionalAttr(stream.get(), httpx_names().inner_stream, &found) < 0) stream.reset();
  PyRef inner = PyRef::steal(found);
  if (!inner) {
    if (PyErr_Occurred()) discard_python_error();
    return std::nullopt;
  }
  const bool tap = is_body_tap(inner.get());
  if (!tap && !is_sent_file(inner.get())) return std::nullopt;
  PyRef original = tap ? tapped_iterable(inner.get()) : sent_file_source(inner.get());
  if (PyObject_SetAttr(stream.get(), httpx_names().inner_stream, original.get()) < 0) python_call_failed();
  return tap ? take_tapped_body(inner.get()) : reread_sent_file_of(inner.get());
}

// The hooks' request body: what went out through the tracked send's body tap or SentFile (the caller's
// stream put back), else read() then `content` by the Exact bytes rule, none when read() raises an
// Exception (StreamConsumed for a sent generator, AssertionError for an asynchronous stream).
Body read_httpx_hook_request_body(PyObject* request) {
  if (std::optional<Body> sent = take_httpx_streamed_body(request)) return std::move(*sent);
  if (PyRef kept = kept_attribute(httpx_request_class, request, httpx_names().underscore_content)) {
    return exact_bytes(kept.get());
  }
  PyRef done = PyRef::steal(PyObject_CallMethodNoArgs(request, names().read));
  if (!done) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) python_call_failed();
    PyErr_Clear();
    return std::nullopt;
  }
  PyRef content = get_attribute(request, names().content);
  return exact_bytes(content.get());
}

// Whether `response` is httpx's own Response (exactly) whose `is_closed` is True.
bool closed_httpx_response(PyObject* response) {
  PyRef closed = kept_attribute(httpx_response_class, response, httpx_names().is_closed);
  return closed.get() == Py_True;
}

// HttpxPlugin.record's exchange, read in the order of exchange_reading.h.
void record_httpx_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp) {
  hand_over(coverage, read_exchange(kHttpx, request, response, timestamp, 0.0f));
}

// The hooks' exchange (the synchronous hook, and the awaitable of the asynchronous one with `async`):
// the request side is read at once; an open response of a client is recorded when its stream closes
// (httpx_stream_recorder.h), any other now, read with the synchronous or the asynchronous readers. A
// hook must not fail a request that went well: a method this system does not know, or a URL that its
// parser refuses, records nothing; with `from_hook` false (an awaitable built by its constructor) an
// unknown method is ValueError.
void record_httpx_hook_exchange(PyObject* coverage, PyObject* request, PyObject* response, bool async = false,
                                bool from_hook = true) {
  std::optional<http::Method> method;
  if (from_hook) {
    method = read_request_method_if_known(request);
    if (!method) return;
  } else {
    method = read_request_method(request);
  }
  const std::string url = httpx_url(request);
  http::Headers headers = read_httpx_headers(request);
  Body body = read_httpx_hook_request_body(request);
  std::optional<openapi::Interaction> built = try_make_interaction(*method, url, std::move(body), std::move(headers));
  if (!built) return;
  // httpx's own response keeps `is_closed`, `stream` and its stream's `_stream` in the instance, so
  // reading them runs nothing: one that is closed already (a client that read the body, the usual
  // case) is read now without the stream reads that would only find it closed.
  if (!closed_httpx_response(response) && record_httpx_response_at_close(coverage, response, *built, async)) return;
  // Built in place, its parts read in this order (a braced list is evaluated left to right): filled in
  // part by part and then assigned, the moves of each part were much of the code this path runs.
  PyRef status = read_status_code(response);
  built->response.emplace(openapi::InteractionResponse{
      status_code_value(status.get()),
      async ? read_async_httpx_elapsed(response) : read_httpx_elapsed(response),
      async ? read_async_httpx_content(response) : read_httpx_content(response),
      read_httpx_headers(response),
  });
  built->timestamp = unix_time_now();
  hand_over(coverage, *built);
}

extern LazyType httpx_plugin_class;
extern LazyType sync_response_hook_class;
extern LazyType async_response_hook_class;
extern LazyType awaitable_class;

// ---- ClientSend: a tracked client's `send`
//
// An httpx client calls the response hooks of its `event_hooks`, which a suite may reassign after
// tracking. So tracking also wraps the client's `send` (through which every request of the client
// goes, redirects handled inside it): each call first puts the map's hook back at the head of the
// response hooks when it is not among them. Being first, the hook installs its recorder before any
// hook of the user's runs, so a user's hook that raises does not decide whether the exchange counts
// (the client closes the response, which records it).

struct ClientSendFields {
  PyRef coverage;
  PyRef client;
  PyRef wrapped;  // the `send` it replaced: the client's bound method, or another map's ClientSend
  bool async = false;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(client);
    f(wrapped);
  }
};
using ClientSendObject = Instance<ClientSendFields>;

extern LazyType client_send_class;

bool is_hook_for(PyObject* hook, PyObject* coverage) {
  if (Py_TYPE(hook) != sync_response_hook_class.get() && Py_TYPE(hook) != async_response_hook_class.get()) {
    return false;
  }
  return PluginObject::from(hook)->fields.coverage.get() == coverage;
}

LibraryClass httpx_client_class("httpx", "Client");
LibraryClass httpx_async_client_class("httpx", "AsyncClient");

// Whether httpx's own client (exactly) holds a hook of the map among its response hooks, read from
// `_event_hooks`, which its `event_hooks` property returns, and without making a hook: what every send
// of a tracked client finds. False for another client, or hooks that are not a dict holding a list
// (add_response_hook reads those as before).
bool holds_hook_for(PyObject* client, PyObject* coverage) {
  if (!httpx_client_class.is_type_of(client) && !httpx_async_client_class.is_type_of(client)) return false;
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(client, httpx_names().underscore_event_hooks, &found) < 0) python_call_failed();
  PyRef hooks = PyRef::steal(found);
  if (!hooks || !PyDict_CheckExact(hooks.get())) return false;
  PyObject* listed = nullptr;
  if (PyDict_GetItemRef(hooks.get(), names().response, &listed) < 0) python_call_failed();
  PyRef list = PyRef::steal(listed);
  if (!list || !PyList_CheckExact(list.get())) return false;
  // is_hook_for neither allocates nor calls Python: the list is held for the whole walk.
  bool held = false;
  Py_BEGIN_CRITICAL_SECTION(list.get());
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()) && !held; ++i) {
    held = is_hook_for(PyList_GET_ITEM(list.get(), i), coverage);
  }
  Py_END_CRITICAL_SECTION();
  return held;
}

// Puts a hook of the map first into the client's response hooks, unless one is there already.
void insert_hook(PyObject* client, PyObject* coverage, bool async) {
  if (holds_hook_for(client, coverage)) return;
  PyRef hook = make_plugin(async ? async_response_hook_class : sync_response_hook_class, coverage);
  add_response_hook(client, httpx_names().event_hooks, "Client", hook.get(), true, &is_hook_for, coverage);
}

bool sends_into(PyObject* client, PyObject* coverage) {
  PyRef send = get_attribute(client, names().send);
  while (Py_TYPE(send.get()) == client_send_class.get()) {
    ClientSendFields& fields = ClientSendObject::from(send.get())->fields;
    if (fields.coverage.get() == coverage) return true;
    if (!fields.wrapped) return false;
    send = PyRef::borrow(fields.wrapped.get());
  }
  return false;
}

// Streamed content (sent_request_body.h): an httpx request keeps what it sends from in its content
// stream's `_stream` (bytes for content given whole). An iterable goes out through a body tap and a
// seekable file through a SentFile put there; the hook takes them and puts the original back. Returns
// the original, with `stream` the content stream, or an empty reference when nothing was put there.
PyRef stand_in_content(PyObject* coverage, PyObject* request, bool async, PyRef& stream) {
  stream = PyRef::steal(PyObject_GetAttr(request, httpx_names().stream));
  PyObject* found = nullptr;
  // A content stream of another kind (multipart) has no `_stream`: asked without raising.
  if (stream && PyObject_GetOptionalAttr(stream.get(), httpx_names().inner_stream, &found) < 0) stream.reset();
  PyRef inner = PyRef::steal(found);
  if (!inner) {
    if (PyErr_Occurred()) discard_python_error();
    return PyRef();
  }
  if (PyBytes_Check(inner.get())) return PyRef();
  PyRef stand_in;
  if (async) {
    // An asynchronous file (aread) is read by httpx with aread: recorded without a body.
    const int file = PyObject_HasAttrStringWithError(inner.get(), "aread");
    if (file < 0) python_call_failed();
    if (file == 0) stand_in = make_body_tap(coverage, inner.get(), true);
  } else {
    switch (sent_body_kind(inner.get())) {
      case SentBodyKind::iterable:
        stand_in = make_body_tap(coverage, inner.get(), false);
        break;
      case SentBodyKind::seekable_file:
        if (PyRef start = file_position(inner.get())) stand_in = make_sent_file(coverage, inner.get(), start.get());
        break;
      case SentBodyKind::buffered:
      case SentBodyKind::other_file:
        break;
    }
  }
  if (!stand_in) return PyRef();
  if (PyObject_SetAttr(stream.get(), httpx_names().inner_stream, stand_in.get()) < 0) python_call_failed();
  return inner;
}

// Puts `original` back into the content stream when a stand-in is still there; errors are dropped (the
// send's own outcome is what the caller hears).
void give_back_content(PyObject* stream, PyObject* original) {
  PyRef inner = PyRef::steal(PyObject_GetAttr(stream, httpx_names().inner_stream));
  if (inner && (is_body_tap(inner.get()) || is_sent_file(inner.get()))) {
    if (PyObject_SetAttr(stream, httpx_names().inner_stream, original) < 0) PyErr_Clear();
  }
  PyErr_Clear();
}

PyObject* call_client_send(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    ClientSendObject& send = *ClientSendObject::from(self);
    PyRef coverage;
    PyRef client;
    PyRef wrapped;
    bool async = false;
    {
      SharedCall call(send.borrow);
      require_live(send.fields);
      coverage = PyRef::borrow(send.fields.coverage.get());
      client = PyRef::borrow(send.fields.client.get());
      wrapped = PyRef::borrow(send.fields.wrapped.get());
      async = send.fields.async;
    }
    // Hooks the user made unusable are the client's own failure to report, not the recorder's.
    try {
      insert_hook(client.get(), coverage.get(), async);
    } catch (const PythonErrorSet&) {
      discard_python_error();
    }
    PyObject* call_kwargs = (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) ? kwargs : nullptr;
    PyObject* request = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    PyRef stream;
    PyRef original;
    if (request != nullptr) original = stand_in_content(coverage.get(), request, async, stream);
    PyObject* result = PyObject_Call(wrapped.get(), args, call_kwargs);
    // The hook gave the content back; a send that ended before it (an error on the way) does it here.
    // An AsyncClient's send only made its coroutine, whose hook gives the content back.
    if (original && !async) {
      PyObject* pending = result == nullptr ? PyErr_GetRaisedException() : nullptr;
      give_back_content(stream.get(), original.get());
      if (pending != nullptr) PyErr_SetRaisedException(pending);
    }
    return python_result(result).release();
  });
}

IntegrationClassSpec<ClientSendFields> client_send_spec("builtins.ClientSend", "The `send` of a tracked httpx client.",
                                                        Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                                        {{Py_tp_call, reinterpret_cast<void*>(&call_client_send)}});

LazyType client_send_class(&client_send_spec.spec, "ClientSend");

// ---- HttpxPlugin

constexpr Parameter kTrackClientParameters[] = {{"client", ParameterKind::positional_or_keyword, true}};
constexpr Signature kTrackClient{"track_client", kTrackClientParameters};

constexpr Parameter kRecordParameters[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, false},
    {"timestamp", ParameterKind::positional_or_keyword, false},
};
constexpr Signature kRecord{"record", kRecordParameters};

PyRef track_client(PluginObject& plugin, PyObject** values) {
  PyObject* client = values[0];
  bool sync = false;
  bool async = false;
  for (const char* module_name : {"httpx2", "httpx"}) {
    PyRef module = PyRef::steal(PyImport_ImportModule(module_name));
    if (!module) {
      discard_python_error();
      continue;
    }
    if (!sync) {
      PyRef cls = get_attribute(module.get(), names().Client);
      sync = is_instance(client, cls.get());
    }
    if (!async) {
      PyRef cls = get_attribute(module.get(), names().AsyncClient);
      async = is_instance(client, cls.get());
    }
  }
  if (!sync && !async) {
    raise(PyExc_TypeError, "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`");
  }
  PyObject* coverage = plugin.fields.coverage.get();
  // Tracking again into the same map changes nothing: each exchange is recorded once.
  if (sends_into(client, coverage)) return PyRef::borrow(client);
  insert_hook(client, coverage, async);
  PyRef send = get_attribute(client, names().send);
  PyRef wrapper = make_instance(
      client_send_class, ClientSendFields{PyRef::borrow(coverage), PyRef::borrow(client), std::move(send), async});
  if (PyObject_SetAttr(client, names().send, wrapper.get()) < 0) python_call_failed();
  return PyRef::borrow(client);
}

PyRef record(PluginObject& plugin, PyObject** values) {
  record_httpx_exchange(plugin.fields.coverage.get(), values[0], values[1], values[2]);
  return PyRef::borrow(Py_None);
}

PyRef response_hook(PluginObject& plugin) {
  return make_plugin(sync_response_hook_class, plugin.fields.coverage.get());
}

// An AsyncClient awaits what its hooks return: a synchronous hook there would fail every request.
PyRef async_response_hook(PluginObject& plugin) {
  return make_plugin(async_response_hook_class, plugin.fields.coverage.get());
}

constexpr const char kPluginDoc[] =
    "Records the traffic of httpx clients into a CoverageMap.\n"
    "\n"
    "Usually reached as coverage.httpx. coverage must be a CoverageMap\n"
    "(TypeError otherwise).";

constexpr const char kTrackClientDoc[] =
    "Record every exchange of the client from now on.\n"
    "\n"
    "Puts a SyncResponseHook (Client) or an AsyncResponseHook (AsyncClient)\n"
    "first into client.event_hooks[\"response\"] and wraps the client's send,\n"
    "which puts the hook back when the event hooks were replaced. An exchange\n"
    "is recorded when its response is closed: with its body when it was read\n"
    "whole, without one when a stream was left unfinished. Tracking the\n"
    "client again into the same map changes nothing.\n"
    "\n"
    "Args:\n"
    "    client: An httpx.Client or httpx.AsyncClient (httpx2 clients too).\n"
    "\n"
    "Returns:\n"
    "    The same client, so that it can be tracked where it is made.\n"
    "\n"
    "Raises:\n"
    "    TypeError: client is neither kind of client, or its event_hooks are not\n"
    "        a dict with a list under \"response\".";

constexpr const char kRecordDoc[] =
    "Record one httpx exchange.\n"
    "\n"
    "Args:\n"
    "    request: The httpx.Request that was sent.\n"
    "    response: The httpx.Response, or None (the default) to record the\n"
    "        request alone.\n"
    "    timestamp: Seconds since the epoch, a float or an int. None (the default)\n"
    "        means now.\n"
    "\n"
    "Raises:\n"
    "    ValueError: The method is not an HTTP method name, or the URL does not\n"
    "        parse (\"Invalid URL: ...\").\n"
    "    TypeError: An attribute of the objects has the wrong type.";

constexpr const char kResponseHookDoc[] =
    "response_hook($self)\n--\n\n"
    "Return a new SyncResponseHook that records into the same map.\n"
    "\n"
    "For a Client that installs its hooks itself:\n"
    "httpx.Client(event_hooks={\"response\": [coverage.httpx.response_hook()]}).";

constexpr const char kAsyncResponseHookDoc[] =
    "async_response_hook($self)\n--\n\n"
    "Return a new AsyncResponseHook that records into the same map.\n"
    "\n"
    "For an AsyncClient that installs its hooks itself:\n"
    "httpx.AsyncClient(event_hooks={\"response\": [coverage.httpx.async_response_hook()]}).";

const std::string kTrackClientSignedDoc = method_doc("$self", kTrackClient, kTrackClientDoc);
const std::string kRecordSignedDoc = method_doc("$self", kRecord, kRecordDoc);

PyMethodDef httpx_plugin_methods[] = {
    {"track_client", as_method(&shared_method<PluginFields, httpx_plugin_class, kTrackClient, &track_client>),
     METH_FASTCALL | METH_KEYWORDS, kTrackClientSignedDoc.c_str()},
    {"record", as_method(&shared_method<PluginFields, httpx_plugin_class, kRecord, &record>),
     METH_FASTCALL | METH_KEYWORDS, kRecordSignedDoc.c_str()},
    {"response_hook", as_method(&shared_no_args_method<PluginFields, httpx_plugin_class, &response_hook>), METH_NOARGS,
     kResponseHookDoc},
    {"async_response_hook", as_method(&shared_no_args_method<PluginFields, httpx_plugin_class, &async_response_hook>),
     METH_NOARGS, kAsyncResponseHookDoc},
    {nullptr, nullptr, 0, nullptr},
};

PluginClassSpec<httpx_plugin_class> httpx_plugin_spec("builtins.HttpxPlugin", kPluginDoc,
                                                      {Py_tp_methods, httpx_plugin_methods});

LazyType httpx_plugin_class(&httpx_plugin_spec.spec, "HttpxPlugin");

// ---- SyncResponseHook and AsyncResponseHook: hook(response)

constexpr Parameter kHookParameters[] = {{"response", ParameterKind::positional_or_keyword, true}};
constexpr Signature kHookCall{"__call__", kHookParameters};

PyRef call_sync_hook(PluginObject& hook, PyObject** values) {
  PyObject* response = values[0];
  PyRef request = httpx_response_request(response);
  record_httpx_hook_exchange(hook.fields.coverage.get(), request.get(), response, false);
  return PyRef::borrow(Py_None);
}

constexpr const char kSyncHookDoc[] =
    "An httpx response hook for a Client that records into a CoverageMap.\n"
    "\n"
    "hook(response) reads response.request at once and records the exchange\n"
    "when the response is closed (at once when it is closed already); returns\n"
    "None. A method or URL the map cannot take records nothing rather than\n"
    "failing the request.";

PluginClassSpec<sync_response_hook_class> sync_hook_spec(
    "builtins.SyncResponseHook", kSyncHookDoc,
    {Py_tp_call, reinterpret_cast<void*>(&shared_call_slot<PluginFields, kHookCall, &call_sync_hook>)});

LazyType sync_response_hook_class(&sync_hook_spec.spec, "SyncResponseHook");

// ---- AsyncResponseHookAwaitable

struct AwaitableFields {
  bool finished = false;  // changed only under the awaitable's exclusive borrow
  PyRef result;           // the value of the final StopIteration; taken out by the first step
  PyRef coverage;
  PyRef request;
  PyRef response;
  // Made by a tracked client's hook: a method this system does not know records nothing rather than
  // raising ValueError inside the client's request (an awaitable made by its constructor raises).
  bool from_hook = false;

  template <typename F>
  void for_each_reference(F&& f) {
    f(result);
    f(coverage);
    f(request);
    f(response);
  }
};
using AwaitableObject = Instance<AwaitableFields>;

constexpr Parameter kAwaitableParameters[] = {
    {"coverage", ParameterKind::positional_or_keyword, true},
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, true},
    {"result", ParameterKind::positional_or_keyword, true},
};
constexpr Signature kAwaitableConstructor{"__new__", kAwaitableParameters};

PyRef make_awaitable(PyObject* coverage, PyObject* request, PyObject* response, PyRef result, bool from_hook) {
  return make_instance(awaitable_class, AwaitableFields{false, std::move(result), PyRef::borrow(coverage),
                                                        PyRef::borrow(request), PyRef::borrow(response), from_hook});
}

PyObject* awaitable_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_tuple_call(kAwaitableConstructor, args, kwargs, values);
    PyObject* coverage = coverage_argument(values[0]);
    return make_awaitable(coverage, values[1], values[2], PyRef::borrow(values[3]), false).release();
  });
}

// The awaitable behaves as a coroutine that never suspends: its first step records (or leaves the
// recording to the response stream's close) and ends with `result`; throw() and close() end it
// without recording; any step after the end raises what a finished coroutine raises.
enum class Step { next, send, throw_in, close };

PyObject* awaitable_step(PyObject* self, Step kind, PyObject* const* args = nullptr, Py_ssize_t nargs = 0) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyRef exc = kind == Step::throw_in ? thrown_exception(args, nargs) : PyRef();
    AwaitableObject& awaitable = *AwaitableObject::from(self);
    ExclusiveCall call(awaitable.borrow);
    AwaitableFields& fields = awaitable.fields;
    if (kind == Step::close) {
      fields.finished = true;
      fields.result.reset();
      return Py_NewRef(Py_None);
    }
    if (fields.finished) step_after_end();
    fields.finished = true;
    PyRef result = std::move(fields.result);
    if (kind == Step::throw_in) raise_thrown(exc.get());
    require_live(fields);
    record_httpx_hook_exchange(fields.coverage.get(), fields.request.get(), fields.response.get(), true,
                               fields.from_hook);
    // An end with None as a coroutine's own iterator ends: __next__ with no StopIteration made (an await
    // takes None, next() raises StopIteration() itself), send() with a StopIteration() without arguments.
    if (!result || result.get() == Py_None) {
      if (kind == Step::send) PyErr_SetNone(PyExc_StopIteration);
      return nullptr;
    }
    return set_stop_iteration(result.get());
  });
}

PyObject* awaitable_next(PyObject* self) { return awaitable_step(self, Step::next); }
// A coroutine that has not started takes only None; the awaitable takes any value, as its one step
// does not look at it.
PyObject* awaitable_send(PyObject* self, PyObject*) { return awaitable_step(self, Step::send); }
PyObject* awaitable_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  return awaitable_step(self, Step::throw_in, args, nargs);
}
PyObject* awaitable_close(PyObject* self, PyObject*) { return awaitable_step(self, Step::close); }

constexpr const char kAwaitableDoc[] =
    "What an AsyncResponseHook returns: awaiting it records the exchange.\n"
    "\n"
    "It finishes at its first step: the exchange of request and response is\n"
    "recorded into coverage (when the response closes, if it is still open) and\n"
    "the await gives result. A second await raises RuntimeError, as for a\n"
    "coroutine. Made directly (coverage must be a CoverageMap), it raises\n"
    "ValueError for a method that is not an HTTP method name.";

constexpr const char kSendDoc[] =
    "send($self, value)\n--\n\n"
    "Run the one step, as coroutine.send(); value is ignored.\n"
    "\n"
    "Records the exchange and raises StopIteration carrying the result.";

constexpr const char kThrowDoc[] =
    "throw($self, typ, val=None, tb=None, /)\n--\n\n"
    "Raise the exception here, as coroutine.throw(); nothing is recorded.";

constexpr const char kCloseDoc[] =
    "close($self)\n--\n\n"
    "Finish without recording, as coroutine.close().";

PyMethodDef awaitable_methods[] = {
    {"send", &awaitable_send, METH_O, kSendDoc},
    {"throw", as_method(&awaitable_throw), METH_FASTCALL, kThrowDoc},
    {"close", &awaitable_close, METH_NOARGS, kCloseDoc},
    {nullptr, nullptr, 0, nullptr},
};

IntegrationClassSpec<AwaitableFields> awaitable_spec(
    "builtins.AsyncResponseHookAwaitable",
    signed_doc("AsyncResponseHookAwaitable", "", kAwaitableConstructor, kAwaitableDoc), 0,
    {{Py_tp_new, reinterpret_cast<void*>(&awaitable_new)},
     {Py_am_await, reinterpret_cast<void*>(&self_under_shared_borrow<AwaitableFields>)},
     {Py_tp_iter, reinterpret_cast<void*>(&self_under_shared_borrow<AwaitableFields>)},
     {Py_tp_iternext, reinterpret_cast<void*>(&awaitable_next)},
     {Py_tp_methods, awaitable_methods}});

LazyType awaitable_class(&awaitable_spec.spec, "AsyncResponseHookAwaitable");

// ---- AsyncResponseHook

PyRef call_async_hook(PluginObject& hook, PyObject** values) {
  PyObject* response = values[0];
  PyRef request = httpx_response_request(response);
  return make_awaitable(hook.fields.coverage.get(), request.get(), response, PyRef::borrow(Py_None), true);
}

constexpr const char kAsyncHookDoc[] =
    "An httpx response hook for an AsyncClient that records into a CoverageMap.\n"
    "\n"
    "hook(response) reads response.request at once and returns an\n"
    "AsyncResponseHookAwaitable, which the client awaits; the exchange is\n"
    "recorded when the response is closed.\n"
    "\n"
    "Raises:\n"
    "    AttributeError: response has no request.";

PluginClassSpec<async_response_hook_class> async_hook_spec(
    "builtins.AsyncResponseHook", kAsyncHookDoc,
    {Py_tp_call, reinterpret_cast<void*>(&shared_call_slot<PluginFields, kHookCall, &call_async_hook>)});

LazyType async_response_hook_class(&async_hook_spec.spec, "AsyncResponseHook");

constexpr const char kHttpxDoc[] =
    "A new HttpxPlugin that records httpx clients into this map.\n"
    "\n"
    "coverage.httpx.track_client(client) records every exchange of a Client or\n"
    "an AsyncClient.";

const PyGetSetDef httpx_attribute = plugin_attribute_entry<httpx_plugin_class>("httpx", kHttpxDoc);

}  // namespace

InternedNames<HttpxNames> httpx_names([]() -> const HttpxNames* {
  return new HttpxNames{intern_name("event_hooks"), intern_name("stream"),      intern_name("_stream"),
                        intern_name("is_closed"),   intern_name("aclose"),      intern_name("__str__"),
                        intern_name("_content"),    intern_name("_elapsed"),    intern_name("_uri_reference"),
                        intern_name("_request"),    intern_name("_event_hooks")};
});

CoverageMapExtension httpx_extension() { return {{}, {&httpx_attribute, 1}}; }

}  // namespace lumivore::bindings

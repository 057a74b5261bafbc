// requests integration, all of it: how a prepared request and its response are read (the exchange
// sources), and CoverageMap.requests, which hands out a RequestsPlugin, whose track_session wraps the
// Session's `send` and appends a ResponseHook to its "response" hooks.
//
// requests dispatches the hooks of the request being sent, which are the session's only when the call
// gives none: `session.get(url, hooks=...)` replaces them, and a suite may reassign `session.hooks`.
// So the wrapped `send` puts a SentRequestHook, bound to the request it sends, first into that
// request's own hooks for the call: every response of a tracked session is recorded once, before the
// user's hooks run (a hook that then raises does not decide whether the exchange counted), and from
// the request that was sent when an adapter leaves `response.request` unset. The session's own hook
// records for a session that only took over its hooks (a state set with __setstate__); a copy made by
// copy or deepcopy is tracked anew through its own `send` (tracked_copies.h). A body sent from a stream
// is had again as sent_request_body.h describes: the wrapped `send` puts a body tap in place of an
// iterable body, or notes where a seekable file starts, and the SentRequestHook takes the bytes.
#include "bindings/integrations/requests_integration.h"

#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/integrations/shared/library_readers.h"
#include "bindings/python/python_values.h"
#include "core/utf8.h"
#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/sent_request_body.h"
#include "bindings/integrations/shared/stream_tap.h"
#include "bindings/integrations/shared/tracked_copies.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/signature_text.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_names.h"

namespace lumivore::bindings {
namespace {

// The names of requests' objects that only this integration reads (python_names.h has the shared ones).
struct RequestsNames {
  PyObject* hooks;
  PyObject* Session;
  PyObject* content;           // "_content", a response's body once read (False before)
  PyObject* content_consumed;  // "_content_consumed"
};

InternedNames<RequestsNames> requests_names([]() -> const RequestsNames* {
  return new RequestsNames{intern_name("hooks"), intern_name("Session"), intern_name("_content"),
                           intern_name("_content_consumed")};
});

LibraryClass requests_response_class("requests.models", "Response");

// ---- reading an exchange (exchange_reading.h)

std::string requests_url(PyObject* request) { return text_attribute(request, names().url); }

Body requests_body(PyObject* request) {
  PyRef body = get_attribute(request, names().body);
  if (body.get() == Py_None) return std::nullopt;
  if (PyBytes_Check(body.get())) {
    return std::string(PyBytes_AS_STRING(body.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(body.get())));
  }
  return text_value(body.get());
}

// `content` of requests' own Response (exactly), which keeps its body in `_content` once read and then
// returns it from there, noting `_content_consumed`: taken from there, with the same note; a body not
// read yet (False) goes through the property, which reads it.
PyRef requests_content(PyObject* response) {
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(response, requests_names().content, &found) < 0) python_call_failed();
  PyRef kept = PyRef::steal(found);
  if (kept && kept.get() != Py_False) {
    if (PyObject_SetAttr(response, requests_names().content_consumed, Py_True) < 0) python_call_failed();
    return kept;
  }
  return get_attribute(response, names().content);
}

// `content` by the Exact bytes rule.
Body read_requests_content(PyObject* response) {
  if (requests_response_class.is_type_of(response)) return exact_bytes(requests_content(response).get());
  return read_content_bytes(response);
}

constexpr ExchangeSource kRequests{
    &requests_url,          &read_stored_headers,
    &requests_body,         [](PyObject* response, float) { return read_elapsed_seconds(response); },
    &read_requests_content, &read_response_status,
    &read_stored_headers,
};

// A header name or value as a session's hook sees it: requests sends str as well as bytes (as they
// are); bytes become text with invalid UTF-8 replaced. Viewed where it can be (a str's own UTF-8),
// else made in `scratch`. Anything else: nullopt.
std::optional<std::string_view> requests_header_text(PyObject* value, std::string& scratch) {
  if (PyUnicode_Check(value)) return lossy_text_view(value, scratch);
  if (!PyBytes_Check(value)) return std::nullopt;
  scratch.clear();
  append_utf8_lossy(scratch,
                    std::string_view(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))));
  return std::string_view(scratch);
}

// One (name, value) pair of a prepared request's headers into `headers`, when requests_header_text
// reads both parts; a pair of another shape is left out.
void insert_hook_header(http::Headers& headers, PyObject* element, std::string& name_scratch,
                        std::string& value_scratch) {
  if (!PyTuple_Check(element) || PyTuple_GET_SIZE(element) != 2) return;
  std::optional<std::string_view> name = requests_header_text(PyTuple_GET_ITEM(element, 0), name_scratch);
  std::optional<std::string_view> value = requests_header_text(PyTuple_GET_ITEM(element, 1), value_scratch);
  if (name && value) headers.insert(*name, *value);
}

// The headers of `pairs`, a list of (name, value) pairs as stored_header_pairs gives it, for a hook.
http::Headers hook_headers_of_pairs(PyObject* pairs) {
  http::Headers headers;
  std::string name_scratch;  // used only for bytes and for texts holding lone surrogates
  std::string value_scratch;
  const Py_ssize_t count = PyList_GET_SIZE(pairs);
  headers.reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(count) * 32);
  for (Py_ssize_t i = 0; i < count; ++i)
    insert_hook_header(headers, PyList_GET_ITEM(pairs, i), name_scratch, value_scratch);
  return headers;
}

// The prepared request's headers for a session's hook: every (name, value) pair of its items() whose
// parts requests_header_text reads (a CaseInsensitiveDict's through stored_header_pairs); a failing
// items() call gives none. requests accepts bytes values, which the `record` reader refuses.
http::Headers requests_hook_headers(PyObject* request) {
  PyRef source = get_attribute(request, names().headers);
  if (PyRef pairs = stored_header_pairs(source.get())) return hook_headers_of_pairs(pairs.get());
  http::Headers headers;
  std::string name_scratch;
  std::string value_scratch;
  PyRef items = PyRef::steal(PyObject_CallMethodNoArgs(source.get(), names().items));
  if (!items) {
    discard_python_error();
    return headers;
  }
  PyRef iterator = python_result(PyObject_GetIter(items.get()));
  for (;;) {
    PyRef element = PyRef::steal(PyIter_Next(iterator.get()));
    if (!element) {
      if (PyErr_Occurred()) python_call_failed();
      return headers;
    }
    insert_hook_header(headers, element.get(), name_scratch, value_scratch);
  }
}

// What a session's response hook records of a prepared body: bytes and text as they are, another
// bytes-like object copied. A stream (a file, a generator) has been sent by the time the hook runs
// and cannot be read again without taking it from the test: no body, rather than a failed request.
Body hook_body_value(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  if (PyBytes_Check(value)) {
    return std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
  }
  if (PyUnicode_Check(value)) return lossy_text_value(value);
  if (!PyObject_CheckBuffer(value)) return std::nullopt;
  Py_buffer view;
  if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) < 0) {
    discard_python_error();
    return std::nullopt;
  }
  std::string bytes(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return bytes;
}

Body requests_hook_body(PyObject* request) {
  PyRef body = get_attribute(request, names().body);
  return hook_body_value(body.get());
}

constexpr ExchangeSource kRequestsHook{
    &requests_url,          &requests_hook_headers,
    &requests_hook_body,    [](PyObject* response, float) { return read_elapsed_seconds(response); },
    &read_requests_content, &read_response_status,
    &read_stored_headers,
};

// A response asked for with stream=True reaches the hook unread. Its body is left to the test: reading
// it would take the raw stream from the test, wait for a stream that does not end, or raise the
// library's decoding error in a test that never reads the body.
constexpr ExchangeSource kRequestsStreamHook{
    &requests_url,
    &requests_hook_headers,
    &requests_hook_body,
    [](PyObject* response, float) { return read_elapsed_seconds(response); },
    [](PyObject*) -> Body { return std::nullopt; },
    &read_response_status,
    &read_stored_headers,
};

// RequestsPlugin.record's exchange: a prepared request and its response, read in the order of
// exchange_reading.h.
void record_requests_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp) {
  hand_over(coverage, read_exchange(kRequests, request, response, timestamp, 0.0f));
}

// ---- a hook's exchange kept as it is and read with its batch (openapi/record/deferred_exchange.h)
//
// The parts of an exchange between requests' own PreparedRequest and Response, held as the hook found
// them when each is a value that cannot change afterwards: the URL (an ASCII str), the request's
// header pairs (a list of its own of the store's tuples, each part exact str or bytes), its body (None,
// exact bytes or str), the response's header pairs (exact str) and body (exact bytes or None). The method,
// status, time taken and timestamp are taken at once, and so is the note that the body was read. The
// batch reads them as kRequestsHook reads the objects.
class HeldRequestsExchange final : public openapi::DeferredExchange {
 public:
  http::Method method = http::Method::GET;
  PyRef url;
  PyRef pairs;
  PyRef body;
  PyRef response_pairs;
  PyRef content;
  std::uint16_t status = 0;
  float elapsed = 0;
  double timestamp = 0;
  std::size_t bytes = 0;

  std::size_t text_bytes() const noexcept override { return bytes; }

  std::optional<openapi::Interaction> read() override {
    std::optional<openapi::Interaction> built = try_make_interaction(
        method, str_utf8(url.get()), hook_body_value(body.get()), hook_headers_of_pairs(pairs.get()));
    if (!built) return built;
    openapi::InteractionResponse& part = built->response.emplace();
    part.status_code = status;
    part.elapsed = elapsed;
    part.body = exact_bytes(content.get());
    part.headers = headers_from_distinct_pairs(response_pairs.get());
    built->timestamp = timestamp;
    return built;
  }
};

LibraryClass requests_prepared_class("requests.models", "PreparedRequest");

// The length of `text` (exact str or bytes) in bytes, about: a str's in its own width.
std::size_t held_bytes(PyObject* text) {
  if (PyBytes_Check(text)) return static_cast<std::size_t>(PyBytes_GET_SIZE(text));
  return static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)) * PyUnicode_KIND(text);
}

bool exact_text(PyObject* value) { return PyUnicode_CheckExact(value) || PyBytes_CheckExact(value); }

// The bytes that the parts of `pairs` (stored_header_pairs') hold, when every part is exact str (or
// bytes, with `bytes_too`); nullopt otherwise. The list is the caller's own: no other thread changes it.
std::optional<std::size_t> held_pairs_bytes(PyObject* pairs, bool bytes_too) {
  std::size_t bytes = 0;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pairs); ++i) {
    PyObject* pair = PyList_GET_ITEM(pairs, i);
    for (Py_ssize_t part = 0; part < 2; ++part) {
      PyObject* text = PyTuple_GET_ITEM(pair, part);
      if (!(bytes_too ? exact_text(text) : PyUnicode_CheckExact(text))) return std::nullopt;
      bytes += held_bytes(text);
    }
  }
  return bytes;
}

// What a hook does with its exchange: holds it (held_exchange), reads it at once, as it always did
// (reading requests' own classes again changes nothing), or records nothing.
enum class Holding : unsigned char { held, read_now, nothing };

// The exchange held as above into `held`, read in kRequestsHook's order. A URL that the parser refuses
// records nothing, and the immediate reading reads none of the response then: a failing read of the
// response, which the URL's own parse would have come before, fails nothing.
Holding held_exchange(PyObject* request, PyObject* response, std::unique_ptr<HeldRequestsExchange>& held) {
  if (!requests_prepared_class.is_type_of(request) || !requests_response_class.is_type_of(response)) {
    return Holding::read_now;
  }
  held = std::make_unique<HeldRequestsExchange>();
  PyRef method = get_attribute(request, names().method);
  if (!is_ascii_str(method.get())) return Holding::read_now;
  const std::optional<http::Method> known = http::parse_method_name(str_utf8(method.get()));
  if (!known) return Holding::read_now;
  held->method = *known;
  held->url = get_attribute(request, names().url);
  if (!is_ascii_str(held->url.get())) return Holding::read_now;
  PyRef request_headers = get_attribute(request, names().headers);
  held->pairs = stored_header_pairs(request_headers.get());
  if (!held->pairs) return Holding::read_now;
  const std::optional<std::size_t> request_pair_bytes = held_pairs_bytes(held->pairs.get(), true);
  if (!request_pair_bytes) return Holding::read_now;
  held->body = get_attribute(request, names().body);
  if (held->body.get() != Py_None && !exact_text(held->body.get())) return Holding::read_now;
  try {
    held->status = read_response_status(response);
    held->elapsed = read_elapsed_seconds(response);
    held->content = requests_content(response);
  } catch (const PythonErrorSet&) {
    if (try_make_interaction(held->method, str_utf8(held->url.get()), std::nullopt, http::Headers())) throw;
    discard_python_error();
    return Holding::nothing;
  }
  if (held->content.get() != Py_None && !PyBytes_CheckExact(held->content.get())) return Holding::read_now;
  PyRef response_headers = get_attribute(response, names().headers);
  held->response_pairs = stored_header_pairs(response_headers.get());
  if (!held->response_pairs) return Holding::read_now;
  const std::optional<std::size_t> response_pair_bytes = held_pairs_bytes(held->response_pairs.get(), false);
  if (!response_pair_bytes) return Holding::read_now;
  held->timestamp = unix_time_now();
  held->bytes = held_bytes(held->url.get()) + *request_pair_bytes + *response_pair_bytes;
  for (PyObject* body : {held->body.get(), held->content.get()}) {
    if (body != Py_None) held->bytes += held_bytes(body);
  }
  return Holding::held;
}

// A hook's exchange: the request has been sent when a hook runs, and a hook must not fail a request
// that went well: a method this system does not know, or a URL that its parser refuses, records
// nothing. `sent`, when it holds a body, is the body the tracked send saw go out from a stream
// (sent_request_body.h); otherwise a stream body (a file, a generator) is none, another bytes-like body
// is copied; bytes header names and values are read as text; with `streamed` (the hook was called with
// stream=True) the response body is not read. An exchange that can be held (held_exchange) is read
// with its batch.
void record_requests_hook_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                                   bool streamed, const SentBody& sent) {
  if (!streamed && !sent && (timestamp == nullptr || timestamp == Py_None)) [[likely]] {
    std::unique_ptr<HeldRequestsExchange> held;
    switch (held_exchange(request, response, held)) {
      case Holding::held:
        return hand_over(coverage, std::move(held));
      case Holding::nothing:
        return;
      case Holding::read_now:
        break;
    }
  }
  hand_over(coverage, read_exchange(streamed ? kRequestsStreamHook : kRequestsHook, request, response, timestamp, 0.0f,
                                    Caller::client, sent));
}

extern LazyType requests_plugin_class;
extern LazyType response_hook_class;

// ---- RequestsPlugin

constexpr Parameter kTrackSessionParameters[] = {{"session", ParameterKind::positional_or_keyword, true}};
constexpr Signature kTrackSession{"track_session", kTrackSessionParameters};

constexpr Parameter kRecordParameters[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, true},
    {"timestamp", ParameterKind::positional_or_keyword, false},
};
constexpr Signature kRecord{"record", kRecordParameters};

// Whether `hook` is one of this module's requests hooks for `coverage`.
bool is_hook_for(PyObject* hook, PyObject* coverage);

// The session's `send` as track_session left it: a SessionSend for `coverage` anywhere in the chain of
// wrappers means the session is tracked into that map already.
bool sends_into(PyObject* session, PyObject* coverage);

PyRef make_session_send(PyObject* coverage, PyRef wrapped);

// requests' own `send` bound to `session` when `send` is the class's stand-in bound to it (below), so
// that a tracked session's sends do not pass the stand-in; `send` itself otherwise.
PyRef without_class_stand_in(PyObject* session, PyRef send);

// Puts the stand-ins into requests.Session once per process (below).
void install_class_stand_ins();

// A copy of a tracked session (tracked_copies.h) takes its hooks without the maps' hooks and is
// tracked anew.
// The copy is tracked before its state (the hooks among it) is filled in: it records through its own
// `send`, which needs no hook of the session's.
PyRef without_map_hooks(PyObject* state);
void track_copy(PyObject* session, PyObject* coverage);

constexpr TrackingKind kSessionTracking{&track_copy, &without_map_hooks};

void track_copy(PyObject* session, PyObject* coverage) {
  PyRef send = without_class_stand_in(session, get_attribute(session, names().send));
  PyRef wrapper = make_session_send(coverage, std::move(send));
  if (PyObject_SetAttr(session, names().send, wrapper.get()) < 0) python_call_failed();
  track_copies(session, coverage, kSessionTracking);
}

void track_into(PyObject* session, PyObject* coverage) {
  install_class_stand_ins();
  PyRef hook = make_plugin(response_hook_class, coverage);
  add_response_hook(session, requests_names().hooks, "Session", hook.get());
  track_copy(session, coverage);
}

PyRef track_session(PluginObject& plugin, PyObject** values) {
  PyObject* session = values[0];
  PyObject* coverage = plugin.fields.coverage.get();
  PyRef requests = import_module("requests");
  PyRef session_class = get_attribute(requests.get(), requests_names().Session);
  if (!is_instance(session, session_class.get())) raise(PyExc_TypeError, "Expected a `requests.Session` instance");
  // Tracking again into the same map changes nothing: each exchange is recorded once.
  if (!sends_into(session, coverage)) track_into(session, coverage);
  return PyRef::borrow(session);
}

PyRef record(PluginObject& plugin, PyObject** values) {
  record_requests_exchange(plugin.fields.coverage.get(), values[0], values[1], values[2]);
  return PyRef::borrow(Py_None);
}

PyRef response_hook(PluginObject& plugin) {
  install_class_stand_ins();
  return make_plugin(response_hook_class, plugin.fields.coverage.get());
}

constexpr const char kPluginDoc[] =
    "Records the traffic of requests sessions into a CoverageMap.\n"
    "\n"
    "Usually reached as coverage.requests. coverage must be a CoverageMap\n"
    "(TypeError otherwise).";

constexpr const char kTrackSessionDoc[] =
    "Record every response the session receives from now on.\n"
    "\n"
    "Appends a ResponseHook to session.hooks[\"response\"] and wraps the\n"
    "session's send, so that each response is recorded once, before the hooks\n"
    "of the call run, even when a call passes hooks of its own. Tracking the\n"
    "session again into the same map changes nothing.\n"
    "\n"
    "Args:\n"
    "    session: A requests.Session.\n"
    "\n"
    "Returns:\n"
    "    The same session, so that it can be tracked where it is made.\n"
    "\n"
    "Raises:\n"
    "    TypeError: session is not a requests.Session, or its hooks are not a\n"
    "        dict with a list under \"response\".";

constexpr const char kRecordDoc[] =
    "Record one requests exchange.\n"
    "\n"
    "Args:\n"
    "    request: The sent request, a requests.PreparedRequest (response.request).\n"
    "    response: The requests.Response, or None to record the request alone.\n"
    "    timestamp: Seconds since the epoch, a float or an int. None (the default)\n"
    "        means now.\n"
    "\n"
    "Raises:\n"
    "    ValueError: The method is not an HTTP method name, or the URL does not\n"
    "        parse (\"Invalid URL: ...\").\n"
    "    TypeError: An attribute of the objects has the wrong type.";

constexpr const char kResponseHookDoc[] =
    "response_hook($self)\n--\n\n"
    "Return a new ResponseHook that records into the same map.\n"
    "\n"
    "For code that installs its hooks itself:\n"
    "session.hooks[\"response\"].append(coverage.requests.response_hook()).";

const std::string kTrackSessionSignedDoc = method_doc("$self", kTrackSession, kTrackSessionDoc);
const std::string kRecordSignedDoc = method_doc("$self", kRecord, kRecordDoc);

PyMethodDef requests_plugin_methods[] = {
    {"track_session", as_method(&shared_method<PluginFields, requests_plugin_class, kTrackSession, &track_session>),
     METH_FASTCALL | METH_KEYWORDS, kTrackSessionSignedDoc.c_str()},
    {"record", as_method(&shared_method<PluginFields, requests_plugin_class, kRecord, &record>),
     METH_FASTCALL | METH_KEYWORDS, kRecordSignedDoc.c_str()},
    {"response_hook", as_method(&shared_no_args_method<PluginFields, requests_plugin_class, &response_hook>),
     METH_NOARGS, kResponseHookDoc},
    {nullptr, nullptr, 0, nullptr},
};

PluginClassSpec<requests_plugin_class> requests_plugin_spec("builtins.RequestsPlugin", kPluginDoc,
                                                            {Py_tp_methods, requests_plugin_methods});

LazyType requests_plugin_class(&requests_plugin_spec.spec, "RequestsPlugin");

// ---- ResponseHook: hook(response, timestamp=None, *, stream=None, **ignored)
//
// A Session calls its response hooks with the keywords of its send, `stream` among them.

constexpr Parameter kHookParameters[] = {
    {"response", ParameterKind::positional_or_keyword, true},
    {"timestamp", ParameterKind::positional_or_keyword, false},
    {"stream", ParameterKind::keyword_only, false},
};
constexpr Signature kHookCall{"__call__", kHookParameters};

// Records `response` from `request` (the response's own when it has one) with the hook's arguments.
// A response without a request and no request to fall back on records nothing: a test double of an
// adapter need not set one, and the request went well.
void record_hook_call(PyObject* coverage, PyObject* sent, PyObject* response, PyObject** values,
                      const SentBody& sent_body = {}) {
  PyRef request = get_attribute(response, names().request);
  if (request.get() == Py_None) {
    if (sent == nullptr) return;
    request = PyRef::borrow(sent);
  }
  bool streamed = false;
  if (values[2] != nullptr) {
    const int truth = PyObject_IsTrue(values[2]);
    if (truth < 0) python_call_failed();
    streamed = truth == 1;
  }
  record_requests_hook_exchange(coverage, request.get(), response, values[1], streamed, sent_body);
}

PyRef call_hook(PluginObject& hook, PyObject** values) {
  record_hook_call(hook.fields.coverage.get(), nullptr, values[0], values);
  return PyRef::borrow(Py_None);
}

// A hook holds only its map, which a copy shares: a copied or deep-copied hook is the hook itself, so
// that a copied session records into the same map as its original.
PyObject* same_object(PyObject* self, PyObject* const*, Py_ssize_t) { return Py_NewRef(self); }

// The map cannot travel through pickle, and a pickled tracked session loads untracked: a pickled hook
// loads as None.__init__, a callable that takes any arguments, does nothing and returns None, which
// requests calls as a hook like any other (a hook's None leaves the response as it is).
PyObject* reduce_to_nothing(PyObject*, PyObject*) {
  return guarded<PyObject*>(nullptr, [] {
    PyRef builtins = import_module("builtins");
    PyRef getattr = python_result(PyObject_GetAttrString(builtins.get(), "getattr"));
    return python_result(Py_BuildValue("(O(Os))", getattr.get(), Py_None, "__init__")).release();
  });
}

PyMethodDef response_hook_methods[] = {
    {"__copy__", as_method(&same_object), METH_FASTCALL, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", as_method(&same_object), METH_FASTCALL, "__deepcopy__($self, memo, /)\n--\n\n"},
    {"__reduce__", &reduce_to_nothing, METH_NOARGS, "__reduce__($self, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kHookDoc[] =
    "A requests response hook that records into a CoverageMap.\n"
    "\n"
    "hook(response, timestamp=None, **kwargs) records response.request with\n"
    "response (timestamp None: now) and returns None; the other keywords that\n"
    "a Session passes to its hooks are ignored, and with stream=True the body\n"
    "of the response is left unread. A method or URL the map cannot take\n"
    "records nothing rather than failing the request.";

PluginClassSpec<response_hook_class> response_hook_spec(
    "builtins.ResponseHook", kHookDoc,
    {Py_tp_call, reinterpret_cast<void*>(&shared_call_slot<PluginFields, kHookCall, &call_hook, true>)},
    {Py_tp_methods, response_hook_methods});

LazyType response_hook_class(&response_hook_spec.spec, "ResponseHook");

// ---- SentRequestHook: the hook a tracked `send` gives the request it sends, same call as ResponseHook

struct SentHookFields {
  PyRef coverage;
  PyRef request;  // the PreparedRequest being sent
  // A body sent from a stream: the body tap in the request's `body` for the send, or the seekable file
  // with the position the send started from.
  PyRef tap;
  PyRef file;
  PyRef start;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(request);
    f(tap);
    f(file);
    f(start);
  }
};
using SentHookObject = Instance<SentHookFields>;

extern LazyType sent_request_hook_class;

// Puts the caller's body back in place of `tap`, when the request still holds the tap.
void untap_body(PyObject* request, PyObject* tap) {
  PyRef body = get_attribute(request, names().body);
  if (body.get() != tap) return;
  PyRef original = tapped_iterable(tap);
  if (PyObject_SetAttr(request, names().body, original.get()) < 0) python_call_failed();
}

// The body the send streamed, once it is sent: what the tap kept (the request's body given back
// first), or the file read again; nothing (the request's own body is read) for a body sent as it is.
SentBody streamed_body(const SentHookFields& fields) {
  if (fields.tap) {
    untap_body(fields.request.get(), fields.tap.get());
    return take_tapped_body(fields.tap.get());
  }
  if (fields.file) return reread_sent_file(fields.file.get(), fields.start.get());
  return std::nullopt;
}

// call_sent_hook of a request whose body went out from a stream. Out of line: most bodies are sent as
// they are, and the hook then records the request's own.
[[gnu::cold]] [[gnu::noinline]] void record_streamed_hook_call(SentHookObject& hook, PyObject** values) {
  const SentBody sent = streamed_body(hook.fields);
  record_hook_call(hook.fields.coverage.get(), hook.fields.request.get(), values[0], values, sent);
}

PyRef call_sent_hook(SentHookObject& hook, PyObject** values) {
  if (hook.fields.tap || hook.fields.file) [[unlikely]] {
    record_streamed_hook_call(hook, values);
  } else {
    record_hook_call(hook.fields.coverage.get(), hook.fields.request.get(), values[0], values);
  }
  return PyRef::borrow(Py_None);
}

IntegrationClassSpec<SentHookFields> sent_hook_spec(
    "builtins.SentRequestHook", "The response hook of one request sent by a tracked Session.",
    Py_TPFLAGS_DISALLOW_INSTANTIATION,
    {{Py_tp_call, reinterpret_cast<void*>(&shared_call_slot<SentHookFields, kHookCall, &call_sent_hook, true>)},
     {Py_tp_methods, response_hook_methods}});

LazyType sent_request_hook_class(&sent_hook_spec.spec, "SentRequestHook");

bool is_hook_for(PyObject* hook, PyObject* coverage) {
  if (Py_TYPE(hook) == response_hook_class.get()) return PluginObject::from(hook)->fields.coverage.get() == coverage;
  if (Py_TYPE(hook) == sent_request_hook_class.get()) {
    return SentHookObject::from(hook)->fields.coverage.get() == coverage;
  }
  return false;
}

PyRef without_map_hooks(PyObject* state) {
  if (!PyDict_Check(state)) return PyRef::borrow(state);
  PyObject* hooks = nullptr;
  if (PyDict_GetItemRef(state, requests_names().hooks, &hooks) < 0) python_call_failed();
  PyRef held = PyRef::steal(hooks);
  if (hooks == nullptr || !PyDict_Check(hooks)) return PyRef::borrow(state);
  PyObject* listed = nullptr;
  if (PyDict_GetItemRef(hooks, names().response, &listed) < 0) python_call_failed();
  PyRef list = PyRef::steal(listed);
  if (listed == nullptr || !PyList_Check(listed)) return PyRef::borrow(state);
  PyRef kept = PyRef::steal_checked(PyList_New(0));
  PyRef items = python_result(PyList_GetSlice(listed, 0, PY_SSIZE_T_MAX));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* hook = PyList_GET_ITEM(items.get(), i);
    if (Py_TYPE(hook) != response_hook_class.get() && Py_TYPE(hook) != sent_request_hook_class.get()) {
      check_status(PyList_Append(kept.get(), hook));
    }
  }
  PyRef clean_hooks = python_result(PyDict_Copy(hooks));
  check_status(PyDict_SetItem(clean_hooks.get(), names().response, kept.get()));
  PyRef clean = python_result(PyDict_Copy(state));
  check_status(PyDict_SetItem(clean.get(), requests_names().hooks, clean_hooks.get()));
  return clean;
}

// ---- SessionSend: a tracked Session's `send`

// `wrapped`: the `send` it replaced, the session's bound method or another map's SessionSend.
using SendFields = StandInFields;
using SendObject = Instance<SendFields>;

extern LazyType session_send_class;

PyRef make_session_send(PyObject* coverage, PyRef wrapped) {
  return make_instance(session_send_class, SendFields{PyRef::borrow(coverage), std::move(wrapped)});
}

bool sends_into(PyObject* session, PyObject* coverage) {
  PyRef send = PyRef::steal(PyObject_GetAttr(session, names().send));
  if (!send) python_call_failed();
  while (Py_TYPE(send.get()) == session_send_class.get()) {
    SendFields& fields = SendObject::from(send.get())->fields;
    if (fields.coverage.get() == coverage) return true;
    if (!fields.wrapped) return false;
    send = PyRef::borrow(fields.wrapped.get());
  }
  return false;
}

// `own` followed by the hooks of `listed`, requests' own list of them (exactly a list), other than this
// map's, copied under the list's lock in one pass (is_hook_for neither allocates nor calls Python) into
// a list made for as many as it held just before; an empty reference when it has grown meanwhile, for
// the caller to walk it as any other iterable.
PyRef own_first(PyObject* own, PyObject* listed, PyObject* coverage) {
  const Py_ssize_t room = PyList_GET_SIZE(listed);
  PyRef list = PyRef::steal_checked(PyList_New(room + 1));
  PyList_SET_ITEM(list.get(), 0, new_reference(own));
  Py_ssize_t kept = 1;
  bool copied = false;
  Py_BEGIN_CRITICAL_SECTION(listed);
  if (PyList_GET_SIZE(listed) <= room) [[likely]] {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(listed); ++i) {
      PyObject* hook = PyList_GET_ITEM(listed, i);
      if (!is_hook_for(hook, coverage)) PyList_SET_ITEM(list.get(), kept++, new_reference(hook));
    }
    copied = true;
  }
  Py_END_CRITICAL_SECTION();
  // The slots past `kept` were never filled: the list ends before them (its room stays allocated).
  Py_SET_SIZE(list.get(), kept);
  if (!copied) [[unlikely]]
    return PyRef();
  return list;
}

// The response hooks of `request` for this call: a SentRequestHook for `request` (and its streamed
// body, `sent`) first, then the request's own hooks without this map's (a redirect's request copies
// the hooks of the one before).
PyRef hooks_for_call(PyObject* coverage, PyObject* request, PyObject* hooks, SentHookFields&& sent) {
  PyRef listed;
  if (PyDict_CheckExact(hooks)) [[likely]] {
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(hooks, names().response, &found) < 0) python_call_failed();
    listed = PyRef::steal(found);
  } else {
    listed = PyRef::steal(PyObject_GetItem(hooks, names().response));
    if (!listed) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) python_call_failed();
      PyErr_Clear();
    }
  }
  sent.coverage = PyRef::borrow(coverage);
  sent.request = PyRef::borrow(request);
  PyRef own = make_instance(sent_request_hook_class, std::move(sent));
  PyRef list;
  if (listed && PyList_CheckExact(listed.get())) list = own_first(own.get(), listed.get(), coverage);
  if (!list) [[unlikely]] {
    list = PyRef::steal_checked(PyList_New(0));
    check_status(PyList_Append(list.get(), own.get()));
    if (listed && listed.get() != Py_None) {
      // requests takes a single callable as well as a list of them.
      if (PyCallable_Check(listed.get())) {
        if (!is_hook_for(listed.get(), coverage)) check_status(PyList_Append(list.get(), listed.get()));
      } else {
        PyRef iterator = python_result(PyObject_GetIter(listed.get()));
        while (PyRef hook = PyRef::steal(PyIter_Next(iterator.get()))) {
          if (!is_hook_for(hook.get(), coverage)) check_status(PyList_Append(list.get(), hook.get()));
        }
        if (PyErr_Occurred()) python_call_failed();
      }
    }
  }
  PyRef copy = python_result(PyDict_Copy(hooks));
  check_status(PyDict_SetItem(copy.get(), names().response, list.get()));
  return copy;
}

// How `request`'s body goes out, for the SentRequestHook: an iterable through a body tap, which the
// send puts in its place, a seekable file from the position it has now (sent_request_body.h). Most
// bodies go out as they are; the two streamed kinds are set up out of line (stream_body_from).
[[gnu::cold]] [[gnu::noinline]] void stream_body_from(SentHookFields& sent, PyObject* coverage, PyRef& body,
                                                      SentBodyKind kind) {
  if (kind == SentBodyKind::iterable) {
    sent.tap = make_body_tap(coverage, body.get(), false);
    return;
  }
  sent.start = file_position(body.get());
  if (sent.start) sent.file = std::move(body);
}

SentHookFields stream_body(PyObject* coverage, PyObject* request) {
  SentHookFields sent;
  PyRef body = get_attribute(request, names().body);
  const SentBodyKind kind = sent_body_kind(body.get());
  if (kind == SentBodyKind::iterable || kind == SentBodyKind::seekable_file) [[unlikely]] {
    stream_body_from(sent, coverage, body, kind);
  }
  return sent;
}

// A request without a dict of hooks is sent as it is (a failed read of its hooks forgotten).
[[gnu::cold]] [[gnu::noinline]] PyObject* send_as_is(PyObject* wrapped, PyObject* args, PyObject* call_kwargs,
                                                     bool read_failed) {
  if (read_failed) discard_python_error();
  return python_result(PyObject_Call(wrapped, args, call_kwargs)).release();
}

// The tap could not be put in place: the request's own hooks go back and the failure is raised.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void fail_tapping(PyObject* request, PyObject* hooks) {
  PyObject* failure = PyErr_GetRaisedException();
  if (PyObject_SetAttr(request, requests_names().hooks, hooks) < 0) PyErr_Clear();
  PyErr_SetRaisedException(failure);
  python_call_failed();
}

// The end of a send that streamed its body through a tap, failed, or could not have the request's
// hooks given back (`restored` < 0): the send's result (`result`, or the raised `pending`) or the
// failure to restore.
[[gnu::cold]] [[gnu::noinline]] PyObject* finish_unusual_send(PyObject* request, PyObject* tap, PyObject* result,
                                                              PyObject* pending, int restored) {
  // A send that ended before its hook (an error on the way) gives the body back here.
  if (tap && restored == 0) {
    try {
      untap_body(request, tap);
    } catch (const PythonErrorSet&) {
      restored = -1;
    }
  }
  if (pending != nullptr) {
    if (restored < 0) PyErr_Clear();
    PyErr_SetRaisedException(pending);
    python_call_failed();
  }
  PyRef response = PyRef::steal(result);
  if (restored < 0) python_call_failed();
  return response.release();
}

// send(request, **kwargs): the wrapped send, with the request's hooks replaced for the call by
// hooks_for_call and given back afterwards, and a body sent from a stream seen on its way
// (stream_body). A request without a dict of hooks is sent as it is.
PyObject* call_session_send(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    SendObject& send = *SendObject::from(self);
    PyRef coverage;
    PyRef wrapped;
    {
      SharedCall call(send.borrow);
      require_live(send.fields);
      coverage = PyRef::borrow(send.fields.coverage.get());
      wrapped = PyRef::borrow(send.fields.wrapped.get());
    }
    PyObject* call_kwargs = (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) ? kwargs : nullptr;
    PyObject* request = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    PyRef hooks = request == nullptr ? PyRef() : PyRef::steal(PyObject_GetAttr(request, requests_names().hooks));
    if (!hooks || !PyDict_Check(hooks.get())) [[unlikely]] {
      return send_as_is(wrapped.get(), args, call_kwargs, !hooks && request != nullptr);
    }
    SentHookFields sent = stream_body(coverage.get(), request);
    PyRef tap = sent.tap ? PyRef::borrow(sent.tap.get()) : PyRef();
    PyRef call_hooks = hooks_for_call(coverage.get(), request, hooks.get(), std::move(sent));
    if (PyObject_SetAttr(request, requests_names().hooks, call_hooks.get()) < 0) python_call_failed();
    if (tap && PyObject_SetAttr(request, names().body, tap.get()) < 0) [[unlikely]] {
      fail_tapping(request, hooks.get());
    }
    PyObject* result = PyObject_Call(wrapped.get(), args, call_kwargs);
    PyObject* pending = result == nullptr ? PyErr_GetRaisedException() : nullptr;
    const int restored = PyObject_SetAttr(request, requests_names().hooks, hooks.get());
    if (tap || pending != nullptr || restored < 0) [[unlikely]] {
      return finish_unusual_send(request, tap.get(), result, pending, restored);
    }
    return result;
  });
}

IntegrationClassSpec<SendFields> session_send_spec("builtins.SessionSend", "The `send` of a tracked requests.Session.",
                                                   Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                                   {{Py_tp_call, reinterpret_cast<void*>(&call_session_send)}});

LazyType session_send_class(&session_send_spec.spec, "SessionSend");

// ---- ClassStandIn: requests.Session.send and __setstate__ for sessions that hold a map's hook
//
// A map's ResponseHook reaches a session's hooks without track_session too: installed by hand
// (response_hook()), or in the state of a tracked session that another session takes over with
// __setstate__. Such a session is tracked as track_session tracks one, so that per-call hooks and
// reassigned hooks do not lose its exchanges: when it takes over a state, and at its first send. For
// that, the first ResponseHook made puts two stand-ins into requests.Session (once per process, as
// instrumentation of requests does): each calls requests' own method, and first (`send`) or after it
// (`__setstate__`) tracks the session into the map of every ResponseHook among its session hooks that
// it is not tracked into yet. A tracked session's own `send` bypasses the stand-in.

enum class StandIn : bool { send, setstate };

// `coverage` None: the stand-ins serve every map (kept for the liveness check); `wrapped`: requests'
// own function.
struct SessionStandInFields : StandInFields {
  StandIn kind = StandIn::send;
};
using StandInObject = Instance<SessionStandInFields>;

extern LazyType stand_in_class;

// Tracks `session` into the map of each ResponseHook in its session hooks it is not tracked into;
// whether it tracked it into any. Hooks of another shape are the session's own business: no error.
bool track_hooked_session(PyObject* session) {
  PyRef hooks = PyRef::steal(PyObject_GetAttr(session, requests_names().hooks));
  PyObject* listed = nullptr;
  if (hooks && PyDict_Check(hooks.get()) && PyDict_GetItemRef(hooks.get(), names().response, &listed) < 0) {
    listed = nullptr;
  }
  PyRef list = PyRef::steal(listed);
  if (PyErr_Occurred()) discard_python_error();
  bool tracked = false;
  if (list && PyList_Check(list.get())) {
    PyRef items = python_result(PyList_GetSlice(list.get(), 0, PY_SSIZE_T_MAX));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* hook = PyList_GET_ITEM(items.get(), i);
      if (Py_TYPE(hook) != response_hook_class.get()) continue;
      PyObject* coverage = PluginObject::from(hook)->fields.coverage.get();
      if (coverage == nullptr) continue;
      if (sends_into(session, coverage)) continue;
      track_copy(session, coverage);
      tracked = true;
    }
  }
  return tracked;
}

// stand_in(session, *args, **kwargs), bound to the session as requests' method is.
PyObject* call_stand_in(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    StandInObject& stand_in = *StandInObject::from(self);
    PyRef original;
    StandIn kind;
    {
      SharedCall call(stand_in.borrow);
      require_live(stand_in.fields);
      original = PyRef::borrow(stand_in.fields.wrapped.get());
      kind = stand_in.fields.kind;
    }
    PyObject* call_kwargs = (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) ? kwargs : nullptr;
    PyObject* session = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    if (kind == StandIn::setstate) {
      PyRef result = python_result(PyObject_Call(original.get(), args, call_kwargs));
      if (session != nullptr) track_hooked_session(session);
      return result.release();
    }
    if (session == nullptr || !track_hooked_session(session)) {
      return python_result(PyObject_Call(original.get(), args, call_kwargs)).release();
    }
    // Tracked just now: this send goes through the session's tracked send, as every later one does.
    PyRef send = get_attribute(session, names().send);
    PyRef rest = python_result(PyTuple_GetSlice(args, 1, PY_SSIZE_T_MAX));
    return python_result(PyObject_Call(send.get(), rest.get(), call_kwargs)).release();
  });
}

IntegrationClassSpec<SessionStandInFields> stand_in_spec(
    "builtins.SessionStandIn", "requests.Session's own method, tracking a session that holds a map's hook.",
    Py_TPFLAGS_DISALLOW_INSTANTIATION, {{Py_tp_call, reinterpret_cast<void*>(&call_stand_in)}});

LazyType stand_in_class(&stand_in_spec.spec, "SessionStandIn");

// The stand-in that `method` (a class dict entry) holds, or nullptr.
PyObject* stand_in_of(PyObject* method) {
  if (!PyInstanceMethod_Check(method)) return nullptr;
  PyObject* function = PyInstanceMethod_GET_FUNCTION(method);
  return Py_TYPE(function) == stand_in_class.get() ? function : nullptr;
}

PyRef without_class_stand_in(PyObject* session, PyRef send) {
  if (!PyMethod_Check(send.get())) return send;
  PyObject* function = PyMethod_GET_FUNCTION(send.get());
  if (Py_TYPE(function) != stand_in_class.get()) return send;
  PyRef original = PyRef::borrow(StandInObject::from(function)->fields.wrapped.get());
  return python_result(PyMethod_New(original.get(), session));
}

PyMutex stand_ins_mutex;

void install_class_stand_ins() {
  PyRef requests = PyRef::steal(PyImport_ImportModule("requests"));
  if (!requests) {
    discard_python_error();  // no requests, no sessions to track
    return;
  }
  PyRef session_class = get_attribute(requests.get(), requests_names().Session);
  if (!PyType_Check(session_class.get())) return;
  PyObject* dict = reinterpret_cast<PyTypeObject*>(session_class.get())->tp_dict;
  PyMutex_Lock(&stand_ins_mutex);
  struct Unlock {
    ~Unlock() { PyMutex_Unlock(&stand_ins_mutex); }
  } unlock;
  for (const auto& [name, kind] : {std::pair{"send", StandIn::send}, std::pair{"__setstate__", StandIn::setstate}}) {
    PyObject* original = nullptr;
    if (PyDict_GetItemStringRef(dict, name, &original) < 0) python_call_failed();
    PyRef held = PyRef::steal(original);
    if (original == nullptr || stand_in_of(original) != nullptr) continue;
    PyRef stand_in =
        make_instance(stand_in_class, SessionStandInFields{{PyRef::borrow(Py_None), std::move(held)}, kind});
    PyRef method = python_result(PyInstanceMethod_New(stand_in.get()));
    check_status(PyObject_SetAttrString(session_class.get(), name, method.get()));
  }
}

constexpr const char kRequestsDoc[] =
    "A new RequestsPlugin that records requests sessions into this map.\n"
    "\n"
    "coverage.requests.track_session(session) records every response the\n"
    "session receives.";

const PyGetSetDef requests_attribute = plugin_attribute_entry<requests_plugin_class>("requests", kRequestsDoc);

}  // namespace

CoverageMapExtension requests_extension() { return {{}, {&requests_attribute, 1}}; }

}  // namespace lumivore::bindings

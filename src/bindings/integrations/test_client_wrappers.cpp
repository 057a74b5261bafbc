// Django and Flask (werkzeug) test clients: CoverageMap.django / .flask hand out plugins whose
// track_client replaces the eight request methods of one client instance by wrappers. A werkzeug
// wrapper calls the method it replaced, times it, takes the request from the response and records
// the exchange (with the hops of a followed redirect chain); a Django client also gets a wrapper on
// its `request` method, which records every request sent inside a tracked call (see Role). The
// asynchronous Django client's wrappers return awaitables that act when the coroutine completes.
// The map is borrowed only for the recording itself, never while the wrapped method runs, so a view
// that records into the same map does not conflict with the wrapper.
#include "bindings/integrations/coverage_map_extension.h"
#include "bindings/integrations/exchange_readers.h"
#include "bindings/integrations/plugin_types.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/signature_text.h"
#include "bindings/python/python_names.h"
#include "bindings/coverage_map/python_readers.h"
#include "bindings/integrations/tracked_copies.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore::bindings {
namespace {

using Clock = std::chrono::steady_clock;

extern LazyType django_plugin_class;
extern LazyType flask_plugin_class;
extern LazyType method_wrapper_class;
extern LazyType async_method_wrapper_class;
extern LazyType async_call_class;

// Seconds since `start` as a 32-bit float (whole seconds plus nanoseconds / 1e9); 0 when the clock did
// not advance.
float elapsed_since(Clock::time_point start) {
  const Clock::duration duration = Clock::now() - start;
  if (duration <= Clock::duration::zero()) return 0.0f;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  return static_cast<float>(nanoseconds / 1'000'000'000) + static_cast<float>(nanoseconds % 1'000'000'000) / 1e9f;
}

// Which exchange reader a wrapper records with; both stamp the exchange with the current time.
// `sent` is the request body as the client sent it, when the wrapper could take it (Django's funnel).
using Recorder = void (*)(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                          const SentBody& sent);

// werkzeug keeps the responses of a followed redirect chain in the final response's `history`, each
// with its request: every hop is recorded, in order, before the final one. The call's time belongs to
// the whole chain; it goes to the final hop.
void record_flask_call(PyObject* coverage, PyObject* request, PyObject* response, float elapsed, const SentBody&) {
  PyRef history = PyRef::steal(PyObject_GetAttr(response, names().history));
  if (!history) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) python_call_failed();
    PyErr_Clear();
  } else if (PyTuple_Check(history.get())) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(history.get()); ++i) {
      PyObject* hop = PyTuple_GET_ITEM(history.get(), i);
      PyRef hop_request = get_attribute(hop, names().request);
      record_werkzeug_client_exchange(coverage, hop_request.get(), hop, 0.0f);
    }
  }
  record_werkzeug_client_exchange(coverage, request, response, elapsed);
}

void record_django_call(PyObject* coverage, PyObject* request, PyObject* response, float elapsed,
                        const SentBody& sent) {
  record_django_client_exchange(coverage, request, response, elapsed, sent);
}

// ---- Django: the eight methods and the `request` funnel
//
// A Django client follows redirects (follow=True) by calling its own methods again, one per hop,
// through the instance, and sends every request, the first of a chain included, through its
// `request` method, with the body it encoded as a FakePayload. So for Django the eight wrappers only
// mark that a tracked call is running on this thread, and a ninth wrapper on `request` records each
// request that happens inside one: every hop once with its own response, and with the body as sent,
// which the request object can no longer give once a view has read a multipart form. A `request`
// call outside a tracked method (`generic` called directly) is not recorded, as before.

enum class Role : unsigned char {
  records,  // werkzeug: records the call's response (and its redirect history)
  marks,    // Django's eight methods: mark the tracked call, record nothing
  funnel,   // Django's `request`: records every request made inside a tracked call
};

thread_local unsigned tracked_django_calls = 0;

class TrackedCall {
 public:
  TrackedCall() noexcept { ++tracked_django_calls; }
  ~TrackedCall() { --tracked_django_calls; }
  TrackedCall(const TrackedCall&) = delete;
  TrackedCall& operator=(const TrackedCall&) = delete;
};

// Takes the body a Django client is about to send out of the request keywords (`key`: "wsgi.input"
// for Client, "_body_file" for AsyncClient) when it is the client's own FakePayload, and puts a fresh
// payload with the same bytes in its place. Returns the keywords to send (a copy when changed).
PyRef take_sent_body(PyObject* kwargs, const char* key, SentBody& sent) {
  if (kwargs == nullptr) {
    sent = Body{};
    return PyRef();
  }
  PyObject* payload = nullptr;
  if (PyDict_GetItemStringRef(kwargs, key, &payload) < 0) python_call_failed();
  if (payload == nullptr) {
    sent = Body{};
    return PyRef::borrow(kwargs);
  }
  PyRef held = PyRef::steal(payload);
  PyRef module = import_module("django.test.client");
  PyRef payload_class = get_attribute(module.get(), names().FakePayload);
  if (!PyType_Check(payload_class.get()) ||
      !PyObject_TypeCheck(payload, reinterpret_cast<PyTypeObject*>(payload_class.get()))) {
    return PyRef::borrow(kwargs);
  }
  PyRef bytes = call_method(payload, names().read);
  PyRef fresh = python_result(PyObject_CallOneArg(payload_class.get(), bytes.get()));
  PyRef copy = python_result(PyDict_Copy(kwargs));
  check_status(PyDict_SetItemString(copy.get(), key, fresh.get()));
  if (PyBytes_Check(bytes.get()) && PyBytes_GET_SIZE(bytes.get()) > 0) {
    sent = Body(std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
  } else {
    sent = Body{};
  }
  return copy;
}

// ---- MethodWrapper and AsyncMethodWrapper

struct WrapperFields {
  PyRef coverage;
  PyRef wrapped;                // the bound method replaced on the client
  PyObject* request_attribute;  // an interned name that lives as long as the process
  Recorder recorder;
  Role role = Role::records;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(wrapped);
  }
};
using WrapperObject = Instance<WrapperFields>;

struct AsyncCallFields {
  PyRef coroutine;
  PyRef coverage;
  PyObject* request_attribute;
  Recorder recorder;
  Clock::time_point started;
  Role role = Role::records;
  SentBody sent;
  // Set once the coroutine has ended (returned, raised or been closed); changed only under the
  // awaitable's exclusive borrow. A further step raises what a finished coroutine raises and records
  // nothing, whatever the wrapped coroutine would do.
  bool finished = false;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coroutine);
    f(coverage);
  }
};
using AsyncCallObject = Instance<AsyncCallFields>;

PyObject* nonempty_kwargs(PyObject* kwargs) {
  return (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) ? kwargs : nullptr;
}

PyObject* call_method_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    WrapperObject& wrapper = *WrapperObject::from(self);
    SharedCall call(wrapper.borrow);
    require_live(wrapper.fields);
    const WrapperFields& fields = wrapper.fields;
    if (fields.role == Role::marks) {
      TrackedCall tracked;
      return python_result(PyObject_Call(fields.wrapped.get(), args, nonempty_kwargs(kwargs))).release();
    }
    if (fields.role == Role::funnel && tracked_django_calls == 0) {
      return python_result(PyObject_Call(fields.wrapped.get(), args, nonempty_kwargs(kwargs))).release();
    }
    SentBody sent;
    PyRef sent_kwargs;
    if (fields.role == Role::funnel) sent_kwargs = take_sent_body(nonempty_kwargs(kwargs), "wsgi.input", sent);
    PyObject* call_kwargs = fields.role == Role::funnel ? sent_kwargs.get() : nonempty_kwargs(kwargs);
    const Clock::time_point start = Clock::now();
    PyRef response = python_result(PyObject_Call(fields.wrapped.get(), args, call_kwargs));
    const float elapsed = elapsed_since(start);
    PyRef request = get_attribute(response.get(), fields.request_attribute);
    fields.recorder(fields.coverage.get(), request.get(), response.get(), elapsed, sent);
    return response.release();
  });
}

PyObject* call_async_method_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    WrapperObject& wrapper = *WrapperObject::from(self);
    SharedCall call(wrapper.borrow);
    require_live(wrapper.fields);
    const WrapperFields& fields = wrapper.fields;
    if (fields.role == Role::funnel && tracked_django_calls == 0) {
      return python_result(PyObject_Call(fields.wrapped.get(), args, nonempty_kwargs(kwargs))).release();
    }
    SentBody sent;
    PyRef sent_kwargs;
    if (fields.role == Role::funnel) sent_kwargs = take_sent_body(nonempty_kwargs(kwargs), "_body_file", sent);
    PyObject* call_kwargs = fields.role == Role::funnel ? sent_kwargs.get() : nonempty_kwargs(kwargs);
    const Clock::time_point started = Clock::now();
    PyRef coroutine = python_result(PyObject_Call(fields.wrapped.get(), args, call_kwargs));
    return make_instance(async_call_class, AsyncCallFields{std::move(coroutine), PyRef::borrow(fields.coverage.get()),
                                                           fields.request_attribute, fields.recorder, started,
                                                           fields.role, std::move(sent)})
        .release();
  });
}

// __name__ and __doc__ are read from the wrapped method on every access; __wrapped__ is the method.
PyObject* wrapper_attribute(PyObject* self, PyObject* name) {
  return guarded<PyObject*>(nullptr, [&] {
    WrapperObject& wrapper = *WrapperObject::from(self);
    SharedCall call(wrapper.borrow);
    require_live(wrapper.fields);
    if (name == nullptr) return Py_NewRef(wrapper.fields.wrapped.get());
    return get_attribute(wrapper.fields.wrapped.get(), name).release();
  });
}

PyObject* wrapper_name(PyObject* self, void*) { return wrapper_attribute(self, names().dunder_name); }
PyObject* wrapper_doc(PyObject* self, void*) { return wrapper_attribute(self, names().dunder_doc); }
PyObject* wrapper_wrapped(PyObject* self, void*) { return wrapper_attribute(self, nullptr); }

PyGetSetDef wrapper_attributes[] = {
    {"__name__", &wrapper_name, nullptr, nullptr, nullptr},
    {"__doc__", &wrapper_doc, nullptr, nullptr, nullptr},
    {"__wrapped__", &wrapper_wrapped, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The interpreter stores the class docstring in the class dict under "__doc__" after the attribute
// table is installed, which hides the instance attribute of the same name; instances answer it here
// so that the class keeps its docstring and an instance shows the wrapped method's.
PyObject* wrapper_getattro(PyObject* self, PyObject* name) {
  return guarded<PyObject*>(nullptr, [&] {
    if (name == names().dunder_doc ||
        (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__doc__") == 0)) {
      return wrapper_doc(self, nullptr);
    }
    return PyObject_GenericGetAttr(self, name);
  });
}

constexpr const char kMethodWrapperDoc[] =
    "Shared method wrapper for test client integrations (Django, Flask, etc.)\n"
    "\n"
    "Stands in for a request method (get, post, ...) of a tracked test client:\n"
    "calling it calls the replaced method with the same arguments, records the\n"
    "exchange and returns the response. An exception of the request, or of the\n"
    "recording, reaches the caller. __wrapped__ is the replaced method, and\n"
    "__name__ and __doc__ are its own.";

IntegrationClassSpec<WrapperFields> method_wrapper_spec("builtins.MethodWrapper", kMethodWrapperDoc,
                                                        Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                                        {{Py_tp_call, reinterpret_cast<void*>(&call_method_wrapper)},
                                                         {Py_tp_getset, wrapper_attributes},
                                                         {Py_tp_getattro, reinterpret_cast<void*>(&wrapper_getattro)}});

LazyType method_wrapper_class(&method_wrapper_spec.spec, "MethodWrapper");

constexpr const char kAsyncMethodWrapperDoc[] =
    "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
    "coroutine and wraps it in `AsyncMethodCallAwaitable`.\n"
    "\n"
    "Awaiting that gives the response; the exchange is recorded when the\n"
    "coroutine completes, its elapsed time counted from the call.";

IntegrationClassSpec<WrapperFields> async_method_wrapper_spec(
    "builtins.AsyncMethodWrapper", kAsyncMethodWrapperDoc, Py_TPFLAGS_DISALLOW_INSTANTIATION,
    {{Py_tp_call, reinterpret_cast<void*>(&call_async_method_wrapper)},
     {Py_tp_getset, wrapper_attributes},
     {Py_tp_getattro, reinterpret_cast<void*>(&wrapper_getattro)}});

LazyType async_method_wrapper_class(&async_method_wrapper_spec.spec, "AsyncMethodWrapper");

// ---- AsyncMethodCallAwaitable

// One step of the coroutine: `send(value)`, or `throw(exception)` when `throw_it`. A suspension's
// value is returned; completion records the exchange and raises StopIteration with the response.
PyRef step(AsyncCallObject& awaitable, PyObject* value, bool throw_it) {
  AsyncCallFields& fields = awaitable.fields;
  if (fields.finished) step_after_end();
  PyRef response;
  PyRef yielded;
  try {
    // A step of one of Django's eight methods is a tracked call: the requests its coroutine makes
    // during the step are recorded by the funnel.
    std::optional<TrackedCall> tracked;
    if (fields.role == Role::marks) tracked.emplace();
    yielded = delegate_step(fields.coroutine.get(), value, throw_it, response);
  } catch (...) {
    fields.finished = true;
    close_quietly(fields.coroutine.get());
    throw;
  }
  if (yielded) return yielded;
  fields.finished = true;
  if (fields.role == Role::marks) raise_stop_iteration(response.get());
  const float elapsed = elapsed_since(fields.started);
  PyRef request = get_attribute(response.get(), fields.request_attribute);
  fields.recorder(fields.coverage.get(), request.get(), response.get(), elapsed, fields.sent);
  raise_stop_iteration(response.get());
}

PyObject* async_call_next(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    AsyncCallObject& awaitable = *AsyncCallObject::from(self);
    ExclusiveCall call(awaitable.borrow);
    require_live(awaitable.fields);
    return step(awaitable, Py_None, false).release();
  });
}

constexpr Parameter kSendParameters[] = {{"value", ParameterKind::positional_or_keyword, true}};
constexpr Signature kSend{"send", kSendParameters};

template <const Signature& kSignature, PyRef (*Impl)(AsyncCallObject&, PyObject**)>
PyObject* async_call_method(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_fast_call(kSignature, args, nargsf, kwnames, values);
    AsyncCallObject& awaitable = checked_self<AsyncCallFields>(self, async_call_class);
    ExclusiveCall call(awaitable.borrow);
    require_live(awaitable.fields);
    return Impl(awaitable, values).release();
  });
}

PyRef send(AsyncCallObject& awaitable, PyObject** values) { return step(awaitable, values[0], false); }
PyObject* async_call_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PyRef exc = thrown_exception(args, nargs);
    AsyncCallObject& awaitable = checked_self<AsyncCallFields>(self, async_call_class);
    ExclusiveCall call(awaitable.borrow);
    require_live(awaitable.fields);
    return step(awaitable, exc.get(), true).release();
  });
}

// close(): closes the wrapped coroutine; the exchange is not recorded.
PyObject* async_call_close(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    AsyncCallObject& awaitable = checked_self<AsyncCallFields>(self, async_call_class);
    ExclusiveCall call(awaitable.borrow);
    require_live(awaitable.fields);
    if (!awaitable.fields.finished) {
      awaitable.fields.finished = true;
      call_method(awaitable.fields.coroutine.get(), names().close);
    }
    return Py_NewRef(Py_None);
  });
}

constexpr const char kSendDoc[] =
    "Send value into the wrapped coroutine, as coroutine.send().\n"
    "\n"
    "Returns what the coroutine yields. When it completes, the exchange is\n"
    "recorded and StopIteration carries the response.";

constexpr const char kThrowDoc[] =
    "throw($self, typ, val=None, tb=None, /)\n--\n\n"
    "Throw an exception into the wrapped coroutine, as coroutine.throw().\n"
    "\n"
    "Returns what the coroutine yields; if it completes instead, the exchange\n"
    "is recorded and StopIteration carries the response.";

constexpr const char kCloseDoc[] =
    "close($self)\n--\n\n"
    "Close the wrapped coroutine, as coroutine.close(); nothing is recorded.";

const std::string kSendSignedDoc = method_doc("$self", kSend, kSendDoc);

// Every step holds the awaitable exclusively: `finished` is read and set by one step at a time.
PyMethodDef async_call_methods[] = {
    {"send", as_method(&async_call_method<kSend, &send>), METH_FASTCALL | METH_KEYWORDS, kSendSignedDoc.c_str()},
    {"throw", as_method(&async_call_throw), METH_FASTCALL, kThrowDoc},
    {"close", as_method(&async_call_close), METH_NOARGS, kCloseDoc},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kAsyncCallDoc[] =
    "Awaitable that delegates to the underlying async Django test client coroutine,\n"
    "then records coverage when the coroutine completes.\n"
    "\n"
    "Awaiting it gives the response. Once the coroutine has ended, a further\n"
    "step raises RuntimeError, as a finished coroutine does, and records\n"
    "nothing.";

IntegrationClassSpec<AsyncCallFields> async_call_spec(
    "builtins.AsyncMethodCallAwaitable", kAsyncCallDoc, Py_TPFLAGS_DISALLOW_INSTANTIATION,
    {{Py_am_await, reinterpret_cast<void*>(&self_under_shared_borrow<AsyncCallFields>)},
     {Py_tp_iter, reinterpret_cast<void*>(&self_under_shared_borrow<AsyncCallFields>)},
     {Py_tp_iternext, reinterpret_cast<void*>(&async_call_next)},
     {Py_tp_methods, async_call_methods}});

LazyType async_call_class(&async_call_spec.spec, "AsyncMethodCallAwaitable");

// ---- plugins

// Whether the client's `get` is a wrapper for `coverage`, or wraps one: the client is tracked into
// that map already, and tracking it again changes nothing, so that each exchange is recorded once.
bool wraps_into(PyObject* client, PyObject* coverage) {
  PyRef method = get_attribute(client, names().client_methods[0]);
  while (Py_TYPE(method.get()) == method_wrapper_class.get() ||
         Py_TYPE(method.get()) == async_method_wrapper_class.get()) {
    const WrapperFields& fields = WrapperObject::from(method.get())->fields;
    if (fields.coverage.get() == coverage) return true;
    if (!fields.wrapped) return false;
    method = PyRef::borrow(fields.wrapped.get());
  }
  return false;
}

// Replaces get, post, put, patch, delete, head, options and trace on the client instance, in that
// order; a failure stops there and leaves the methods before it wrapped.
void wrap_client_methods(PyObject* client, PyObject* coverage, LazyType& wrapper_type, PyObject* request_attribute,
                         Recorder recorder, Role role) {
  for (PyObject* name : names().client_methods) {
    PyRef method = get_attribute(client, name);
    PyRef wrapper = make_instance(
        wrapper_type, WrapperFields{PyRef::borrow(coverage), std::move(method), request_attribute, recorder, role});
    if (PyObject_SetAttr(client, name, wrapper.get()) < 0) python_call_failed();
  }
}

// A Django client: the eight methods mark tracked calls, `request` records (see Role).
void wrap_django_client(PyObject* client, PyObject* coverage, LazyType& wrapper_type, PyObject* request_attribute) {
  wrap_client_methods(client, coverage, wrapper_type, request_attribute, nullptr, Role::marks);
  PyRef method = get_attribute(client, names().request);
  PyRef funnel = make_instance(wrapper_type, WrapperFields{PyRef::borrow(coverage), std::move(method),
                                                           request_attribute, &record_django_call, Role::funnel});
  if (PyObject_SetAttr(client, names().request, funnel.get()) < 0) python_call_failed();
}

// ---- tracking, and tracking a copy again (tracked_copies.h)

// Tracking puts the wrappers into the client's instance dict, which a copy would take over as they
// are and send through the original's bound methods: a copy drops them and is tracked anew.
bool is_wrapper(PyObject* value) {
  return Py_TYPE(value) == method_wrapper_class.get() || Py_TYPE(value) == async_method_wrapper_class.get();
}

PyRef without_wrappers(PyObject* state) {
  if (!PyDict_Check(state)) return PyRef::borrow(state);
  PyRef kept = PyRef::steal_checked(PyDict_New());
  PyRef items = python_result(PyDict_Items(state));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    if (!is_wrapper(value) && !is_tracked_reduce(value)) {
      check_status(PyDict_SetItem(kept.get(), PyTuple_GET_ITEM(item, 0), value));
    }
  }
  return kept;
}

void track_werkzeug(PyObject* client, PyObject* coverage);
void track_django(PyObject* client, PyObject* coverage);
void track_django_async(PyObject* client, PyObject* coverage);

constexpr TrackingKind kWerkzeugTracking{&track_werkzeug, &without_wrappers};
constexpr TrackingKind kDjangoTracking{&track_django, &without_wrappers};
constexpr TrackingKind kDjangoAsyncTracking{&track_django_async, &without_wrappers};

void track_werkzeug(PyObject* client, PyObject* coverage) {
  wrap_client_methods(client, coverage, method_wrapper_class, names().request, &record_flask_call, Role::records);
  track_copies(client, coverage, kWerkzeugTracking);
}

void track_django(PyObject* client, PyObject* coverage) {
  wrap_django_client(client, coverage, method_wrapper_class, names().wsgi_request);
  track_copies(client, coverage, kDjangoTracking);
}

void track_django_async(PyObject* client, PyObject* coverage) {
  wrap_django_client(client, coverage, async_method_wrapper_class, names().asgi_request);
  track_copies(client, coverage, kDjangoAsyncTracking);
}

constexpr Parameter kTrackClientParameters[] = {{"client", ParameterKind::positional_or_keyword, true}};
constexpr Signature kTrackClient{"track_client", kTrackClientParameters};

constexpr Parameter kRecordParameters[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, false},
    {"timestamp", ParameterKind::positional_or_keyword, false},
    {"elapsed", ParameterKind::positional_or_keyword, false},
};
constexpr Signature kRecord{"record", kRecordParameters};

float elapsed_argument(PyObject* value) {
  if (value == nullptr || value == Py_None) return 0.0f;
  return convert_argument("elapsed", [&] { return seconds_value(value); });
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

PyRef flask_track_client(PluginObject& plugin, PyObject** values) {
  PyObject* client = values[0];
  PyRef module = import_module("werkzeug.test");
  PyRef client_class = get_attribute(module.get(), names().Client);
  if (!is_instance(client, client_class.get())) {
    raise(PyExc_TypeError,
          "Expected an instance of `werkzeug.test.Client` or its subclass (e.g., `flask.testing.FlaskClient`)");
  }
  if (wraps_into(client, plugin.fields.coverage.get())) return PyRef::borrow(client);
  track_werkzeug(client, plugin.fields.coverage.get());
  return PyRef::borrow(client);
}

PyRef flask_record(PluginObject& plugin, PyObject** values) {
  const float elapsed = elapsed_argument(values[3]);
  record_werkzeug_exchange(plugin.fields.coverage.get(), values[0], values[1], values[2], elapsed);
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

// Django's and werkzeug's record() are documented alike: they differ in the client, the request's
// example and what else makes a TypeError.
std::string record_doc(std::string_view client, std::string_view request, std::string_view type_error) {
  return method_doc("$self", kRecord,
                    fmt::format("Record one exchange of a {}.\n"
                                "\n"
                                "Args:\n"
                                "    request: The request, such as {}.\n"
                                "    response: The response, or None (the default) to record the request\n"
                                "        alone.\n"
                                "    timestamp: Seconds since the epoch, a float or an int. None (the default)\n"
                                "        means now.\n"
                                "    elapsed: The response time in seconds, a number. None (the default)\n"
                                "        means 0.0.\n"
                                "\n"
                                "Raises:\n"
                                "    ValueError: The method is not an HTTP method name, or the URL does not\n"
                                "        parse (\"Invalid URL: ...\").\n"
                                "    TypeError: elapsed is not a number, {}",
                                client, request, type_error));
}

constexpr const char kFlaskPluginDoc[] =
    "Records the requests of Flask (werkzeug) test clients into a CoverageMap.\n"
    "\n"
    "Usually reached as coverage.flask. coverage must be a CoverageMap\n"
    "(TypeError otherwise).";

constexpr const char kFlaskTrackClientDoc[] =
    "Record every request the test client sends from now on.\n"
    "\n"
    "Replaces get, post, put, patch, delete, head, options and trace on this\n"
    "instance by MethodWrapper objects; each hop of a followed redirect is\n"
    "recorded. Tracking the client again into the same map changes nothing;\n"
    "another map records too.\n"
    "\n"
    "Args:\n"
    "    client: A werkzeug.test.Client, such as app.test_client().\n"
    "\n"
    "Returns:\n"
    "    The same client, so that it can be tracked where it is made.\n"
    "\n"
    "Raises:\n"
    "    TypeError: client is not a werkzeug.test.Client.";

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

const std::string kFlaskTrackClientSignedDoc = method_doc("$self", kTrackClient, kFlaskTrackClientDoc);
const std::string kFlaskRecordSignedDoc =
    record_doc("werkzeug (Flask) test client", "response.request",
               "request.query_string is not bytes,\n        or another attribute of the objects has the wrong type.");

PyMethodDef flask_plugin_methods[] = {
    {"track_client", as_method(&shared_method<PluginFields, flask_plugin_class, kTrackClient, &flask_track_client>),
     METH_FASTCALL | METH_KEYWORDS, kFlaskTrackClientSignedDoc.c_str()},
    {"record", as_method(&shared_method<PluginFields, flask_plugin_class, kRecord, &flask_record>),
     METH_FASTCALL | METH_KEYWORDS, kFlaskRecordSignedDoc.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

PluginClassSpec<flask_plugin_class> flask_plugin_spec("builtins.FlaskPlugin", kFlaskPluginDoc,
                                                      {Py_tp_methods, flask_plugin_methods});

LazyType flask_plugin_class(&flask_plugin_spec.spec, "FlaskPlugin");

}  // namespace

PyObject* coverage_map_django(PyObject* self, void*) { return plugin_attribute(self, django_plugin_class); }
PyObject* coverage_map_flask(PyObject* self, void*) { return plugin_attribute(self, flask_plugin_class); }

}  // namespace lumivore::bindings

// The test clients' method wrappers (client_method_wrappers.h): MethodWrapper, AsyncMethodWrapper and
// AsyncMethodCallAwaitable, and how they are put on a client.
#include "bindings/integrations/client_method_wrappers.h"

#include "bindings/integrations/shared/plugin_types.h"
#include "bindings/integrations/shared/tracked_copies.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_names.h"
#include "bindings/coverage_map/python_readers.h"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumivore::bindings {
namespace {

using Clock = std::chrono::steady_clock;

extern LazyType async_call_class;

// The eight request methods of a test client, in wrapping order.
struct ClientMethodNames {
  PyObject* methods[8];
};

InternedNames<ClientMethodNames> client_method_names([]() -> const ClientMethodNames* {
  auto* n = new ClientMethodNames{};
  const char* methods[8] = {"get", "post", "put", "patch", "delete", "head", "options", "trace"};
  for (int i = 0; i < 8; ++i) n->methods[i] = intern_name(methods[i]);
  return n;
});

// Seconds since `start` as a 32-bit float (whole seconds plus nanoseconds / 1e9); 0 when the clock did
// not advance.
float elapsed_since(Clock::time_point start) {
  const Clock::duration duration = Clock::now() - start;
  if (duration <= Clock::duration::zero()) return 0.0f;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  return static_cast<float>(nanoseconds / 1'000'000'000) + static_cast<float>(nanoseconds % 1'000'000'000) / 1e9f;
}

// ---- tracked calls: what a marking wrapper marks and a funnel asks for (Role)

thread_local unsigned tracked_calls = 0;

class TrackedCall {
 public:
  TrackedCall() noexcept { ++tracked_calls; }
  ~TrackedCall() { --tracked_calls; }
  TrackedCall(const TrackedCall&) = delete;
  TrackedCall& operator=(const TrackedCall&) = delete;
};

// ---- MethodWrapper and AsyncMethodWrapper

// `wrapped`: the bound method replaced on the client. `vectorcall`, first so that the class can name its
// place (tp_vectorcall_offset), is the entry of a wrapper that records or marks: such a call reaches
// the method with the caller's own argument array, without a tuple and a dict of them made for
// tp_call and taken apart again. A funnel has none: its keywords go to take_body as a dict.
struct WrapperFields {
  vectorcallfunc vectorcall;
  PyRef coverage;
  PyRef wrapped;
  PyObject* request_attribute;  // an interned name that lives as long as the process
  Recorder recorder;
  Role role = Role::records;
  BodyTaker take_body = nullptr;  // a funnel's

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(wrapped);
  }
};
using WrapperObject = Instance<WrapperFields>;
static_assert(std::is_standard_layout_v<WrapperObject>, "tp_vectorcall_offset names the place of `vectorcall`");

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

// The keywords the wrapped method is called with: a funnel's without the body it takes into `sent`
// (`taken` holds them), any other's as given.
PyObject* call_keywords(const WrapperFields& fields, PyObject* kwargs, PyRef& taken, SentBody& sent) {
  if (fields.role != Role::funnel) return nonempty_kwargs(kwargs);
  taken = fields.take_body(nonempty_kwargs(kwargs), sent);
  return taken.get();
}

// A wrapper's call, its arguments passed on by `call_wrapped(fields, sent)`, which calls the replaced
// method with them (a funnel's keywords without the body it takes into `sent`) and returns its result,
// or the coroutine of an asynchronous one. The response is recorded, or the coroutine wrapped into an
// awaitable that records it.
template <bool kAsync, typename CallWrapped>
PyObject* run_method_wrapper(PyObject* self, CallWrapped&& call_wrapped) {
  return guarded<PyObject*>(nullptr, [&] {
    WrapperObject& wrapper = *WrapperObject::from(self);
    SharedCall call(wrapper.borrow);
    require_live(wrapper.fields);
    const WrapperFields& fields = wrapper.fields;
    SentBody sent;
    if (fields.role == Role::funnel && tracked_calls == 0) return call_wrapped(fields, nullptr).release();
    if constexpr (kAsync) {
      const Clock::time_point started = Clock::now();
      PyRef coroutine = call_wrapped(fields, &sent);
      return make_instance(async_call_class, AsyncCallFields{std::move(coroutine), PyRef::borrow(fields.coverage.get()),
                                                             fields.request_attribute, fields.recorder, started,
                                                             fields.role, std::move(sent)})
          .release();
    } else {
      if (fields.role == Role::marks) {
        TrackedCall tracked;
        return call_wrapped(fields, nullptr).release();
      }
      const Clock::time_point start = Clock::now();
      PyRef response = call_wrapped(fields, &sent);
      const float elapsed = elapsed_since(start);
      PyRef request = get_attribute(response.get(), fields.request_attribute);
      fields.recorder(fields.coverage.get(), request.get(), response.get(), elapsed, sent);
      return response.release();
    }
  });
}

// tp_call: the arguments as a tuple and a dict; a funnel's call takes the body from the dict.
template <bool kAsync>
PyObject* call_method_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  return run_method_wrapper<kAsync>(self, [&](const WrapperFields& fields, SentBody* sent) {
    PyRef taken;
    PyObject* call_kwargs = sent == nullptr ? nonempty_kwargs(kwargs) : call_keywords(fields, kwargs, taken, *sent);
    return python_result(PyObject_Call(fields.wrapped.get(), args, call_kwargs));
  });
}

// The vectorcall entry of a wrapper that records or marks (never a funnel's: see WrapperFields).
template <bool kAsync>
PyObject* vectorcall_method_wrapper(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return run_method_wrapper<kAsync>(self, [&](const WrapperFields& fields, SentBody*) {
    return python_result(PyObject_Vectorcall(fields.wrapped.get(), args, nargsf, kwnames));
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

// Where a wrapper keeps its vectorcall entry, for the class to find.
PyMemberDef wrapper_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET,
     static_cast<Py_ssize_t>(offsetof(WrapperObject, fields) + offsetof(WrapperFields, vectorcall)), Py_READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

IntegrationClassSpec<WrapperFields> method_wrapper_spec("builtins.MethodWrapper", kMethodWrapperDoc,
                                                        Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_VECTORCALL,
                                                        {{Py_tp_call,
                                                          reinterpret_cast<void*>(&call_method_wrapper<false>)},
                                                         {Py_tp_members, wrapper_members},
                                                         {Py_tp_getset, wrapper_attributes},
                                                         {Py_tp_getattro, reinterpret_cast<void*>(&wrapper_getattro)}});

constexpr const char kAsyncMethodWrapperDoc[] =
    "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
    "coroutine and wraps it in `AsyncMethodCallAwaitable`.\n"
    "\n"
    "Awaiting that gives the response; the exchange is recorded when the\n"
    "coroutine completes, its elapsed time counted from the call.";

IntegrationClassSpec<WrapperFields> async_method_wrapper_spec(
    "builtins.AsyncMethodWrapper", kAsyncMethodWrapperDoc,
    Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_VECTORCALL,
    {{Py_tp_call, reinterpret_cast<void*>(&call_method_wrapper<true>)},
     {Py_tp_members, wrapper_members},
     {Py_tp_getset, wrapper_attributes},
     {Py_tp_getattro, reinterpret_cast<void*>(&wrapper_getattro)}});

// ---- AsyncMethodCallAwaitable

// One step of the coroutine: `send(value)`, or `throw(exception)` when `throw_it`. A suspension's
// value is returned; completion records the exchange and raises StopIteration with the response.
PyRef step(AsyncCallObject& awaitable, PyObject* value, bool throw_it) {
  AsyncCallFields& fields = awaitable.fields;
  if (fields.finished) step_after_end();
  PyRef response;
  PyRef yielded;
  try {
    // A step of a marking wrapper's call is a tracked call: the requests its coroutine makes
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

// Tracking puts the wrappers into the client's instance dict, which a copy would take over as they
// are and send through the original's bound methods.
bool is_wrapper(PyObject* value) {
  return Py_TYPE(value) == method_wrapper_class.get() || Py_TYPE(value) == async_method_wrapper_class.get();
}

}  // namespace

LazyType method_wrapper_class(&method_wrapper_spec.spec, "MethodWrapper");
LazyType async_method_wrapper_class(&async_method_wrapper_spec.spec, "AsyncMethodWrapper");

// ---- putting the wrappers on a client

bool wraps_into(PyObject* client, PyObject* coverage) {
  PyRef method = get_attribute(client, client_method_names().methods[0]);
  while (is_wrapper(method.get())) {
    const WrapperFields& fields = WrapperObject::from(method.get())->fields;
    if (fields.coverage.get() == coverage) return true;
    if (!fields.wrapped) return false;
    method = PyRef::borrow(fields.wrapped.get());
  }
  return false;
}

void wrap_client_methods(PyObject* client, PyObject* coverage, LazyType& wrapper_type, PyObject* request_attribute,
                         Recorder recorder, Role role) {
  const vectorcallfunc entry = &wrapper_type == &async_method_wrapper_class ? &vectorcall_method_wrapper<true>
                                                                            : &vectorcall_method_wrapper<false>;
  for (PyObject* name : client_method_names().methods) {
    PyRef method = get_attribute(client, name);
    PyRef wrapper = make_instance(wrapper_type, WrapperFields{entry, PyRef::borrow(coverage), std::move(method),
                                                              request_attribute, recorder, role});
    if (PyObject_SetAttr(client, name, wrapper.get()) < 0) python_call_failed();
  }
}

void wrap_funnel(PyObject* client, PyObject* name, PyObject* coverage, LazyType& wrapper_type,
                 PyObject* request_attribute, Recorder recorder, BodyTaker take_body) {
  PyRef method = get_attribute(client, name);
  PyRef funnel = make_instance(wrapper_type, WrapperFields{nullptr, PyRef::borrow(coverage), std::move(method),
                                                           request_attribute, recorder, Role::funnel, take_body});
  if (PyObject_SetAttr(client, name, funnel.get()) < 0) python_call_failed();
}

// ---- tracking a copy again (tracked_copies.h)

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

// ---- the plugins' common parts

float elapsed_argument(PyObject* value) {
  if (value == nullptr || value == Py_None) return 0.0f;
  return convert_argument("elapsed", [&] { return seconds_value(value); });
}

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

}  // namespace lumivore::bindings

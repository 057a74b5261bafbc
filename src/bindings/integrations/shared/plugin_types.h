// What the integration classes share: the one-field layout of plugins and hooks (a strong reference
// to their CoverageMap), their `(coverage)` constructors, and entry templates for methods and call
// slots that hold the object's shared borrow for the whole call.
//
// Every class here is final and has no instance dict. Each holds Python references, so each takes
// part in the cycle collector (instance.h): a tracked client, its application and its map are freed
// by gc.collect() once the test drops them, like an untracked client.
#pragma once

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/signature_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace lumivore::bindings {

inline constexpr unsigned long kIntegrationTypeFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC;

// RequestsPlugin, ResponseHook, HttpxPlugin, SyncResponseHook, AsyncResponseHook, DjangoPlugin,
// FlaskPlugin.
struct PluginFields {
  PyRef coverage;  // a CoverageMap

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
  }
};
using PluginObject = Instance<PluginFields>;

// The two references of an object that takes a callable's place: `coverage`, what it works for, and
// `wrapped`, the callable it stands in for and calls. SessionSend, SessionStandIn (`coverage` None: it
// serves every map), MethodWrapper and AsyncMethodWrapper, and Retrack; a class with more data derives
// and adds fields that are no Python references.
struct StandInFields {
  PyRef coverage;
  PyRef wrapped;

  template <typename F>
  void for_each_reference(F&& f) {
    f(coverage);
    f(wrapped);
  }
};

// Every integration object holds its map in `coverage`; only the collector's clear empties it. A
// cleared object is still reachable from a finaliser of the same garbage: its calls are refused.
template <typename Fields>
void require_live(const Fields& fields) {
  if (!fields.coverage) raise(PyExc_ReferenceError, "the object was cleared by the cycle collector");
}

// A new instance of `type` (a class with PluginFields) bound to the map `coverage`.
PyRef make_plugin(LazyType& type, PyObject* coverage);

// Matches the arguments of a tp_new or tp_call slot (a tuple and an optional dict) to `signature`.
// With `ignore_unknown_keywords`, keyword arguments that name no parameter are dropped instead of
// refused.
void bind_tuple_call(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** values,
                     bool ignore_unknown_keywords = false);

// The `coverage` argument of a constructor, checked: "argument 'coverage': ... is not an instance of
// 'CoverageMap'".
PyObject* coverage_argument(PyObject* value);

inline constexpr Parameter kCoverageParameter[] = {{"coverage", ParameterKind::positional_or_keyword, true}};
inline constexpr Signature kPluginConstructor{"__new__", kCoverageParameter};

// tp_new of a plugin or hook class: `Class(coverage)`.
template <LazyType& kType>
PyObject* plugin_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_tuple_call(kPluginConstructor, args, kwargs, values);
    return make_plugin(kType, coverage_argument(values[0])).release();
  });
}

// The type spec of an integration class, `builtins.<Name>`, whose instances hold `Fields`: its
// docstring, the collector's slots and the class's own `behaviour` (its call, methods, iteration, ...,
// at most kMaxBehaviour slots). `flags` adds to kIntegrationTypeFlags (Py_TPFLAGS_DISALLOW_INSTANTIATION
// for a class only this module makes). A static, as LazyType keeps a pointer to `spec`.
template <typename Fields>
struct IntegrationClassSpec {
  static constexpr std::size_t kMaxBehaviour = 5;

  template <std::size_t N>
  IntegrationClassSpec(const char* qualified_name, std::string doc, unsigned long flags,
                       const PyType_Slot (&behaviour)[N])
      : doc_text(std::move(doc)),
        slots{
            {Py_tp_doc, const_cast<char*>(doc_text.c_str())},
            {Py_tp_dealloc, reinterpret_cast<void*>(&destroy_instance<Fields>)},
            {Py_tp_traverse, reinterpret_cast<void*>(&traverse_instance<Fields>)},
            {Py_tp_clear, reinterpret_cast<void*>(&clear_instance<Fields>)},
        },
        spec{qualified_name, sizeof(Instance<Fields>), 0, static_cast<unsigned int>(kIntegrationTypeFlags | flags),
             slots} {
    static_assert(N <= kMaxBehaviour, "raise kMaxBehaviour");
    std::copy(std::begin(behaviour), std::end(behaviour), slots + 4);  // the rest stays the {0} sentinel
  }
  IntegrationClassSpec(const IntegrationClassSpec&) = delete;
  IntegrationClassSpec& operator=(const IntegrationClassSpec&) = delete;

  std::string doc_text;  // before `slots`, which point into it
  PyType_Slot slots[4 + kMaxBehaviour + 1] = {};
  PyType_Spec spec;
};

// A plugin or hook class: PluginFields instances made by `Name(coverage)`, whose docstring `doc` the
// spec opens with that signature line. The classes differ only in their docstring and in `behaviour`
// and `more`: their method table (Py_tp_methods) and their call (Py_tp_call).
template <LazyType& kType>
struct PluginClassSpec : IntegrationClassSpec<PluginFields> {
  PluginClassSpec(const char* qualified_name, std::string_view doc, PyType_Slot behaviour,
                  PyType_Slot more = {0, nullptr})
      : IntegrationClassSpec<PluginFields>(
            qualified_name, signed_doc(class_name(qualified_name), "", kPluginConstructor, doc), 0,
            {{Py_tp_new, reinterpret_cast<void*>(&plugin_new<kType>)}, behaviour, more}) {}

  // "Name" of "builtins.Name".
  static std::string_view class_name(std::string_view qualified_name) {
    return qualified_name.substr(qualified_name.rfind('.') + 1);
  }
};

// Adds `hook` to the "response" list in the event-hook dict that `client` keeps under
// `hooks_attribute` (a requests Session's `hooks`, an httpx client's `event_hooks`), at the end or
// `first`, starting the list when there is none. `client_kind` ("Session", "Client") begins the
// TypeError raised when the attribute is no dict or its "response" entry no list. With `unless`, a
// list that holds a hook for which unless(hook, context) is true is left as it is.
void add_response_hook(PyObject* client, PyObject* hooks_attribute, std::string_view client_kind, PyObject* hook,
                       bool first = false, bool (*unless)(PyObject* hook, PyObject* context) = nullptr,
                       PyObject* context = nullptr);

// A METH_FASTCALL | METH_KEYWORDS method: binds, checks `self` against kType, holds its shared borrow.
template <typename Fields, LazyType& kType, const Signature& kSignature, PyRef (*Impl)(Instance<Fields>&, PyObject**)>
PyObject* shared_method(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_fast_call(kSignature, args, nargsf, kwnames, values);
    Instance<Fields>& instance = checked_self<Fields>(self, kType);
    SharedCall call(instance.borrow);
    require_live(instance.fields);
    return Impl(instance, values).release();
  });
}

// A METH_NOARGS method under the shared borrow.
template <typename Fields, LazyType& kType, PyRef (*Impl)(Instance<Fields>&)>
PyObject* shared_no_args_method(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    Instance<Fields>& instance = checked_self<Fields>(self, kType);
    SharedCall call(instance.borrow);
    require_live(instance.fields);
    return Impl(instance).release();
  });
}

// A tp_call slot whose parameters are `kSignature`, under the shared borrow.
template <typename Fields, const Signature& kSignature, PyRef (*Impl)(Instance<Fields>&, PyObject**),
          bool kIgnoreUnknownKeywords = false>
PyObject* shared_call_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* values[Binding::kMaxParameters] = {};
    bind_tuple_call(kSignature, args, kwargs, values, kIgnoreUnknownKeywords);
    Instance<Fields>& instance = *Instance<Fields>::from(self);
    SharedCall call(instance.borrow);
    require_live(instance.fields);
    return Impl(instance, values).release();
  });
}

// __await__ / __iter__ of an awaitable: the object itself, under its shared borrow for the moment.
template <typename Fields>
PyObject* self_under_shared_borrow(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    SharedCall call(Instance<Fields>::from(self)->borrow);
    return Py_NewRef(self);
  });
}

// Raises StopIteration carrying `value` (a value that is itself a tuple or an exception is carried as
// it is, not unpacked) and throws PythonErrorSet.
[[noreturn]] void raise_stop_iteration(PyObject* value);

// The same StopIteration set, without the throw: for a step that ends with it on every call, where the
// throw to the entry boundary costs more than the step. Returns nullptr, the slot's answer.
PyObject* set_stop_iteration(PyObject* value) noexcept;

// The coroutine protocol of the module's awaitables (send, throw, close, __await__), so that asyncio
// takes them wherever it takes the coroutine they stand for (asyncio.run, create_task, gather).

// What a finished coroutine raises when it is stepped again.
inline constexpr const char* kReusedCoroutine = "cannot reuse already awaited coroutine";

// A step of an awaitable that has ended, as a finished coroutine answers it: send(), __next__ and
// throw() (once its arguments were checked) raise the RuntimeError kReusedCoroutine.
[[noreturn]] void step_after_end();

// The exception that coroutine.throw(*args) raises: throw(exc), or the deprecated
// throw(type, value=None, traceback=None), which warns as a coroutine does and builds the exception
// as `raise` does. Arguments a coroutine refuses raise its TypeError here.
PyRef thrown_exception(PyObject* const* args, Py_ssize_t nargs);

// Raises `exception` (from thrown_exception) and throws PythonErrorSet.
[[noreturn]] void raise_thrown(PyObject* exception);

// One step of `iterator` (a coroutine, or what an awaitable's __await__ gave): send(value), or
// throw(value) when `throw_it`. A suspension gives its value; completion gives an empty reference
// and sets `returned` to the value that ended it; any other exception is thrown (python_call_failed).
PyRef delegate_step(PyObject* iterator, PyObject* value, bool throw_it, PyRef& returned);

// delegate_step without the throw for an exception of the step: false with it set; otherwise true, with
// the suspension's value in `yielded` or the completion's in `returned`. For a step that ends a stream
// with an exception every time, where a throw costs more than the step.
bool try_delegate_step(PyObject* iterator, PyObject* value, bool throw_it, PyRef& yielded, PyRef& returned);

// Closes a coroutine that a failed step leaves unfinished (its close() is a no-op once it has
// ended), keeping the step's pending exception; an error of the close itself is dropped. Not noexcept:
// the close runs Python code, and a thread ended by a finalizing interpreter unwinds through it.
void close_quietly(PyObject* coroutine);

// The iterator that drives `awaitable`: its __await__(), or the object itself when it is a coroutine.
PyRef awaitable_iterator(PyObject* awaitable);

// A CoverageMap attribute getter (`requests`, `httpx`, `django`, `flask`): a new plugin of `type`,
// made under the map's shared borrow.
PyObject* plugin_attribute(PyObject* self, LazyType& type);

// The CoverageMap attribute `name` (an integration's CoverageMapExtension entry) that hands out a new
// plugin of kType on every read.
template <LazyType& kType>
constexpr PyGetSetDef plugin_attribute_entry(const char* name, const char* doc) {
  return {name, [](PyObject* self, void*) { return plugin_attribute(self, kType); }, nullptr, doc, nullptr};
}

}  // namespace lumivore::bindings

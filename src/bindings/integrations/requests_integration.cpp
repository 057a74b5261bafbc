// requests integration: CoverageMap.requests hands out a RequestsPlugin, whose track_session appends a
// ResponseHook to a Session's "response" hooks; each hook call records the response with the request
// it carries.
#include "bindings/integrations/exchange_readers.h"
#include "bindings/integrations/plugin_types.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

namespace lumivore::bindings {
namespace {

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

PyRef track_session(PluginObject& plugin, PyObject** values) {
  PyObject* session = values[0];
  PyRef requests = import_module("requests");
  PyRef session_class = get_attribute(requests.get(), names().Session);
  if (!is_instance(session, session_class.get())) raise(PyExc_TypeError, "Expected a `requests.Session` instance");
  PyRef hook = make_plugin(response_hook_class, plugin.fields.coverage.get());
  append_response_hook(session, names().hooks, "Session", hook.get());
  return PyRef::borrow(session);
}

PyRef record(PluginObject& plugin, PyObject** values) {
  record_requests_exchange(plugin.fields.coverage.get(), values[0], values[1], values[2]);
  return PyRef::borrow(Py_None);
}

PyRef response_hook(PluginObject& plugin) { return make_plugin(response_hook_class, plugin.fields.coverage.get()); }

PyMethodDef requests_plugin_methods[] = {
    {"track_session", as_method(&shared_method<PluginFields, requests_plugin_class, kTrackSession, &track_session>),
     METH_FASTCALL | METH_KEYWORDS, "track_session($self, session)\n--\n\n"},
    {"record", as_method(&shared_method<PluginFields, requests_plugin_class, kRecord, &record>),
     METH_FASTCALL | METH_KEYWORDS, "record($self, request, response, timestamp=None)\n--\n\n"},
    {"response_hook", as_method(&shared_no_args_method<PluginFields, requests_plugin_class, &response_hook>),
     METH_NOARGS, "response_hook($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PluginClassSpec<requests_plugin_class> requests_plugin_spec("builtins.RequestsPlugin",
                                                            "RequestsPlugin(coverage)\n--\n\n",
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

PyRef call_hook(PluginObject& hook, PyObject** values) {
  PyObject* response = values[0];
  PyRef request = get_attribute(response, names().request);
  bool streamed = false;
  if (values[2] != nullptr) {
    const int truth = PyObject_IsTrue(values[2]);
    if (truth < 0) python_call_failed();
    streamed = truth == 1;
  }
  record_requests_hook_exchange(hook.fields.coverage.get(), request.get(), response, values[1], streamed);
  return PyRef::borrow(Py_None);
}

PluginClassSpec<response_hook_class> response_hook_spec(
    "builtins.ResponseHook", "ResponseHook(coverage)\n--\n\n",
    {Py_tp_call, reinterpret_cast<void*>(&shared_call_slot<PluginFields, kHookCall, &call_hook, true>)});

LazyType response_hook_class(&response_hook_spec.spec, "ResponseHook");

}  // namespace

PyObject* coverage_map_requests(PyObject* self, void*) { return plugin_attribute(self, requests_plugin_class); }

}  // namespace lumivore::bindings

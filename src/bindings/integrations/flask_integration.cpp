// Flask (werkzeug) test clients: CoverageMap.flask hands out FlaskPlugins, whose track_client puts the
// method wrappers of client_method_wrappers.h on one werkzeug.test.Client (app.test_client()), and
// whose record() records one exchange read by werkzeug's rules (exchange_readers.h). A wrapper calls
// the method it replaced, times it, takes the request from the response and records the exchange,
// with the hops of a followed redirect chain.
#include "bindings/integrations/client_method_wrappers.h"
#include "bindings/integrations/flask_integration.h"

#include "bindings/integrations/exchange_readers.h"
#include "bindings/integrations/plugin_types.h"
#include "bindings/integrations/tracked_copies.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"

#include <string>

namespace lumivore::bindings {
namespace {

extern LazyType flask_plugin_class;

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

void track_werkzeug(PyObject* client, PyObject* coverage);

constexpr TrackingKind kWerkzeugTracking{&track_werkzeug, &without_wrappers};

void track_werkzeug(PyObject* client, PyObject* coverage) {
  wrap_client_methods(client, coverage, method_wrapper_class, names().request, &record_flask_call, Role::records);
  track_copies(client, coverage, kWerkzeugTracking);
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

constexpr const char kFlaskDoc[] =
    "A new FlaskPlugin that records Flask (werkzeug) test clients into this map.\n"
    "\n"
    "coverage.flask.track_client(app.test_client()) records every request of the\n"
    "client.";

const PyGetSetDef flask_attribute = plugin_attribute_entry<flask_plugin_class>("flask", kFlaskDoc);

}  // namespace

CoverageMapExtension flask_extension() { return {{}, {&flask_attribute, 1}}; }

}  // namespace lumivore::bindings

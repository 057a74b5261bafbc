// What a pytest-xdist worker hands to its controller as plain Python data (the options and the
// document the map was built from, the buffered exchanges and operation errors), and record_error.
#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_json.h"
#include "bindings/python/python_values.h"
#include "http/method.h"

namespace lumivore::bindings {

// The parameters of this file's methods: their binding and their docstrings' signature lines.
constexpr Parameter kRecordErrorParameters[] = {
    {"method", ParameterKind::positional_or_keyword, true},
    {"path", ParameterKind::positional_or_keyword, true},
    {"message", ParameterKind::positional_or_keyword, true},
};
constexpr Signature kRecordError{"record_error", kRecordErrorParameters};

namespace {

// Absent text becomes Python None rather than an empty string, so a caller can tell an unset
// option from an empty one.
PyRef optional_str_object(const std::optional<std::string>& text) {
  return text ? str_object(*text) : PyRef::borrow(Py_None);
}

// PyDict_SetItemString takes its own reference to the value, so the caller's PyRef still owns and
// releases its reference; a failing insert is passed to check_status instead of being ignored.
void set_item(PyObject* dict, const char* key, const PyRef& value) {
  check_status(PyDict_SetItemString(dict, key, value.get()));
}

// All three arguments are converted before anything is recorded, so an argument that is not text
// leaves the map unchanged.
PyRef record_error(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  // The exclusive hold covers argument reading as well as the record_error call.
  ExclusiveCall call(map.borrow);
  const std::string method_text = text_argument("method", values[0]);
  const std::string path = text_argument("path", values[1]);
  const std::string message = text_argument("message", values[2]);
  // The method text is parsed only after every argument has been read, and parse_method_or_raise
  // is given the name as it came in.
  map.fields.coverage.record_error(parse_method_or_raise(method_text), path, message);
  return PyRef::borrow(Py_None);
}

// A present body is returned as bytes even when it is empty, so b"" and None stay distinct for the
// controller.
PyRef bytes_or_none(const std::optional<std::string>& bytes) {
  if (!bytes) return PyRef::borrow(Py_None);
  return PyRef::steal_checked(PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size())));
}

// Header values are added by name into a dict, so a repeated header name keeps only the last value
// that for_each visits.
PyRef headers_dict(const http::Headers& headers) {
  PyRef dict = PyRef::steal_checked(PyDict_New());
  headers.for_each([&](std::string_view name, std::string_view value) {
    PyRef key = str_object(name);
    // The value's temporary PyRef lives until the end of this statement, and PyDict_SetItem takes
    // its own references, so neither key nor value leaks.
    check_status(PyDict_SetItem(dict.get(), key.get(), str_object(value).get()));
  });
  return dict;
}

// One buffered exchange as the plain dict a controller records again.
PyRef entry_dict(const openapi::PendingInteraction& entry) {
  const openapi::Interaction& interaction = entry.interaction;
  const std::optional<openapi::InteractionResponse>& response = interaction.response;
  PyRef dict = PyRef::steal_checked(PyDict_New());
  set_item(dict.get(), "path", optional_str_object(entry.operation_path));
  set_item(dict.get(), "method", str_object(http::method_name(interaction.method)));
  set_item(dict.get(), "url", str_object(interaction.url.href()));
  set_item(dict.get(), "body", bytes_or_none(interaction.body));
  set_item(dict.get(), "headers", headers_dict(interaction.headers));
  // Without a response the same keys are still written, as None and an empty headers dict, so
  // every entry has one fixed set of keys.
  if (response) {
    set_item(dict.get(), "status_code", PyRef::steal_checked(PyLong_FromLong(response->status_code)));
    // The stored elapsed value is widened to double only for the Python float.
    set_item(dict.get(), "elapsed", PyRef::steal_checked(PyFloat_FromDouble(static_cast<double>(response->elapsed))));
    set_item(dict.get(), "response_body", bytes_or_none(response->body));
    set_item(dict.get(), "response_headers", headers_dict(response->headers));
  } else {
    set_item(dict.get(), "status_code", PyRef::borrow(Py_None));
    set_item(dict.get(), "elapsed", PyRef::borrow(Py_None));
    set_item(dict.get(), "response_body", PyRef::borrow(Py_None));
    set_item(dict.get(), "response_headers", PyRef::steal_checked(PyDict_New()));
  }
  set_item(dict.get(), "timestamp", PyRef::steal_checked(PyFloat_FromDouble(interaction.timestamp)));
  return dict;
}

// The buffer is taken out under exclusive access, so a second drain returns only exchanges
// buffered after this one.
PyRef drain_interactions(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  const std::vector<openapi::PendingInteraction> entries = map.fields.coverage.take_pending();
  // The list is sized up front and PyList_SET_ITEM steals the reference, which is why each entry
  // is released into its slot.
  PyRef list = PyRef::steal_checked(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry_dict(entries[i]).release());
  }
  return list;
}

// Unlike drain_interactions, this list starts empty and grows by PyList_Append, which adds its own
// reference while the entry's PyRef drops ours.
PyRef drain_errors(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  ExclusiveCall call(map.borrow);
  std::vector<openapi::BufferedError> errors = map.fields.coverage.take_errors();
  PyRef list = PyRef::steal_checked(PyList_New(0));
  for (const openapi::BufferedError& error : errors) {
    PyRef entry = PyRef::steal_checked(PyDict_New());
    set_item(entry.get(), "method", str_object(http::method_name(error.method)));
    set_item(entry.get(), "path", str_object(error.path));
    set_item(entry.get(), "message", str_object(error.message));
    check_status(PyList_Append(list.get(), entry.get()));
  }
  return list;
}

PyRef get_options(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  // A shared hold is enough because the options are only read.
  SharedCall call(map.borrow);
  const openapi::BuildOptions& options = map.fields.coverage.options();
  PyRef dict = PyRef::steal_checked(PyDict_New());
  set_item(dict.get(), "base_path", optional_str_object(options.base_path));
  set_item(dict.get(), "location", optional_str_object(options.location));
  return dict;
}

PyRef get_schema(PyObject* self) {
  CoverageMapObject& map = coverage_map_self(self);
  SharedCall call(map.borrow);
  const openapi::BuildOptions& options = map.fields.coverage.options();
  // With no schema stored the result is None; otherwise the stored JSON is converted into Python
  // objects.
  if (!options.schema) return PyRef::borrow(Py_None);
  return json_to_python(*options.schema);
}

}  // namespace

// Argument binding by position or keyword follows kRecordError before record_error receives
// values.
PyObject* coverage_map_record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kRecordError, &record_error>(self, args, nargsf, kwnames);
}
PyObject* coverage_map_drain_interactions(PyObject* self, PyObject* unused) {
  return no_args_entry<&drain_interactions>(self, unused);
}
PyObject* coverage_map_drain_errors(PyObject* self, PyObject* unused) {
  return no_args_entry<&drain_errors>(self, unused);
}
PyObject* coverage_map_get_options(PyObject* self, PyObject* unused) {
  return no_args_entry<&get_options>(self, unused);
}
PyObject* coverage_map_get_schema(PyObject* self, PyObject* unused) { return no_args_entry<&get_schema>(self, unused); }

}  // namespace lumivore::bindings

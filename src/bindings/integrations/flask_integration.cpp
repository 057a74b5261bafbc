// Flask (werkzeug) test clients: CoverageMap.flask hands out FlaskPlugins, whose track_client puts the
// method wrappers of client_method_wrappers.h on one werkzeug.test.Client (app.test_client()), and
// whose record() records one exchange read by werkzeug's rules (exchange_readers.h). A wrapper calls
// the method it replaced, times it, takes the request from the response and records the exchange,
// with the hops of a followed redirect chain.
#include "bindings/integrations/flask_integration.h"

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
#include "core/ascii.h"
#include "core/utf8.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivore::bindings {
namespace {

extern LazyType flask_plugin_class;

// The names of werkzeug's objects that only this integration reads (python_names.h has the shared ones).
struct WerkzeugNames {
  PyObject* query_string;
  PyObject* get_data;
  PyObject* environ;
  PyObject* wsgi_input;
  PyObject* history;
  PyObject* cached_data;
  PyObject* shallow;
  PyObject* max_content_length;
  PyObject* getvalue;
  PyObject* stream;
  PyObject* encode;
  PyObject* on_close;
  PyObject* call_on_close;
  PyObject* direct_passthrough;
  PyObject* implicit_sequence_conversion;
  PyObject* status_code_field;
  PyObject* dunder_iter;
  PyObject* dunder_next;
  PyObject* next_field;
  PyObject* func;
  PyObject* args;
  PyObject* keywords;
  PyObject* input_terminated;
  PyObject* transfer_encoding;
  PyObject* content_length;
};

InternedNames<WerkzeugNames> werkzeug_names([]() -> const WerkzeugNames* {
  return new WerkzeugNames{intern_name("query_string"),
                           intern_name("get_data"),
                           intern_name("environ"),
                           intern_name("wsgi.input"),
                           intern_name("history"),
                           intern_name("_cached_data"),
                           intern_name("shallow"),
                           intern_name("max_content_length"),
                           intern_name("getvalue"),
                           intern_name("stream"),
                           intern_name("encode"),
                           intern_name("_on_close"),
                           intern_name("call_on_close"),
                           intern_name("direct_passthrough"),
                           intern_name("implicit_sequence_conversion"),
                           intern_name("_status_code"),
                           intern_name("__iter__"),
                           intern_name("__next__"),
                           intern_name("_next"),
                           intern_name("func"),
                           intern_name("args"),
                           intern_name("keywords"),
                           intern_name("wsgi.input_terminated"),
                           intern_name("HTTP_TRANSFER_ENCODING"),
                           intern_name("CONTENT_LENGTH")};
});

LibraryClass werkzeug_request_class("werkzeug.wrappers.request", "Request");
LibraryClass bytes_io_class("io", "BytesIO");

// ---- reading an exchange (exchange_reading.h)

// Host name of the URLs built for the test client, which has no URL of its own. Recording reads only
// path and query; the host reaches the worker transfer data.
constexpr std::string_view kWerkzeugServer = "http://localhost";

std::string werkzeug_url(PyObject* request) {
  std::string url(kWerkzeugServer);
  url += text_attribute(request, names().path);
  PyRef query = get_attribute(request, werkzeug_names().query_string);
  if (!PyBytes_Check(query.get())) raise_not_an_instance(query.get(), "bytes");
  const std::string_view bytes(PyBytes_AS_STRING(query.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(query.get())));
  if (!bytes.empty()) {
    url += '?';
    append_utf8_lossy(url, bytes);
  }
  return url;
}

LibraryClass environ_headers_class("werkzeug.datastructures", "EnvironHeaders");

// What an environ key is to werkzeug's EnvironHeaders.
enum class EnvironKey : unsigned char { header, content_header, no_header, unknown };

// The header name werkzeug's EnvironHeaders gives an environ key, written into `name`: HTTP_X_TOKEN is
// X-Token, CONTENT_TYPE and CONTENT_LENGTH (content_header) are headers without the prefix, as
// str.title() writes them on ASCII (a letter after a letter in lower case, any other in upper case).
// unknown: a key not all ASCII, whose title() this does not repeat, or HTTP_ alone, whose name would
// be empty.
EnvironKey environ_header_name(std::string_view key, std::string& name) {
  const bool content = key == "CONTENT_TYPE" || key == "CONTENT_LENGTH";
  const bool http = key.starts_with("HTTP_") && key != "HTTP_CONTENT_TYPE" && key != "HTTP_CONTENT_LENGTH";
  if (!http && !content) return EnvironKey::no_header;
  if (http && key.size() == 5) return EnvironKey::unknown;  // "HTTP_": a header with an empty name
  name.assign(http ? key.substr(5) : key);
  bool after_letter = false;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return EnvironKey::unknown;
    if (c == '_') c = '-';
    const bool letter = is_ascii_alpha(c);
    if (letter) c = after_letter ? ascii_lower(c) : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    after_letter = letter;
  }
  return content ? EnvironKey::content_header : EnvironKey::header;
}

// EnvironHeaders' items() done here from its environ, for an environ (exactly a dict) whose keys are all
// ASCII str and whose CONTENT_TYPE and CONTENT_LENGTH are str: items() walks the environ in a Python
// generator that renames every key. Whether it was done, into `headers` (empty when called); false
// for anything else, which items() reads as before.
bool environ_headers(PyObject* source, http::Headers& headers) {
  const WerkzeugNames& werkzeug = werkzeug_names();
  if (!environ_headers_class.is_type_of(source)) [[unlikely]]
    return false;
  PyRef environ = get_attribute(source, werkzeug.environ);
  if (!PyDict_CheckExact(environ.get())) [[unlikely]]
    return false;
  std::optional<std::vector<std::pair<PyRef, PyRef>>> members = header_members(environ.get());
  if (!members) [[unlikely]]
    return false;
  std::size_t text_bytes = 0;
  for (const auto& [key, value] : *members) {
    text_bytes += static_cast<std::size_t>(PyUnicode_GET_LENGTH(key.get()));
    if (PyUnicode_Check(value.get())) text_bytes += static_cast<std::size_t>(PyUnicode_GET_LENGTH(value.get()));
  }
  headers.reserve(members->size(), text_bytes);
  std::string name;
  for (const auto& [key_ref, value_ref] : *members) {
    PyObject* key = key_ref.get();
    PyObject* value = value_ref.get();
    // header_members gives exact ASCII str keys only.
    const std::string_view key_text(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(key)),
                                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
    const EnvironKey kind = environ_header_name(key_text, name);
    if (kind == EnvironKey::unknown) [[unlikely]]
      return false;
    if (kind == EnvironKey::no_header) continue;
    const bool content = kind == EnvironKey::content_header;
    if (content && !PyUnicode_CheckExact(value)) [[unlikely]]
      return false;                         // its truth is its own code's
    if (!PyUnicode_Check(value)) continue;  // a pair of another kind, left out as the items() reader does
    if (content && PyUnicode_GET_LENGTH(value) == 0) continue;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
      PyErr_Clear();
      continue;
    }
    headers.insert(name, std::string_view(utf8, static_cast<std::size_t>(size)));
  }
  return true;
}

// The headers by items(), for headers other than the test client's EnvironHeaders (cold: out of the
// common path's lines).
[[gnu::noinline, gnu::cold]] http::Headers visited_headers(PyObject* source) {
  http::Headers headers;
  visit_items(source, [&](std::string_view name, std::string_view value) { headers.insert(name, value); });
  return headers;
}

http::Headers werkzeug_headers(PyObject* request) {
  PyRef source = get_attribute(request, names().headers);
  http::Headers headers;
  if (!environ_headers(source.get(), headers)) headers = visited_headers(source.get());
  return headers;
}

// The werkzeug test client's request shares its input stream with the application, which has usually
// read it to the end by now; get_data would then give nothing and every JSON body would be lost. A
// seekable stream (the test client's own BytesIO) is rewound first. This is a repair attempt: its
// failures are ignored.
void rewind_werkzeug_input(PyObject* request) {
  PyRef environ = PyRef::steal(PyObject_GetAttr(request, werkzeug_names().environ));
  if (!environ || !PyDict_Check(environ.get())) {
    if (!environ) discard_python_error();
    return;
  }
  PyObject* stream_item = nullptr;
  if (PyDict_GetItemRef(environ.get(), werkzeug_names().wsgi_input, &stream_item) <= 0) {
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

// A Content-Length that werkzeug reads as this number: digits between spaces and tabs. nullopt for
// anything else (a sign, no value), which werkzeug_body leaves to werkzeug.
std::optional<std::size_t> plain_length(PyObject* text) {
  if (!PyUnicode_CheckExact(text)) return std::nullopt;
  std::string_view digits = str_utf8(text);
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  std::size_t length = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

// Whether werkzeug's Request gives shallow, max_content_length and environ from an instance's __dict__.
thread_local ClassVerdict plain_request_verdict;

// What get_data of the test client's own request gives once its input is rewound, taken from that
// input without reading it: werkzeug reads the first Content-Length bytes of the environ's
// `wsgi.input`, and the test client's input is an io.BytesIO holding the body whole. Only for a
// request of werkzeug's class that has not read its stream or cached its data, with no limit on its
// content, a Content-Length, no chunked or server-terminated input, and a body as long as its
// Content-Length (each of which werkzeug treats otherwise): false for any other, which is read as
// before. The input stays where the application left it, as without tracking. Whether it was taken;
// the body is written into `body`.
bool werkzeug_buffered_body(PyObject* request, Body& body) {
  const WerkzeugNames& werkzeug = werkzeug_names();
  if (!werkzeug_request_class.is_type_of(request)) [[unlikely]]
    return false;
  // Its own attributes, without running the `stream` property that would make the stream.
  PyRef dict = python_result(PyObject_GenericGetDict(request, nullptr));
  if (!PyDict_Check(dict.get())) [[unlikely]]
    return false;
  for (PyObject* name : {werkzeug.cached_data, werkzeug.stream}) {
    const int present = PyDict_Contains(dict.get(), name);
    if (present != 0) [[unlikely]] {
      if (present < 0) python_call_failed();
      return false;
    }
  }
  // The three attributes from that dict when the class gives them from there (an attribute read here
  // costs several dict lookups once the dict has been made).
  const bool from_dict = class_verdict(plain_request_verdict, Py_TYPE(request), [&] {
    return instance_dict_gives(Py_TYPE(request), werkzeug.shallow) &&
           instance_dict_gives(Py_TYPE(request), werkzeug.max_content_length, Py_None) &&
           instance_dict_gives(Py_TYPE(request), werkzeug.environ);
  });
  const auto read = [&](PyObject* name, PyObject* otherwise) {
    PyObject* found = nullptr;
    if (from_dict && PyDict_GetItemRef(dict.get(), name, &found) < 0) python_call_failed();
    if (found != nullptr) return PyRef::steal(found);
    return from_dict && otherwise != nullptr ? PyRef::borrow(otherwise) : get_attribute(request, name);
  };
  PyRef shallow = read(werkzeug.shallow, nullptr);
  PyRef limit = read(werkzeug.max_content_length, Py_None);
  if (shallow.get() != Py_False || limit.get() != Py_None) [[unlikely]]
    return false;
  PyRef environ = read(werkzeug.environ, nullptr);
  if (!PyDict_CheckExact(environ.get())) [[unlikely]]
    return false;
  PyObject* found = nullptr;
  for (PyObject* key : {werkzeug.input_terminated, werkzeug.transfer_encoding}) {
    const int present = PyDict_GetItemRef(environ.get(), key, &found);
    Py_XDECREF(found);
    if (present != 0) [[unlikely]] {
      if (present < 0) python_call_failed();
      return false;
    }
  }
  if (PyDict_GetItemRef(environ.get(), werkzeug.content_length, &found) < 0) python_call_failed();
  PyRef length_text = PyRef::steal(found);
  std::optional<std::size_t> length = length_text ? plain_length(length_text.get()) : std::nullopt;
  if (!length) [[unlikely]]
    return false;
  if (PyDict_GetItemRef(environ.get(), werkzeug.wsgi_input, &found) < 0) python_call_failed();
  PyRef input = PyRef::steal(found);
  if (!input || !bytes_io_class.is_type_of(input.get())) [[unlikely]]
    return false;
  // Fails on an input werkzeug has closed (a redirect's earlier request): the general path then
  // finds no body, as it did before this shortcut existed.
  PyRef value = PyRef::steal(PyObject_CallMethodNoArgs(input.get(), werkzeug.getvalue));
  if (!value) [[unlikely]] {
    discard_python_error();
    return false;
  }
  if (!PyBytes_CheckExact(value.get()) || static_cast<std::size_t>(PyBytes_GET_SIZE(value.get())) < *length)
      [[unlikely]] {
    return false;
  }
  if (*length != 0) body.emplace(PyBytes_AS_STRING(value.get()), *length);
  return true;
}

// get_data() of a request or response as a byte sequence; an exception of get_data is swallowed (no
// body); empty gives no body. Out of line and cold: werkzeug's own request and response of the test
// client are read without it, and its code would sit among theirs.
[[gnu::noinline, gnu::cold]] Body get_data_body(PyObject* object) {
  PyRef data = PyRef::steal(PyObject_CallMethodNoArgs(object, werkzeug_names().get_data));
  if (!data) {
    discard_python_error();
    return std::nullopt;
  }
  return nonempty(byte_sequence(data.get()));
}

[[gnu::noinline, gnu::cold]] Body rewound_get_data_body(PyObject* request) {
  rewind_werkzeug_input(request);
  return get_data_body(request);
}

Body werkzeug_body(PyObject* request) {
  Body body;
  if (!werkzeug_buffered_body(request, body)) body = rewound_get_data_body(request);
  return body;
}

// ---- a response's body as get_data() gives it, made here for werkzeug's own response methods

LibraryClass werkzeug_response_class("werkzeug.wrappers.response", "Response");

// The methods and properties get_data runs (with _iter_encoded, which iter_encoded calls), and
// is_streamed and status_code, which the recorder asks.
constexpr const char* kGetDataSteps[] = {"get_data",    "_ensure_sequence", "make_sequence", "iter_encoded",
                                         "is_sequence", "call_on_close",    "is_streamed",   "status_code"};
constexpr std::size_t kGetDataStepCount = std::size(kGetDataSteps);

// werkzeug's Response's own entries for kGetDataSteps, taken from the class (or the base that defines
// them) the first time one is asked for, each a function of werkzeug's response module or a property;
// kept for good.
struct GetDataSteps {
  PyObject* names[kGetDataStepCount];
  PyObject* own[kGetDataStepCount];
};

std::atomic<const GetDataSteps*> get_data_steps{nullptr};

const GetDataSteps* werkzeug_get_data_steps() {
  if (const GetDataSteps* steps = get_data_steps.load(std::memory_order_acquire)) return steps;
  PyObject* cls = werkzeug_response_class.find();
  if (cls == nullptr) return nullptr;
  auto steps = std::make_unique<GetDataSteps>();
  PyRef entries[kGetDataStepCount];
  for (std::size_t i = 0; i < kGetDataStepCount; ++i) {
    steps->names[i] = intern_name(kGetDataSteps[i]);
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(cls, steps->names[i], &found) < 0) python_call_failed();
    entries[i] = PyRef::steal(found);
    if (found == nullptr) return nullptr;
    if (!is_function_of(found, "werkzeug.wrappers.response") && !PyObject_TypeCheck(found, &PyProperty_Type)) {
      return nullptr;
    }
  }
  for (std::size_t i = 0; i < kGetDataStepCount; ++i) steps->own[i] = entries[i].release();
  const GetDataSteps* expected = nullptr;
  // Another thread's steps won: these stay unused (their references kept, as the winner's are).
  if (!get_data_steps.compare_exchange_strong(expected, steps.get(), std::memory_order_acq_rel)) return expected;
  return steps.release();
}

bool finds_own_steps(PyObject* type, const GetDataSteps& steps);

thread_local ClassVerdict own_steps_verdict;

// Whether get_data and is_streamed of `response` run werkzeug's own steps: its class finds each of
// them where werkzeug's Response has it, and has no class attribute `response` of its own. Asked once
// per class and version on each thread.
bool runs_own_get_data(PyObject* response, const GetDataSteps& steps) {
  PyTypeObject* type = Py_TYPE(response);
  return class_verdict(own_steps_verdict, type,
                       [&] { return finds_own_steps(reinterpret_cast<PyObject*>(type), steps); });
}

bool finds_own_steps(PyObject* type, const GetDataSteps& steps) {
  for (std::size_t i = 0; i < kGetDataStepCount; ++i) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(type, steps.names[i], &found) < 0) python_call_failed();
    PyRef held = PyRef::steal(found);
    if (found != steps.own[i]) return false;
  }
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(type, names().response, &found) < 0) python_call_failed();
  Py_XDECREF(found);
  return found == nullptr;
}

// Whether len(object) reaches a length slot of its type (without one it raises TypeError).
bool has_length_slot(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  return (type->tp_as_sequence != nullptr && type->tp_as_sequence->sq_length != nullptr) ||
         (type->tp_as_mapping != nullptr && type->tp_as_mapping->mp_length != nullptr);
}

// is_streamed of a response whose class runs werkzeug's own steps: whether len(response.response)
// raises TypeError or AttributeError; nullopt for another response, whose property is asked.
std::optional<bool> werkzeug_is_streamed(PyObject* response) {
  const GetDataSteps* steps = werkzeug_get_data_steps();
  if (steps == nullptr || !runs_own_get_data(response, *steps)) return std::nullopt;
  PyRef iterable = PyRef::steal(PyObject_GetAttr(response, names().response));
  // An iterable with no length at all is told without raising the TypeError that len() would.
  if (iterable && !has_length_slot(iterable.get())) return true;
  if (iterable && PyObject_Size(iterable.get()) >= 0) return false;
  if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_AttributeError)) {
    python_call_failed();
  }
  PyErr_Clear();
  return true;
}

// Whether a response class keeps `headers` in the instance (no attribute of that name on the class).
thread_local ClassVerdict plain_headers_verdict;

// werkzeug_is_streamed's answer; for a streamed response whose class runs werkzeug's own steps and
// keeps `headers` in the instance, a Content-Length in werkzeug's own Headers tells at once that the
// body was sent whole. These reads run no code of the test's, and asked before the status (which
// record_test_client_stream asks first otherwise) they leave the status to be read once, by the
// response reader, for the usual response; any other is told by the status and Content-Length there.
std::optional<StreamedAnswer> werkzeug_streamed_answer(PyObject* response) {
  const std::optional<bool> streamed = werkzeug_is_streamed(response);
  if (!streamed) return std::nullopt;
  if (!*streamed) return StreamedAnswer::not_streamed;
  PyTypeObject* type = Py_TYPE(response);
  if (!class_verdict(plain_headers_verdict, type, [&] { return instance_dict_gives(type, names().headers); })) {
    return StreamedAnswer::streamed;
  }
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(response, names().headers, &found) < 0) python_call_failed();
  PyRef headers = PyRef::steal(found);
  PyRef length = headers ? werkzeug_header_get(headers.get(), "content-length") : PyRef();
  return length && length.get() != Py_None ? StreamedAnswer::sent_whole : StreamedAnswer::streamed;
}

// status_code of a response whose class runs werkzeug's own steps: the `_status_code` its property
// returns, read without running the property; any other response's status_code is asked.
std::uint16_t werkzeug_status(PyObject* response) {
  const GetDataSteps* steps = werkzeug_get_data_steps();
  if (steps != nullptr && runs_own_get_data(response, *steps)) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(response, werkzeug_names().status_code_field, &found) < 0) python_call_failed();
    PyRef status = PyRef::steal(found);
    if (status && PyLong_CheckExact(status.get())) return status_code_value(status.get());
  }
  return read_response_status(response);
}

// One item as _iter_encoded yields it: str encoded (its own encode() for a subclass), anything else
// as it is.
PyRef encoded_item(PyObject* item) {
  if (PyUnicode_CheckExact(item)) return PyRef::steal(PyUnicode_AsUTF8String(item));
  if (PyUnicode_Check(item)) return PyRef::steal(PyObject_CallMethodNoArgs(item, werkzeug_names().encode));
  return PyRef::borrow(item);
}

LibraryClass closing_iterator_class("werkzeug.wsgi", "ClosingIterator");
LibraryClass partial_class("functools", "partial");

// The first function found to be the builtin next(), kept for good, so that the next is told by
// identity instead of by its module's name.
std::atomic<PyObject*> known_builtin_next{nullptr};

// is_builtin_next for a function other than the one kept: told by its module's name, and kept when it
// is next(). Cold: once a process, or for a partial of something else.
[[gnu::noinline, gnu::cold]] bool is_new_builtin_next(PyObject* function) {
  if (!PyCFunction_Check(function)) return false;
  PyObject* self = PyCFunction_GET_SELF(function);
  if (self == nullptr || !PyModule_Check(self)) return false;
  const char* module = PyModule_GetName(self);
  if (module == nullptr) {
    PyErr_Clear();
    return false;
  }
  if (std::strcmp(module, "builtins") != 0 ||
      std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, "next") != 0) {
    return false;
  }
  PyObject* expected = nullptr;
  if (known_builtin_next.compare_exchange_strong(expected, function, std::memory_order_acq_rel)) Py_INCREF(function);
  return true;
}

// Whether `function` is the builtin next().
bool is_builtin_next(PyObject* function) {
  return function == known_builtin_next.load(std::memory_order_acquire) || is_new_builtin_next(function);
}

// A reference to the attribute `name` of `object`, empty when it has none or reading it failed.
PyRef optional_attribute(PyObject* object, PyObject* name) {
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(object, name, &found) < 0) PyErr_Clear();
  return PyRef::steal(found);
}

// The member definitions behind functools.partial's `func`, `args` and `keywords`, taken once from
// the class's member descriptors and kept for good (the class is immutable and kept by partial_class).
// A member read through them is what the attribute read gives, without finding the descriptor on the
// type each time.
struct PartialMembers {
  PyMemberDef* func;
  PyMemberDef* args;
  PyMemberDef* keywords;
};

std::atomic<const PartialMembers*> partial_members{nullptr};

// find_partial_members the first time (cold: once a process).
[[gnu::noinline, gnu::cold]] const PartialMembers* take_partial_members() {
  auto* type = reinterpret_cast<PyTypeObject*>(partial_class.find());
  if (type == nullptr || !PyType_HasFeature(type, Py_TPFLAGS_IMMUTABLETYPE)) return nullptr;
  PyMemberDef* members[3] = {};
  PyObject* const member_names[3] = {werkzeug_names().func, werkzeug_names().args, werkzeug_names().keywords};
  for (int i = 0; i < 3; ++i) {
    PyRef descriptor = PyRef::steal(_PyType_LookupRef(type, member_names[i]));
    if (!descriptor || !PyObject_TypeCheck(descriptor.get(), &PyMemberDescr_Type)) return nullptr;
    members[i] = reinterpret_cast<PyMemberDescrObject*>(descriptor.get())->d_member;
  }
  auto found = std::make_unique<PartialMembers>(PartialMembers{members[0], members[1], members[2]});
  const PartialMembers* expected = nullptr;
  if (!partial_members.compare_exchange_strong(expected, found.get(), std::memory_order_acq_rel)) return expected;
  return found.release();
}

// nullptr when partial is not an immutable class with those three member descriptors.
const PartialMembers* find_partial_members() {
  if (const PartialMembers* kept = partial_members.load(std::memory_order_acquire)) return kept;
  return take_partial_members();
}

// A member of a partial read through its definition, empty when it is unset (its AttributeError dropped).
PyRef partial_member(PyObject* partial, PyMemberDef* member) {
  PyObject* value = PyMember_GetOne(reinterpret_cast<const char*>(partial), member);
  if (value == nullptr) PyErr_Clear();
  return PyRef::steal(value);
}

thread_local ClassVerdict own_closing_iterator_verdict;

// The iterator that a werkzeug ClosingIterator (exactly, with werkzeug's own __iter__ and __next__)
// steps: __iter__ returns the ClosingIterator and __next__ calls `_next`, a partial of next() over
// that iterator, so stepping the iterator itself gives the same items and errors without two Python
// calls per item. An empty reference for any other iterable, which is iterated as it is. Whether the
// class runs werkzeug's own __iter__ and __next__ is asked once per class and version on each thread.
PyRef closing_iterator_source(PyObject* iterable) {
  const WerkzeugNames& werkzeug = werkzeug_names();
  if (!closing_iterator_class.is_type_of(iterable)) [[unlikely]]
    return PyRef();
  PyTypeObject* type = Py_TYPE(iterable);
  const bool own_methods = class_verdict(own_closing_iterator_verdict, type, [&] {
    for (PyObject* name : {werkzeug.dunder_iter, werkzeug.dunder_next}) {
      PyRef method = optional_attribute(reinterpret_cast<PyObject*>(type), name);
      if (!method || !is_function_of(method.get(), "werkzeug.wsgi")) return false;
    }
    return true;
  });
  if (!own_methods) [[unlikely]]
    return PyRef();
  PyRef next = optional_attribute(iterable, werkzeug.next_field);
  if (!next || !partial_class.is_type_of(next.get())) [[unlikely]]
    return PyRef();
  const PartialMembers* members = find_partial_members();
  if (members == nullptr) [[unlikely]]
    return PyRef();
  PyRef function = partial_member(next.get(), members->func);
  PyRef args = partial_member(next.get(), members->args);
  PyRef keywords = partial_member(next.get(), members->keywords);
  if (!function || !is_builtin_next(function.get()) || !args || !PyTuple_CheckExact(args.get()) ||
      PyTuple_GET_SIZE(args.get()) != 1 || !keywords || !PyDict_Check(keywords.get()) ||
      PyDict_GET_SIZE(keywords.get()) != 0) [[unlikely]] {
    return PyRef();
  }
  PyObject* iterator = PyTuple_GET_ITEM(args.get(), 0);
  return PyIter_Check(iterator) ? PyRef::borrow(iterator) : PyRef();
}

// get_data's join of `items` (a tuple, or a list that no other thread can reach yet) into `body` when
// they are all exactly bytes or str; false for any other item, which get_data reads.
bool joined_items(PyObject* items, std::string& body) {
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items);
  PyObject** item_array = PySequence_Fast_ITEMS(items);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = item_array[i];
    if (PyBytes_CheckExact(item)) {
      body.append(PyBytes_AS_STRING(item), static_cast<std::size_t>(PyBytes_GET_SIZE(item)));
      continue;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_CheckExact(item) ? PyUnicode_AsUTF8AndSize(item, &size) : nullptr;
    if (utf8 == nullptr) [[unlikely]] {
      PyErr_Clear();
      return false;
    }
    body.append(utf8, static_cast<std::size_t>(size));
  }
  return true;
}

// make_sequence of a response whose `response` (`iterable`) is no tuple or list: `close` of the
// iterable taken first, the iterable's items encoded into a new list that becomes `response`, and
// `close` handed to call_on_close (appended to the list behind it). The list, or an empty reference
// with the exception pending when a step raised, as make_sequence would have; `joined` is the list's
// joined_items (`all_joined` what it returned), taken before the list is handed over.
PyRef make_werkzeug_sequence(PyObject* response, PyObject* iterable, std::string& joined, bool& all_joined) {
  const WerkzeugNames& werkzeug = werkzeug_names();
  PyObject* close = nullptr;
  if (PyObject_GetOptionalAttr(iterable, names().close, &close) < 0) [[unlikely]]
    return PyRef();
  PyRef closer = PyRef::steal(close);
  PyRef items = PyRef::steal_checked(PyList_New(0));
  PyRef iterator = closing_iterator_source(iterable);
  if (!iterator) iterator = PyRef::steal(PyObject_GetIter(iterable));
  if (!iterator) [[unlikely]]
    return PyRef();
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    PyRef encoded = encoded_item(item.get());
    if (!encoded || PyList_Append(items.get(), encoded.get()) < 0) [[unlikely]]
      return PyRef();
  }
  if (PyErr_Occurred()) [[unlikely]]
    return PyRef();
  all_joined = joined_items(items.get(), joined);
  if (PyObject_SetAttr(response, names().response, items.get()) < 0) [[unlikely]]
    return PyRef();
  if (closer) {
    PyRef on_close = PyRef::steal(PyObject_GetAttr(response, werkzeug.on_close));
    if (on_close && PyList_CheckExact(on_close.get())) {
      if (PyList_Append(on_close.get(), closer.get()) < 0) [[unlikely]]
        return PyRef();
    } else [[unlikely]] {
      PyErr_Clear();
      PyRef done = PyRef::steal(PyObject_CallMethodOneArg(response, werkzeug.call_on_close, closer.get()));
      if (!done) [[unlikely]]
        return PyRef();
    }
  }
  return items;
}

// get_data() of a response whose class runs werkzeug's own steps, made here: a response that is no
// sequence yet is made one first (make_sequence, when direct_passthrough is False and
// implicit_sequence_conversion True), then its items of exactly bytes or str are joined. nullopt for any
// other response, setting or item (false), which get_data reads; a body none when a step of
// make_sequence raised, as get_data raises. Whether it was made; the body is written into `body`.
bool werkzeug_own_body(PyObject* response, Body& body) {
  const GetDataSteps* steps = werkzeug_get_data_steps();
  if (steps == nullptr || !runs_own_get_data(response, *steps)) [[unlikely]]
    return false;
  PyRef iterable = get_attribute(response, names().response);
  std::string joined;
  bool all_joined = false;
  if (PyList_Check(iterable.get()) || PyTuple_Check(iterable.get())) {
    if (!PyList_CheckExact(iterable.get()) && !PyTuple_CheckExact(iterable.get())) [[unlikely]]
      return false;
    // A copy to walk: another thread may change a list meanwhile.
    PyRef items = python_result(PySequence_Tuple(iterable.get()));
    all_joined = joined_items(items.get(), joined);
  } else {
    PyRef passthrough = get_attribute(response, werkzeug_names().direct_passthrough);
    PyRef implicit = get_attribute(response, werkzeug_names().implicit_sequence_conversion);
    if (passthrough.get() != Py_False || implicit.get() != Py_True) [[unlikely]]
      return false;
    // The list made here is joined as made: what get_data joins at once after make_sequence.
    if (!make_werkzeug_sequence(response, iterable.get(), joined, all_joined)) [[unlikely]] {
      discard_python_error();
      return true;
    }
  }
  if (!all_joined) [[unlikely]]
    return false;
  if (!joined.empty()) body.emplace(std::move(joined));
  return true;
}

// get_data() as a byte sequence (get_data_body).
Body read_werkzeug_response_body(PyObject* response) {
  Body body;
  if (!werkzeug_own_body(response, body)) body = get_data_body(response);
  return body;
}

constexpr ExchangeSource kWerkzeug{
    &werkzeug_url,
    &werkzeug_headers,
    &werkzeug_body,
    [](PyObject*, float given) { return given; },
    &read_werkzeug_response_body,
    &werkzeug_status,
    &read_werkzeug_headers,
};

void record_werkzeug_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                              float elapsed) {
  hand_over(coverage, read_exchange(kWerkzeug, request, response, timestamp, elapsed));
}

// ---- tracking

// werkzeug keeps the responses of a followed redirect chain in the final response's `history`, each
// with its request: every hop is recorded, in order, before the final one. The call's time belongs to
// the whole chain; it goes to the final hop.
void record_flask_call(PyObject* coverage, PyObject* request, PyObject* response, float elapsed, const SentBody&) {
  PyRef history = PyRef::steal(PyObject_GetAttr(response, werkzeug_names().history));
  if (!history) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) python_call_failed();
    PyErr_Clear();
  } else if (PyTuple_Check(history.get())) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(history.get()); ++i) {
      PyObject* hop = PyTuple_GET_ITEM(history.get(), i);
      PyRef hop_request = get_attribute(hop, names().request);
      record_test_client_exchange(kWerkzeug, coverage, hop_request.get(), hop, 0.0f, {}, &werkzeug_streamed_answer);
    }
  }
  record_test_client_exchange(kWerkzeug, coverage, request, response, elapsed, {}, &werkzeug_streamed_answer);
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

// CoverageMap.from_dict, from_path and from_url: settle buffering, obtain the document as one
// JsonValue, load it and wrap the resulting coverage state in a new map.
#include <cstdlib>
#include <variant>

#include "bindings/coverage_map/coverage_map.h"
#include "bindings/python/interruptible_release.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_json.h"
#include "bindings/python/python_values.h"
#include "bindings/coverage_map/schema_source.h"
#include "core/schema_document.h"
#include "core/utf8.h"
#include "http/schema_download.h"
#include "openapi/load/document_loader.h"
#include "url/url.h"

#include <fmt/format.h>

namespace lumivore::bindings {

// The parameters of this file's methods: their binding and their docstrings' signature lines.
constexpr Parameter kFromDictParameters[] = {
    {"schema", ParameterKind::positional_or_keyword, true},
    {"base_path", ParameterKind::keyword_only, false},
    {"location", ParameterKind::keyword_only, false},
    {"buffering", ParameterKind::keyword_only, false},
};
constexpr Parameter kFromPathParameters[] = {
    {"path", ParameterKind::positional_or_keyword, true},
    {"base_path", ParameterKind::keyword_only, false},
    {"buffering", ParameterKind::keyword_only, false},
};
constexpr Parameter kFromUrlParameters[] = {
    {"url", ParameterKind::positional_or_keyword, true},
    {"base_path", ParameterKind::keyword_only, false},
    {"buffering", ParameterKind::keyword_only, false},
};
constexpr Signature kFromDict{"from_dict", kFromDictParameters};
constexpr Signature kFromPath{"from_path", kFromPathParameters};
constexpr Signature kFromUrl{"from_url", kFromUrlParameters};

namespace {

// Buffering when the caller left it undecided: on exactly when _LUMIVORE_XDIST is the text "1".
bool buffering_from_environment() {
  const char* value = std::getenv("_LUMIVORE_XDIST");
  return value != nullptr && std::string_view(value) == "1";
}

struct Construction {
  JsonValue document;
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  bool buffering = false;
};

openapi::ApiCoverage load(Construction& c, http::NetworkBudget& network) {
  openapi::ApiSpec spec = openapi::load_api_document(c.document, c.base_path, c.location, &network);
  return openapi::ApiCoverage(std::move(spec), c.buffering,
                              openapi::BuildOptions{c.base_path, c.location, std::move(c.document)});
}

// The load of a document given whole: it touches only our own memory, so other Python threads run
// meanwhile, and Ctrl-C stops the remote references it waits for.
openapi::ApiCoverage load_released(Construction& c) {
  std::optional<openapi::ApiCoverage> coverage;
  {
    InterruptibleRelease released;
    http::NetworkBudget network(http::NetworkBudget::kMaxLoadNetworkTime,
                                [&released] { return released.interrupted(); });
    coverage.emplace(load(c, network));
  }
  raise_if_interrupted();
  return std::move(*coverage);
}

PyRef new_map(openapi::ApiCoverage coverage) {
  PyRef map = make_instance(coverage_map_type(), CoverageMapFields{{}, std::move(coverage)});
  // Threads hold and wait for maps: a fork's child must not wait for those it does not have.
  CoverageMapObject::from(map.get())->borrow.watch_forks();
  return map;
}

[[noreturn]] void raise_parse_error(const std::string& display) {
  raise(PyExc_ValueError, fmt::format("Failed to parse schema: {}", display));
}

PyRef from_dict(PyObject*, PyObject** values) {
  PyObject* schema = values[0];
  convert_argument("schema", [&] {
    if (!PyDict_Check(schema)) raise_not_an_instance(schema, "dict");
  });
  Construction c;
  c.base_path = optional_text_argument("base_path", values[1]);
  c.location = optional_file_name_argument("location", values[2]);
  const std::optional<bool> buffering = optional_bool_argument("buffering", values[3]);
  c.buffering = buffering ? *buffering : buffering_from_environment();
  c.document = python_to_json(schema);
  return new_map(load_released(c));
}

// The file name of `path` as bytes: a str (UTF-8, or for a name that is not valid UTF-8 the bytes
// that os.fsencode gives, so that such a file is opened like any other), else the str() of a
// pathlib.Path (or subclass) instance.
std::string path_bytes(PyObject* path) {
  if (PyUnicode_Check(path)) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(path, &size))
      return std::string(utf8, static_cast<std::size_t>(size));
    PyErr_Clear();
    PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path));
    if (encoded)
      return std::string(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    PyErr_Clear();  // not a file name either: tried as a pathlib.Path like any other value
  }
  PyRef pathlib = PyRef::steal_checked(PyImport_ImportModule("pathlib"));
  PyRef path_class = PyRef::steal_checked(PyObject_GetAttrString(pathlib.get(), "Path"));
  const int is_path = PyObject_IsInstance(path, path_class.get());
  if (is_path < 0) throw PythonErrorSet{};
  if (is_path == 0) raise(PyExc_ValueError, "path must be a string or pathlib.Path object");
  PyRef text = PyRef::steal_checked(PyObject_CallMethod(path, "__str__", nullptr));
  if (!PyUnicode_Check(text.get())) raise_not_an_instance(text.get(), "str");
  return path_bytes(text.get());
}

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD: what messages, the options and
// the reports show of a file name in another encoding.
std::string shown_text(std::string bytes) {
  repair_utf8(bytes);
  return bytes;
}

PyRef from_path(PyObject*, PyObject** values) {
  Construction c;
  c.base_path = optional_text_argument("base_path", values[1]);
  const std::optional<bool> buffering = optional_bool_argument("buffering", values[2]);
  const std::string path = path_bytes(values[0]);
  refuse_embedded_nul(path);
  c.buffering = buffering ? *buffering : buffering_from_environment();
  auto text = read_schema_file(path);
  if (!text.ok()) {
    const SchemaFileError& failure = text.error();
    if (failure.not_found) raise(PyExc_FileNotFoundError, shown_text(failure.message));
    raise_parse_error(fmt::format("Failed to read file: {}", shown_text(failure.message)));
  }
  SchemaDocumentResult parsed = parse_schema_document(text.value(), yaml_first_for_path(path));
  if (!parsed.ok()) raise_parse_error(parsed.error().text());
  c.document = std::move(parsed.value());
  c.location = shown_text(path);
  return new_map(load_released(c));
}

PyRef from_url(PyObject*, PyObject** values) {
  Construction c;
  const std::string url = file_name_argument("url", values[0]);
  c.base_path = optional_text_argument("base_path", values[1]);
  const std::optional<bool> buffering = optional_bool_argument("buffering", values[2]);
  c.buffering = buffering ? *buffering : buffering_from_environment();
  c.location = url;

  // Download, parse and load touch only our own memory: other Python threads run meanwhile. They
  // share one network budget, and Ctrl-C stops the download or a remote reference.
  std::optional<std::string> network_error;
  std::optional<std::string> parse_error;
  std::optional<openapi::ApiCoverage> coverage;
  {
    InterruptibleRelease released;
    http::NetworkBudget network(http::NetworkBudget::kMaxLoadNetworkTime,
                                [&released] { return released.interrupted(); });
    bool yaml_first = false;
    if (auto parsed_url = url::parse_url(url); parsed_url.ok())
      yaml_first = yaml_first_for_path(parsed_url.value().path());
    auto body = http::fetch_schema_text(url, network);
    if (!body.ok()) {
      network_error = body.take_error().message;
    } else {
      SchemaDocumentResult parsed = parse_schema_document(body.value(), yaml_first);
      if (!parsed.ok()) {
        parse_error = parsed.error().text();
      } else {
        c.document = std::move(parsed.value());
        coverage.emplace(load(c, network));
      }
    }
  }
  raise_if_interrupted();
  if (network_error) raise(PyExc_OSError, fmt::format("Failed to fetch schema: {}", *network_error));
  if (parse_error) raise_parse_error(*parse_error);
  return new_map(std::move(*coverage));
}

}  // namespace

PyObject* coverage_map_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kFromDict, &from_dict>(cls, args, nargsf, kwnames);
}
PyObject* coverage_map_from_path(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kFromPath, &from_path>(cls, args, nargsf, kwnames);
}
PyObject* coverage_map_from_url(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return fast_call_entry<kFromUrl, &from_url>(cls, args, nargsf, kwnames);
}

}  // namespace lumivore::bindings

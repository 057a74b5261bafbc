#include "bindings/integrations/shared/library_readers.h"

#include "bindings/python/boundary.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "core/ascii.h"
#include "core/utf8.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumivore::bindings {

bool LibraryClass::is_type_of(PyObject* object) {
  PyObject* found = class_.load(std::memory_order_acquire);
  if (found == nullptr) {
    PyRef module_name = PyRef::steal_checked(PyUnicode_FromString(module_));
    PyRef module = PyRef::steal(PyImport_GetModule(module_name.get()));
    if (!module) {
      if (PyErr_Occurred()) python_call_failed();
      return false;
    }
    PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), name_));
    if (!cls) {
      discard_python_error();
      return false;
    }
    if (!PyType_Check(cls.get())) return false;
    // Kept for good, so that no other class can take its address.
    PyObject* expected = nullptr;
    found = cls.get();
    if (class_.compare_exchange_strong(expected, found, std::memory_order_acq_rel)) {
      cls.release();
    } else {
      found = expected;
    }
  }
  return reinterpret_cast<PyObject*>(Py_TYPE(object)) == found;
}

namespace {

LibraryClass requests_headers_class("requests.structures", "CaseInsensitiveDict");
LibraryClass django_headers_class("django.http.response", "ResponseHeaders");
LibraryClass werkzeug_headers_class("werkzeug.datastructures", "Headers");
LibraryClass httpx_headers_class("httpx", "Headers");
LibraryClass httpx2_headers_class("httpx2", "Headers");

// The names of the header classes' insides that these readers read.
struct HeaderNames {
  PyObject* store;
  PyObject* values;
  PyObject* encoding;
  PyObject* raw;
  PyObject* list;
};

InternedNames<HeaderNames> header_names([]() -> const HeaderNames* {
  return new HeaderNames{intern_name("_store"), intern_name("values"), intern_name("encoding"), intern_name("raw"),
                         intern_name("_list")};
});

// A list of (name, value) 2-tuples.
bool all_pairs(PyObject* list) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* pair = PyList_GET_ITEM(list, i);
    if (!PyTuple_CheckExact(pair) || PyTuple_GET_SIZE(pair) != 2) return false;
  }
  return true;
}

enum class HeaderEncoding : unsigned char { ascii, utf8, latin1 };

// The text of header bytes decoded as httpx decodes them with `encoding`, appended to `out`; false
// when the encoding refuses them (UnicodeDecodeError in httpx). With `lower`, ASCII letters lower-cased
// first, as httpx lower-cases a name's bytes.
bool append_decoded(std::string& out, std::string_view bytes, HeaderEncoding encoding, bool lower) {
  const std::size_t start = out.size();
  if (encoding == HeaderEncoding::latin1) {
    for (const char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  } else {
    const bool refused =
        encoding == HeaderEncoding::ascii
            ? std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
            : !is_valid_utf8(bytes);
    if (refused) return false;
    out.append(bytes);
  }
  if (lower) {
    for (std::size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
  }
  return true;
}

std::string_view bytes_view(PyObject* bytes) {
  return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

// httpx's Headers.items() done here from `encoding` and `raw`; nullopt when this cannot be done
// exactly as items() does it (another encoding, bytes it refuses, a `raw` of another shape).
std::optional<http::Headers> httpx_raw_headers(PyObject* value) {
  PyRef encoding_value = get_attribute(value, header_names().encoding);
  HeaderEncoding encoding;
  if (!PyUnicode_CheckExact(encoding_value.get())) return std::nullopt;
  if (PyUnicode_EqualToUTF8(encoding_value.get(), "ascii")) {
    encoding = HeaderEncoding::ascii;
  } else if (PyUnicode_EqualToUTF8(encoding_value.get(), "utf-8")) {
    encoding = HeaderEncoding::utf8;
  } else if (PyUnicode_EqualToUTF8(encoding_value.get(), "iso-8859-1")) {
    encoding = HeaderEncoding::latin1;
  } else {
    return std::nullopt;
  }
  PyRef raw = get_attribute(value, header_names().raw);
  if (!PyList_CheckExact(raw.get()) || !all_pairs(raw.get())) return std::nullopt;
  const Py_ssize_t count = PyList_GET_SIZE(raw.get());
  // items(): one entry per lower-cased name, where it first appears, the values joined with ", ".
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::unordered_map<std::string, std::size_t> index;  // used past a few names only
  constexpr std::size_t kScanned = 16;
  std::string name;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GET_ITEM(raw.get(), i);
    PyObject* name_bytes = PyTuple_GET_ITEM(pair, 0);
    PyObject* value_bytes = PyTuple_GET_ITEM(pair, 1);
    if (!PyBytes_CheckExact(name_bytes) || !PyBytes_CheckExact(value_bytes)) return std::nullopt;
    name.clear();
    if (!append_decoded(name, bytes_view(name_bytes), encoding, true)) return std::nullopt;
    std::size_t at = entries.size();
    if (entries.size() <= kScanned) {
      for (std::size_t e = 0; e < entries.size() && at == entries.size(); ++e) {
        if (entries[e].first == name) at = e;
      }
    } else {
      if (index.empty()) {
        for (std::size_t e = 0; e < entries.size(); ++e) index.emplace(entries[e].first, e);
      }
      if (auto found = index.find(name); found != index.end()) at = found->second;
    }
    if (at == entries.size()) {
      if (!index.empty()) index.emplace(name, at);
      entries.emplace_back(name, std::string());
    } else {
      entries[at].second.append(", ");
    }
    if (!append_decoded(entries[at].second, bytes_view(value_bytes), encoding, false)) return std::nullopt;
  }
  http::Headers headers;
  std::size_t text = 0;
  for (const auto& [entry_name, entry_value] : entries) text += entry_name.size() + entry_value.size();
  headers.reserve(entries.size(), text);
  for (const auto& [entry_name, entry_value] : entries) headers.insert(entry_name, entry_value);
  return headers;
}

}  // namespace

PyRef stored_header_pairs(PyObject* headers) {
  if (!requests_headers_class.is_type_of(headers) && !django_headers_class.is_type_of(headers)) return PyRef();
  PyRef store = PyRef::steal(PyObject_GetAttr(headers, header_names().store));
  if (!store) {
    discard_python_error();
    return PyRef();
  }
  if (!PyDict_Check(store.get())) return PyRef();
  PyRef values = call_method(store.get(), header_names().values);
  PyRef pairs = python_result(PySequence_List(values.get()));
  if (!all_pairs(pairs.get())) return PyRef();
  return pairs;
}

http::Headers read_stored_headers(PyObject* object) {
  PyRef value = get_attribute(object, names().headers);
  if (PyRef pairs = stored_header_pairs(value.get())) return headers_from_distinct_pairs(pairs.get());
  return headers_value(value.get());
}

http::Headers read_werkzeug_headers(PyObject* object) {
  PyRef value = get_attribute(object, names().headers);
  if (werkzeug_headers_class.is_type_of(value.get())) {
    PyRef live = PyRef::steal(PyObject_GetAttr(value.get(), header_names().list));
    if (!live) discard_python_error();
    // A copy to walk: the response's own list may be changed by another thread meanwhile.
    PyRef pairs;
    if (live && PyList_CheckExact(live.get())) pairs = python_result(PyList_GetSlice(live.get(), 0, PY_SSIZE_T_MAX));
    if (pairs && all_pairs(pairs.get())) {
      PyRef dict = PyRef::steal_checked(PyDict_New());
      if (PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1) < 0) python_call_failed();
      return headers_value(dict.get());
    }
  }
  return headers_value(value.get());
}

http::Headers read_httpx_headers(PyObject* object) {
  PyRef value = get_attribute(object, names().headers);
  if (httpx_headers_class.is_type_of(value.get()) || httpx2_headers_class.is_type_of(value.get())) {
    if (std::optional<http::Headers> headers = httpx_raw_headers(value.get())) return std::move(*headers);
  }
  return headers_value(value.get());
}

float read_elapsed_seconds(PyObject* response) {
  PyRef elapsed = get_attribute(response, names().elapsed);
  PyRef seconds = call_method(elapsed.get(), names().total_seconds);
  return seconds_value(seconds.get());
}

Body read_content_bytes(PyObject* response) {
  PyRef content = get_attribute(response, names().content);
  return exact_bytes(content.get());
}

}  // namespace lumivore::bindings

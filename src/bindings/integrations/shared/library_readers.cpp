#include "bindings/integrations/shared/library_readers.h"

#include "bindings/python/boundary.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "core/ascii.h"
#include "core/utf8.h"

// The fields of a timedelta; the capsule that the header declares is not imported, as only the macros
// that read the fields are used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"
#include <datetime.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumivore::bindings {

bool LibraryClass::is_type_of(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  PyObject* found = class_.load(std::memory_order_acquire);
  if (found == nullptr) {
    // Not found yet: the module is looked for only when the object's class bears the name (tp_name ends
    // in it), so that a library never imported costs a comparison instead of a search of sys.modules.
    // A class renamed before it was found is never told: the object is read the general way.
    const std::string_view type_name(type->tp_name);
    const std::string_view last = type_name.substr(type_name.rfind('.') + 1);
    if (last != name_) return false;
    found = find();
  }
  return found != nullptr && reinterpret_cast<PyObject*>(type) == found;
}

PyObject* LibraryClass::find() {
  PyObject* found = class_.load(std::memory_order_acquire);
  if (found == nullptr) {
    PyRef module_name = PyRef::steal_checked(PyUnicode_FromString(module_));
    PyRef module = PyRef::steal(PyImport_GetModule(module_name.get()));
    if (!module) {
      if (PyErr_Occurred()) python_call_failed();
      return nullptr;
    }
    PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), name_));
    if (!cls) {
      discard_python_error();
      return nullptr;
    }
    if (!PyType_Check(cls.get())) return nullptr;
    // Kept for good, so that no other class can take its address.
    PyObject* expected = nullptr;
    found = cls.get();
    if (class_.compare_exchange_strong(expected, found, std::memory_order_acq_rel)) {
      cls.release();
    } else {
      found = expected;
    }
  }
  return found;
}

bool is_function_of(PyObject* object, const char* module) {
  if (!PyFunction_Check(object)) return false;
  PyObject* name = PyFunction_GetModule(object);
  return name != nullptr && PyUnicode_Check(name) && PyUnicode_EqualToUTF8(name, module);
}

bool instance_dict_gives(PyTypeObject* type, PyObject* name, PyObject* otherwise) {
  if (type->tp_getattro != PyObject_GenericGetAttr) return false;
  PyRef found = PyRef::steal(_PyType_LookupRef(type, name));
  return found.get() == otherwise && (otherwise == nullptr || Py_TYPE(otherwise)->tp_descr_get == nullptr);
}

namespace {

LibraryClass requests_headers_class("requests.structures", "CaseInsensitiveDict");
LibraryClass django_headers_class("django.http.response", "ResponseHeaders");
LibraryClass werkzeug_headers_class("werkzeug.datastructures", "Headers");
LibraryClass httpx_headers_class("httpx", "Headers");
LibraryClass httpx2_headers_class("httpx2", "Headers");
// The C type itself, whose fields the PyDateTime_DELTA_GET_* macros read (datetime may be the pure-Python one).
LibraryClass timedelta_class("_datetime", "timedelta");

// The names of the header classes' insides that these readers read.
struct HeaderNames {
  PyObject* store;
  PyObject* values;
  PyObject* encoding;
  PyObject* raw;
  PyObject* list;
  PyObject* underscore_encoding;
};

InternedNames<HeaderNames> header_names([]() -> const HeaderNames* {
  return new HeaderNames{intern_name("_store"), intern_name("values"), intern_name("encoding"),
                         intern_name("raw"),    intern_name("_list"),  intern_name("_encoding")};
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

// Whether every byte is ASCII.
bool all_ascii(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {  // a word at a time: header texts are mostly plain ASCII
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  return std::none_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether ascii or utf-8 (`encoding`) decodes `bytes`, as the bytes themselves.
bool decodes_as_is(std::string_view bytes, HeaderEncoding encoding) {
  return encoding == HeaderEncoding::ascii ? all_ascii(bytes) : is_valid_utf8(bytes);
}

// The text of header bytes decoded as httpx decodes them with `encoding`, appended to `out`; false
// when the encoding refuses them (UnicodeDecodeError in httpx). With `lower`, ASCII letters lower-cased
// first, as httpx lower-cases a name's bytes.
bool append_decoded(std::string& out, std::string_view bytes, HeaderEncoding encoding, bool lower) {
  const std::size_t start = out.size();
  if (encoding == HeaderEncoding::latin1) {
    for (const char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  } else {
    if (!decodes_as_is(bytes, encoding)) return false;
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

// The encoding httpx's Headers.encoding picks when none was set: ascii when every raw name and value
// decodes as ascii, else utf-8 when every one decodes as UTF-8, else iso-8859-1. `list` holds
// (raw name, lower-cased name, value) 3-tuples of exact bytes.
HeaderEncoding chosen_encoding(PyObject* list) {
  bool ascii = true;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list) && ascii; ++i) {
    PyObject* entry = PyList_GET_ITEM(list, i);
    for (const Py_ssize_t part : {0, 2}) {
      ascii = ascii && all_ascii(bytes_view(PyTuple_GET_ITEM(entry, part)));
    }
  }
  if (ascii) return HeaderEncoding::ascii;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* entry = PyList_GET_ITEM(list, i);
    if (!is_valid_utf8(bytes_view(PyTuple_GET_ITEM(entry, 0))) ||
        !is_valid_utf8(bytes_view(PyTuple_GET_ITEM(entry, 2)))) {
      return HeaderEncoding::latin1;
    }
  }
  return HeaderEncoding::utf8;
}

// `encoding` as one of the encodings httpx picks by itself; nullopt for another.
std::optional<HeaderEncoding> known_encoding(PyObject* encoding) {
  if (!PyUnicode_CheckExact(encoding)) return std::nullopt;
  if (PyUnicode_EqualToUTF8(encoding, "ascii")) return HeaderEncoding::ascii;
  if (PyUnicode_EqualToUTF8(encoding, "utf-8")) return HeaderEncoding::utf8;
  if (PyUnicode_EqualToUTF8(encoding, "iso-8859-1")) return HeaderEncoding::latin1;
  return std::nullopt;
}

// merged_httpx_items for the common case, the bytes themselves: names already lower-cased, each name
// once (a few of them), an encoding that takes bytes as they are (ascii, utf-8). The pairs go into the
// map straight from the bytes; nullopt when the case is another, std::optional(nullopt) when the
// encoding refuses some bytes. `values_decode`: every value is known to decode already.
std::optional<std::optional<http::Headers>> distinct_httpx_items(PyObject* list, Py_ssize_t name_part,
                                                                 Py_ssize_t value_part, HeaderEncoding encoding,
                                                                 bool values_decode) {
  constexpr Py_ssize_t kMaxCompared = 16;
  const Py_ssize_t count = PyList_GET_SIZE(list);
  if (encoding == HeaderEncoding::latin1 || count > kMaxCompared) return std::nullopt;
  std::size_t text = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    const std::string_view name = bytes_view(PyTuple_GET_ITEM(PyList_GET_ITEM(list, i), name_part));
    for (Py_ssize_t j = 0; j < i; ++j) {
      if (name == bytes_view(PyTuple_GET_ITEM(PyList_GET_ITEM(list, j), name_part))) return std::nullopt;
    }
    text += name.size() + bytes_view(PyTuple_GET_ITEM(PyList_GET_ITEM(list, i), value_part)).size();
  }
  http::Headers headers;
  headers.reserve(static_cast<std::size_t>(count), text);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* entry = PyList_GET_ITEM(list, i);
    const std::string_view name = bytes_view(PyTuple_GET_ITEM(entry, name_part));
    const std::string_view value = bytes_view(PyTuple_GET_ITEM(entry, value_part));
    if (!decodes_as_is(name, encoding) || (!values_decode && !decodes_as_is(value, encoding))) {
      return std::optional<http::Headers>();
    }
    headers.insert(name, value);
  }
  return std::optional<http::Headers>(std::move(headers));
}

// httpx's Headers.items() done here: one entry per lower-cased name (`name_part` of each `list` entry,
// bytes), where it first appears, the values (`value_part`) joined with ", ", decoded with `encoding`;
// nullopt when the encoding refuses some bytes (items() raises). `values_decode`: the encoding was
// picked from these values, which all decode with it.
std::optional<http::Headers> merged_httpx_items(PyObject* list, Py_ssize_t name_part, Py_ssize_t value_part, bool lower,
                                                HeaderEncoding encoding, bool values_decode = false) {
  if (!lower) {
    if (auto distinct = distinct_httpx_items(list, name_part, value_part, encoding, values_decode)) {
      return std::move(*distinct);
    }
  }
  const Py_ssize_t count = PyList_GET_SIZE(list);
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::unordered_map<std::string, std::size_t> index;  // used past a few names only
  constexpr std::size_t kScanned = 16;
  std::string name;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* entry = PyList_GET_ITEM(list, i);
    name.clear();
    if (!append_decoded(name, bytes_view(PyTuple_GET_ITEM(entry, name_part)), encoding, lower)) return std::nullopt;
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
    if (!append_decoded(entries[at].second, bytes_view(PyTuple_GET_ITEM(entry, value_part)), encoding, false)) {
      return std::nullopt;
    }
  }
  http::Headers headers;
  std::size_t text = 0;
  for (const auto& [entry_name, entry_value] : entries) text += entry_name.size() + entry_value.size();
  headers.reserve(entries.size(), text);
  for (const auto& [entry_name, entry_value] : entries) headers.insert(entry_name, entry_value);
  return headers;
}

// A list of tuples of `size` exact bytes each.
bool all_bytes_tuples(PyObject* list, Py_ssize_t size) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* entry = PyList_GET_ITEM(list, i);
    if (!PyTuple_CheckExact(entry) || PyTuple_GET_SIZE(entry) != size) return false;
    for (Py_ssize_t part = 0; part < size; ++part) {
      if (!PyBytes_CheckExact(PyTuple_GET_ITEM(entry, part))) return false;
    }
  }
  return true;
}

// httpx's Headers.items() from what its properties read: `_encoding` (None until the `encoding`
// property picks one and keeps it) and `_list`, (raw name, lower-cased name, value) per header. Both are
// plain instance attributes, where `encoding` and `raw` are Python properties that walk the list (the
// encoding's pick decodes every header in Python). The pick is made here and, as items() made by a
// test would, not kept. nullopt when the attributes are not of that shape.
std::optional<std::optional<http::Headers>> httpx_listed_headers(PyObject* value) {
  PyObject* found = nullptr;
  if (PyObject_GetOptionalAttr(value, header_names().underscore_encoding, &found) < 0) python_call_failed();
  PyRef encoding_value = PyRef::steal(found);
  if (PyObject_GetOptionalAttr(value, header_names().list, &found) < 0) python_call_failed();
  PyRef live = PyRef::steal(found);
  if (!encoding_value || !live || !PyList_CheckExact(live.get())) return std::nullopt;
  // A copy to walk: another thread may change the list meanwhile.
  PyRef list = python_result(PyList_GetSlice(live.get(), 0, PY_SSIZE_T_MAX));
  if (!all_bytes_tuples(list.get(), 3)) return std::nullopt;
  // A pick made here has decoded every value (and raw name) with the encoding it gives.
  const bool picked = encoding_value.get() == Py_None;
  std::optional<HeaderEncoding> encoding =
      picked ? std::optional<HeaderEncoding>(chosen_encoding(list.get())) : known_encoding(encoding_value.get());
  if (!encoding) return std::optional<http::Headers>();
  return merged_httpx_items(list.get(), 1, 2, false, *encoding, picked);
}

// httpx's Headers.items() done here from `encoding` and `raw`; nullopt when this cannot be done
// exactly as items() does it (another encoding, bytes it refuses, a `raw` of another shape).
std::optional<http::Headers> httpx_raw_headers(PyObject* value) {
  if (std::optional<std::optional<http::Headers>> listed = httpx_listed_headers(value)) return std::move(*listed);
  PyRef encoding_value = get_attribute(value, header_names().encoding);
  std::optional<HeaderEncoding> encoding = known_encoding(encoding_value.get());
  if (!encoding) return std::nullopt;
  PyRef raw = get_attribute(value, header_names().raw);
  if (!PyList_CheckExact(raw.get()) || !all_bytes_tuples(raw.get(), 2)) return std::nullopt;
  return merged_httpx_items(raw.get(), 0, 1, true, *encoding);
}

// list(dict.values()) of an exact dict, taken in one pass under its lock without the view and its
// iterator. The list is made first, as long as the dict then (nothing is allocated under the lock);
// an empty reference when the dict's size changed meanwhile: the caller asks values() then.
PyRef dict_values(PyObject* dict) {
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  PyRef list = PyRef::steal_checked(PyList_New(size));
  bool filled = false;
  Py_BEGIN_CRITICAL_SECTION(dict);
  if (PyDict_GET_SIZE(dict) == size) {
    Py_ssize_t position = 0;
    Py_ssize_t i = 0;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, nullptr, &value)) PyList_SET_ITEM(list.get(), i++, new_reference(value));
    filled = true;
  }
  Py_END_CRITICAL_SECTION();
  if (!filled) return PyRef();
  return list;
}

// values() of an OrderedDict (exactly, whose values() no one can replace) as a list, without the view
// and the method call: its own iterator walks the keys in its order, and each key's value is taken
// from the entries of the dict beneath it, read in one pass, matched by identity (the dict and the
// order hold the same key objects) instead of looked up per key. All of it under the dict's lock, so
// that the entries stay as read: only for keys all exact str or all exact bytes, whose hashing and
// comparing in the iterator run no Python code that could let go of the lock (a str compared with
// bytes of the same hash can warn, under -b). An empty reference when the dict holds more entries than
// kMaxStoredEntries or other keys, or the walk gives a key or a count other than those entries, which
// values() reads then; the iterator's error (the dict changed since it was made) is raised as values()
// would raise it.
constexpr Py_ssize_t kMaxStoredEntries = 32;  // a request's headers; more go through values()

PyRef ordered_dict_values(PyObject* dict) {
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  if (size > kMaxStoredEntries) return PyRef();
  PyRef list = PyRef::steal_checked(PyList_New(size));
  PyRef keys = python_result(PyObject_GetIter(dict));
  enum class Walk : unsigned char { listed, other, raised } walk = Walk::other;
  Py_BEGIN_CRITICAL_SECTION(dict);
  std::array<PyObject*, kMaxStoredEntries> entry_keys;  // borrowed, as the dict is held
  std::array<PyObject*, kMaxStoredEntries> entry_values;
  std::size_t entries = 0;
  bool plain_keys = PyDict_GET_SIZE(dict) == size;
  PyTypeObject* key_type = nullptr;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (plain_keys && PyDict_Next(dict, &position, &key, &value)) {
    if (key_type == nullptr) key_type = Py_TYPE(key);
    plain_keys = Py_TYPE(key) == key_type && (key_type == &PyUnicode_Type || key_type == &PyBytes_Type);
    entry_keys[entries] = key;
    entry_values[entries] = value;
    ++entries;
  }
  if (plain_keys) {
    walk = Walk::listed;
    Py_ssize_t count = 0;
    while (PyObject* next = PyIter_Next(keys.get())) {
      // The dict's order is the walk's unless move_to_end was used: the key's own place is tried first.
      std::size_t found = static_cast<std::size_t>(count);
      if (found >= entries || entry_keys[found] != next) {
        found = 0;
        while (found < entries && entry_keys[found] != next) ++found;
      }
      drop_reference(next);
      if (found == entries || entry_values[found] == nullptr) {
        walk = Walk::other;
        break;
      }
      PyList_SET_ITEM(list.get(), count++, new_reference(std::exchange(entry_values[found], nullptr)));
    }
    if (walk == Walk::listed) {
      if (PyErr_Occurred()) {
        walk = Walk::raised;
      } else if (count != size) {
        walk = Walk::other;
      }
    }
  }
  Py_END_CRITICAL_SECTION();
  if (walk == Walk::raised) python_call_failed();
  if (walk != Walk::listed) return PyRef();
  return list;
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
  PyRef pairs = PyDict_CheckExact(store.get())    ? dict_values(store.get())
                : PyODict_CheckExact(store.get()) ? ordered_dict_values(store.get())
                                                  : PyRef();
  if (!pairs) {
    PyRef values = call_method(store.get(), header_names().values);
    pairs = python_result(PySequence_List(values.get()));
  }
  if (!all_pairs(pairs.get())) return PyRef();
  return pairs;
}

http::Headers read_stored_headers(PyObject* object) {
  PyRef value = get_attribute(object, names().headers);
  if (PyRef pairs = stored_header_pairs(value.get())) return headers_from_distinct_pairs(pairs.get());
  return headers_value(value.get());
}

// Whether the names of `pairs` (2-tuples) are all exact str and no two equal, so that a dict merged
// from them keeps every pair, in order: a short list only, compared pairwise.
bool distinct_str_names(PyObject* pairs) {
  constexpr Py_ssize_t kMaxCompared = 16;
  const Py_ssize_t count = PyList_GET_SIZE(pairs);
  if (count > kMaxCompared) return false;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* name = PyTuple_GET_ITEM(PyList_GET_ITEM(pairs, i), 0);
    if (!PyUnicode_CheckExact(name)) return false;
    for (Py_ssize_t j = 0; j < i; ++j) {
      if (PyUnicode_Compare(name, PyTuple_GET_ITEM(PyList_GET_ITEM(pairs, j), 0)) == 0) return false;
    }
  }
  return true;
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
      if (distinct_str_names(pairs.get())) return headers_from_distinct_pairs(pairs.get());
      PyRef dict = PyRef::steal_checked(PyDict_New());
      if (PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1) < 0) python_call_failed();
      return headers_value(dict.get());
    }
  }
  return headers_value(value.get());
}

PyRef werkzeug_header_get(PyObject* headers, std::string_view name) {
  if (!werkzeug_headers_class.is_type_of(headers)) return PyRef();
  PyRef live = PyRef::steal(PyObject_GetAttr(headers, header_names().list));
  if (!live) {
    discard_python_error();
    return PyRef();
  }
  if (!PyList_CheckExact(live.get())) return PyRef();
  // Walked under the list's lock, as another thread may change it meanwhile: nothing allocated and no
  // Python run there, only exact tuples and str read.
  enum class Found : unsigned char { pair, none, unknown } found = Found::none;
  PyObject* value = nullptr;
  Py_BEGIN_CRITICAL_SECTION(live.get());
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(live.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(live.get(), i);
    if (!PyTuple_CheckExact(pair) || PyTuple_GET_SIZE(pair) != 2) {
      found = Found::unknown;
      break;
    }
    if (found == Found::pair) continue;  // the rest only for their shape
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    if (!PyUnicode_CheckExact(key) || !PyUnicode_IS_ASCII(key)) {
      found = Found::unknown;
      break;
    }
    const std::string_view text(static_cast<const char*>(PyUnicode_DATA(key)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return ascii_lower(a) == b; })) {
      found = Found::pair;
      value = new_reference(PyTuple_GET_ITEM(pair, 1));
    }
  }
  Py_END_CRITICAL_SECTION();
  PyRef kept = PyRef::steal(value);
  if (found == Found::unknown) return PyRef();
  if (found == Found::none) return PyRef::borrow(Py_None);
  return kept;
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
  return elapsed_total_seconds(elapsed.get());
}

float elapsed_total_seconds(PyObject* elapsed) {
  if (timedelta_class.is_type_of(elapsed)) {
    // 2**53 microseconds are 104,249 days and some: fewer days keep every count below it in a long long.
    constexpr long long kMaxDays = 100'000;
    constexpr long long kMaxExact = 1LL << 53;
    const long long days = PyDateTime_DELTA_GET_DAYS(elapsed);
    if (days > -kMaxDays && days < kMaxDays) {
      const long long microseconds = (days * 86'400 + PyDateTime_DELTA_GET_SECONDS(elapsed)) * 1'000'000 +
                                     PyDateTime_DELTA_GET_MICROSECONDS(elapsed);
      if (microseconds > -kMaxExact && microseconds < kMaxExact) {
        PyRef seconds = PyRef::steal_checked(PyFloat_FromDouble(static_cast<double>(microseconds) / 1e6));
        return seconds_value(seconds.get());
      }
    }
  }
  PyRef seconds = call_method(elapsed, names().total_seconds);
  return seconds_value(seconds.get());
}

Body read_content_bytes(PyObject* response) {
  PyRef content = get_attribute(response, names().content);
  return exact_bytes(content.get());
}

}  // namespace lumivore::bindings

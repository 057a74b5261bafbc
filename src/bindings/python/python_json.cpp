// Python to JSON is a recursive walk that dispatches on the exact built-in types first (None, bool
// before int since bool is an int, list, tuple, dict, str, float) and asks the abstract base classes
// Sequence and Mapping only for anything else, since isinstance against an ABC is slow and real
// documents are built-in types throughout. Recursion is bounded twice: by the interpreter's
// recursion limit, which also stops self-containing lists, and by the documents' own nesting cap,
// which is smaller and fits a small thread stack.
//
// Free-threading: another thread may change a container while it is read. A dict's items are taken
// as strong references inside its critical section and converted after it, so no Python code (a
// __str__, an ABC check) runs while the section is held; a list is read item by item with
// PyList_GetItemRef, so a list that shrinks meanwhile ends the array instead of reading freed
// memory. A general Mapping is copied into a fresh dict first and takes the same path.
//
// The location of an unsupported value costs nothing on success: the error is thrown bare, and each
// container it passes on its way out adds its own segment, so the pointer is built only for a failure.
#include "bindings/python/python_json.h"

#include "bindings/python/boundary.h"
#include "bindings/python/python_arguments.h"
#include "bindings/python/python_values.h"
#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/number_text.h"

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

namespace lumivore::bindings {
namespace {

// Py_EnterRecursiveCall for the scope: the interpreter's own depth limit stops runaway nesting (and
// self-containing lists) with RecursionError.
class RecursionGuard {
 public:
  RecursionGuard() {
    if (Py_EnterRecursiveCall(" while converting JSON to a Python object") != 0) throw PythonErrorSet{};
  }
  ~RecursionGuard() {
    if (PyThreadState_GetUnchecked() != nullptr) Py_LeaveRecursiveCall();  // not on a thread's forced end
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// One level of container nesting while Python data is converted. The interpreter's limit allows
// thousands of C levels, more than a thread stack of 1 or 2 MiB holds with these frames (and the
// loader walks what we build), so the documents' own nesting cap applies as well: data nested
// deeper than a JSON or YAML file may be raises RecursionError, as the interpreter's limit would.
class NestingLevel {
 public:
  NestingLevel() {
    if (Py_EnterRecursiveCall(" while converting a Python object to JSON") != 0) throw PythonErrorSet{};
    if (++depth_ > kMaxDocumentDepth) {
      release();
      raise(PyExc_RecursionError,
            fmt::format("nesting deeper than {} levels while converting a Python object to JSON", kMaxDocumentDepth));
    }
  }
  ~NestingLevel() { release(); }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  void release() {
    --depth_;
    if (PyThreadState_GetUnchecked() != nullptr) Py_LeaveRecursiveCall();  // not on a thread's forced end
  }
  static thread_local std::size_t depth_;
};

thread_local std::size_t NestingLevel::depth_ = 0;

std::string_view utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) throw PythonErrorSet{};
  return {utf8, static_cast<std::size_t>(size)};
}

// collections.abc.Sequence and Mapping, imported once per process.
struct AbcClasses {
  PyObject* sequence;
  PyObject* mapping;
};

const AbcClasses& abc_classes() {
  static std::atomic<AbcClasses*> cell{nullptr};
  static PyMutex mutex{};
  if (AbcClasses* ready = cell.load(std::memory_order_acquire)) return *ready;
  PyMutex_Lock(&mutex);
  AbcClasses* classes = cell.load(std::memory_order_acquire);
  if (classes == nullptr) {
    PyObject* module = PyImport_ImportModule("collections.abc");
    PyObject* sequence = module != nullptr ? PyObject_GetAttrString(module, "Sequence") : nullptr;
    PyObject* mapping = sequence != nullptr ? PyObject_GetAttrString(module, "Mapping") : nullptr;
    Py_XDECREF(module);
    if (mapping == nullptr) {
      Py_XDECREF(sequence);
      PyMutex_Unlock(&mutex);
      throw PythonErrorSet{};
    }
    classes = new AbcClasses{sequence, mapping};  // kept for the life of the process
    cell.store(classes, std::memory_order_release);
  }
  PyMutex_Unlock(&mutex);
  return *classes;
}

JsonValue integer_to_json(PyObject* value) {
  long long small = 0;
  int overflow = 0;
  small = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (small == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  if (overflow == 0) return JsonValue::integer(small);
  unsigned char buffer[16];
  Py_ssize_t needed = PyLong_AsNativeBytes(value, buffer, sizeof buffer,
                                           Py_ASNATIVEBYTES_NATIVE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
  if (needed < 0) throw PythonErrorSet{};
  if (needed > static_cast<Py_ssize_t>(sizeof buffer)) {
    raise(PyExc_OverflowError, "Python int larger than 128 bits");
  }
  // int's own decimal form, whatever a subclass's __str__ or __repr__ says.
  PyRef text = PyRef::steal_checked(PyLong_Type.tp_repr(value));
  return JsonValue::number(utf8_of(text.get()));
}

JsonValue number_from_marker(PyObject* text) {
  if (!PyUnicode_Check(text)) {
    raise(PyExc_ValueError, fmt::format("the value under \"{}\" must be a str holding a JSON number", kNumberMarker));
  }
  std::string_view number = utf8_of(text);
  if (!is_json_number_text(number)) {
    raise(PyExc_ValueError, fmt::format("\"{}\" is not a JSON number (under \"{}\")", number, kNumberMarker));
  }
  return JsonValue::number(number);
}

JsonValue convert(PyObject* value);

// A value of a type JSON cannot hold, or a dict key that is not a str: the TypeError's text without
// its place. Each container it passes on its way out adds its segment (innermost first), so the
// error can say where the value or key sits; nothing is spent on the way in.
struct UnsupportedValue {
  std::string message;
  std::vector<std::string> segments;
};

// convert(item), adding `segment()` to an UnsupportedValue that passes.
template <typename Segment>
JsonValue convert_item(PyObject* item, Segment&& segment) {
  try {
    return convert(item);
  } catch (UnsupportedValue& unsupported) {
    unsupported.segments.push_back(segment());
    throw;
  }
}

// Refuses a key that is not a str. Its place is the member it would name, its str() the last
// segment: a YAML loader's int status code 200 under "responses" reads ".../responses/200".
void require_str_key(PyObject* key) {
  if (PyUnicode_Check(key)) return;
  PyRef text = PyRef::steal_checked(PyObject_Str(key));
  throw UnsupportedValue{fmt::format("dict keys must have type str, not {},", type_qualified_name(key)),
                         {std::string(utf8_of(text.get()))}};
}

// Members of a dict, read under its critical section as strong references, converted outside it.
JsonValue dict_to_json(PyObject* dict) {
  NestingLevel level;
  std::vector<std::pair<PyRef, PyRef>> items;
  Py_BEGIN_CRITICAL_SECTION(dict);
  items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(dict, &position, &key, &item)) {
    items.emplace_back(PyRef::borrow(key), PyRef::borrow(item));
  }
  Py_END_CRITICAL_SECTION();
  std::vector<JsonMember> members;
  members.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* key_object = items[i].first.get();
    require_str_key(key_object);
    std::string_view key_text = utf8_of(key_object);
    if (i == 0 && key_text == kNumberMarker) return number_from_marker(items[i].second.get());
    members.push_back(
        JsonMember{std::string(key_text), convert_item(items[i].second.get(), [&] { return std::string(key_text); })});
  }
  return JsonValue::object(std::move(members));
}

JsonValue mapping_to_json(PyObject* mapping) {
  PyRef items = PyRef::steal_checked(PyMapping_Items(mapping));
  PyRef dict = PyRef::steal_checked(PyDict_New());
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) raise(PyExc_TypeError, "mapping items must be pairs");
    require_str_key(PyTuple_GET_ITEM(pair, 0));
    check_status(PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)));
  }
  return dict_to_json(dict.get());
}

JsonValue list_to_json(PyObject* list) {
  NestingLevel level;
  std::vector<JsonValue> elements;
  for (Py_ssize_t i = 0;; ++i) {
    PyRef item = PyRef::steal(PyList_GetItemRef(list, i));
    if (!item) {
      if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();
        break;
      }
      throw PythonErrorSet{};
    }
    elements.push_back(convert_item(item.get(), [i] { return std::to_string(i); }));
  }
  return JsonValue::array(std::move(elements));
}

JsonValue iterable_to_json(PyObject* iterable) {
  NestingLevel level;
  PyRef iterator = PyRef::steal_checked(PyObject_GetIter(iterable));
  std::vector<JsonValue> elements;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    const std::size_t index = elements.size();
    elements.push_back(convert_item(item.get(), [index] { return std::to_string(index); }));
  }
  if (PyErr_Occurred()) throw PythonErrorSet{};
  return JsonValue::array(std::move(elements));
}

JsonValue convert(PyObject* value) {
  if (value == Py_None) return JsonValue::null();
  if (PyBool_Check(value)) return JsonValue::boolean(value == Py_True);
  if (PyLong_Check(value)) return integer_to_json(value);
  if (PyList_Check(value)) return list_to_json(value);
  if (PyTuple_Check(value)) {
    NestingLevel level;
    std::vector<JsonValue> elements;
    const Py_ssize_t count = PyTuple_GET_SIZE(value);
    elements.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      elements.push_back(convert_item(PyTuple_GET_ITEM(value, i), [i] { return std::to_string(i); }));
    }
    return JsonValue::array(std::move(elements));
  }
  if (PyDict_Check(value)) return dict_to_json(value);
  if (PyUnicode_Check(value)) return JsonValue::string(utf8_of(value));
  if (PyBytes_Check(value) || PyByteArray_Check(value)) {
    raise(PyExc_Exception, "byte strings cannot be converted to JSON");
  }
  if (PyFloat_Check(value)) {
    const double d = PyFloat_AS_DOUBLE(value);
    return JsonValue::from_double(d);  // NaN and the infinities give null
  }
  if (PyAnySet_Check(value)) return iterable_to_json(value);
  const AbcClasses& abc = abc_classes();
  int is = PyObject_IsInstance(value, abc.sequence);
  if (is < 0) throw PythonErrorSet{};
  if (is) return iterable_to_json(value);
  is = PyObject_IsInstance(value, abc.mapping);
  if (is < 0) throw PythonErrorSet{};
  if (is) return mapping_to_json(value);
  throw UnsupportedValue{"unsupported type " + type_qualified_name(value), {}};
}

PyRef to_python(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::null:
      return PyRef::borrow(Py_None);
    case JsonKind::boolean:
      return PyRef::borrow(value.as_bool() ? Py_True : Py_False);
    case JsonKind::string: {
      return str_object(value.as_string());
    }
    case JsonKind::number: {
      PyRef number = str_object(value.number_text());
      PyRef dict = PyRef::steal_checked(PyDict_New());
      check_status(PyDict_SetItemString(dict.get(), kNumberMarker, number.get()));
      return dict;
    }
    case JsonKind::array: {
      RecursionGuard guard;
      auto elements = value.elements();
      PyRef list = PyRef::steal_checked(PyList_New(static_cast<Py_ssize_t>(elements.size())));
      for (std::size_t i = 0; i < elements.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_python(elements[i]).release());
      }
      return list;
    }
    case JsonKind::object: {
      RecursionGuard guard;
      PyRef dict = PyRef::steal_checked(PyDict_New());
      for (const JsonMember& member : value.members()) {
        PyRef key = str_object(member.key);
        PyRef item = to_python(member.value);
        check_status(PyDict_SetItem(dict.get(), key.get(), item.get()));
      }
      return dict;
    }
  }
  return PyRef::borrow(Py_None);
}

}  // namespace

JsonValue python_to_json(PyObject* value) {
  try {
    return convert(value);
  } catch (const UnsupportedValue& unsupported) {
    std::string pointer;
    for (auto segment = unsupported.segments.rbegin(); segment != unsupported.segments.rend(); ++segment) {
      append_pointer_segment(pointer, *segment);
    }
    std::string message = unsupported.message;
    if (!unsupported.segments.empty()) message += fmt::format(" at \"{}\"", pointer);
    raise(PyExc_TypeError, message);
  }
}

PyRef json_to_python(const JsonValue& value) { return to_python(value); }

}  // namespace lumivore::bindings

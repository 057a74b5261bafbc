/*
 * Converts borrowed Python values and attributes into native header maps, optional bodies, status
 * codes, seconds and timestamps. Each attribute reader fetches one attribute with get_attribute
 * and hands it to the matching value converter; headers, for example, go read_headers_attribute,
 * then headers_value, then headers_from_dict, then insert_header. A str is taken as its own UTF-8
 * when it encodes strictly. A lone surrogate is either repaired into a caller-owned scratch string
 * (the lossy readers) or left to raise. Failures leave a Python exception set and throw, or end in
 * internal_stop.
 */
#include "bindings/coverage_map/python_readers.h"

#include "bindings/python/boundary.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_values.h"
#include "core/internal_stop.h"
#include "core/utf8.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

namespace lumivore::bindings {
namespace {

// Shared by byte_sequence and status_code_value, so both report an out-of-range integer with the
// same OverflowError text.
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";
// Used by headers_value only when the value has no `items` attribute; it replaces that
// AttributeError.
constexpr const char* kHeadersNotADict = "Expected a dictionary for `headers` attribute";

// REQUIRES a bytes object or subclass: the macros read the buffer without checking its type.
// Passing the length keeps embedded zero bytes.
std::string bytes_copy(PyObject* bytes) {
  return std::string(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

// The UTF-8 of a str, or nullopt (with the error cleared) when it holds a lone surrogate.
LUMIVORE_RECORDING_PATH std::optional<std::string_view> strict_utf8(PyObject* text) {
  // An ASCII str is read directly, without calling PyUnicode_AsUTF8AndSize.
  if (is_ascii_str(text)) return ascii_str_text(text);
  Py_ssize_t size = 0;
  // The pointer is the UTF-8 that CPython caches inside the str, so the view stays valid as long
  // as the str does.
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 != nullptr) return std::string_view(utf8, static_cast<std::size_t>(size));
  // Only the encoding failure of a lone surrogate is swallowed; any other error, such as a memory
  // error, stays set and propagates.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
  PyErr_Clear();
  return std::nullopt;
}

// numpy.bool_ (numpy.bool in numpy 2) scalars, recognised without importing numpy.
bool is_numpy_bool(PyObject* value) {
  const std::string_view name = Py_TYPE(value)->tp_name;
  return name == "numpy.bool" || name == "numpy.bool_";
}

// A boolean by the Boolean rule, or nullopt (nothing raised) when the value is none.
std::optional<bool> boolean_or_none(PyObject* value) {
  if (PyBool_Check(value)) return value == Py_True;
  if (is_numpy_bool(value)) {
    // PyObject_IsTrue runs the scalar's own __bool__; a negative result means it raised, and that
    // error propagates.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) python_call_failed();
    return truth == 1;
  }
  // Other values, ints 0 and 1 included, give nullopt. boolean_value then raises, while
  // body_value_to_bytes falls back to str().
  return std::nullopt;
}

// The nearest 32-bit float, an infinity beyond its range (the plain cast is undefined there).
float to_f32(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here on, rounding gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  // NaN fails every comparison below, so it has to be caught first.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  // Values between FLT_MAX and the halfway point round down rather than overflow. For example,
  // FLT_MAX plus 1e30 is below kOverflow and gives FLT_MAX.
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// One header of a mapping's entries into `headers`: the name and value must be exactly str.
LUMIVORE_RECORDING_PATH void insert_header(http::Headers& headers, PyObject* name, PyObject* value,
                                           std::string& name_scratch, std::string& value_scratch) {
  // Only exact str passes: a str subclass is refused with a TypeError naming str, and the name is
  // checked before the value.
  if (!PyUnicode_CheckExact(name)) raise_not_an_instance(name, "str");
  if (!PyUnicode_CheckExact(value)) raise_not_an_instance(value, "str");
  // Each view lives only until the next header reuses the scratch strings, so both views go
  // straight into insert.
  headers.insert(lossy_text_view(name, name_scratch), lossy_text_view(value, value_scratch));
}

// Converts the entries of `dict` (exact str keys and values) into a header map, one entry per
// critical section. A dict that another thread resizes meanwhile stops the call.
LUMIVORE_RECORDING_PATH http::Headers headers_from_dict(PyObject* dict) {
  const Py_ssize_t initial = PyDict_GET_SIZE(dict);
  http::Headers headers;
  headers.reserve(static_cast<std::size_t>(initial), static_cast<std::size_t>(initial) * 32);
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  std::string name_scratch;  // used only for texts holding lone surrogates
  std::string value_scratch;
  for (;;) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    bool resized = false;
    int more = 0;
    Py_BEGIN_CRITICAL_SECTION(dict);
    // The size is compared inside the same critical section as the PyDict_Next step, so both see
    // one state of the dict.
    resized = PyDict_GET_SIZE(dict) != initial;
    if (!resized) {
      more = PyDict_Next(dict, &position, &key, &value);
      if (more) {
        // The references are taken while the dict is locked; once the section ends, another thread
        // could drop the dict's own references.
        Py_INCREF(key);
        Py_INCREF(value);
      }
    }
    Py_END_CRITICAL_SECTION();
    // The stop comes only after the section has ended, so the dict's lock is never held while
    // stopping.
    if (resized) internal_stop("dictionary changed size during iteration");
    if (!more) break;
    // Owning the references means they are released on every exit, including when insert_header
    // throws.
    PyRef key_ref = PyRef::steal(key);
    PyRef value_ref = PyRef::steal(value);
    // Catches keys removed and added between steps, which keeps the size the same. For example,
    // with initial 2, a third returned entry stops the call.
    if (++seen > initial) internal_stop("dictionary keys changed during iteration");
    insert_header(headers, key, value, name_scratch, value_scratch);
  }
  return headers;
}

}  // namespace

LUMIVORE_RECORDING_PATH std::string text_value(PyObject* value) {
  if (!PyUnicode_Check(value)) raise_not_an_instance(value, "str");
  return std::string(str_utf8(value));
}

LUMIVORE_RECORDING_PATH std::string_view lossy_text_view(PyObject* value, std::string& scratch) {
  if (auto utf8 = strict_utf8(value)) return *utf8;
  PyRef bytes = PyRef::steal_checked(PyUnicode_AsEncodedString(value, "utf-8", "surrogatepass"));
  scratch.clear();
  append_utf8_lossy(scratch, std::string_view(PyBytes_AS_STRING(bytes.get()),
                                              static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
  return scratch;
}

std::string lossy_text_value(PyObject* value) {
  std::string scratch;
  const std::string_view text = lossy_text_view(value, scratch);
  if (scratch.empty()) return std::string(text);  // not repaired: the view is the str's own UTF-8
  return scratch;
}

std::string byte_sequence(PyObject* value) {
  if (PyBytes_Check(value)) return bytes_copy(value);
  // Another thread may resize a bytearray, so its buffer is copied under the object's critical
  // section.
  if (PyByteArray_Check(value)) {
    std::string out;
    Py_BEGIN_CRITICAL_SECTION(value);
    out.assign(PyByteArray_AS_STRING(value), static_cast<std::size_t>(PyByteArray_GET_SIZE(value)));
    Py_END_CRITICAL_SECTION();
    return out;
  }
  // A str also passes PySequence_Check, so it is refused before the generic path.
  if (PyUnicode_Check(value)) raise(PyExc_TypeError, "a str cannot be taken as a byte sequence");
  if (!PySequence_Check(value)) raise_not_an_instance(value, "Sequence");
  PyRef iterator = python_result(PyObject_GetIter(value));
  std::string out;
  for (;;) {
    // PyIter_Next returns null both at the end and on error; PyErr_Occurred tells the two apart.
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) python_call_failed();
      break;
    }
    // __index__ accepts ints and int-like objects and refuses floats with a TypeError.
    PyRef index = python_result(PyNumber_Index(item.get()));
    int overflow = 0;
    // Values beyond long, such as 2**70, set the overflow flag. They end in the same OverflowError
    // as 256 or -1.
    const long byte = PyLong_AsLongAndOverflow(index.get(), &overflow);
    if (byte == -1 && PyErr_Occurred()) throw PythonErrorSet{};
    if (overflow != 0 || byte < 0 || byte > 255) raise(PyExc_OverflowError, kOutOfRange);
    out.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
  }
  return out;
}

Body exact_bytes(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  // Unlike byte_sequence, this refuses subclasses of bytes.
  if (!PyBytes_CheckExact(value)) raise_not_an_instance(value, "bytes");
  return bytes_copy(value);
}

LUMIVORE_RECORDING_PATH float seconds_value(PyObject* value) {
  if (PyFloat_CheckExact(value)) return to_f32(PyFloat_AS_DOUBLE(value));
  // Values that are not exact floats go through Python's float conversion (__float__, else
  // __index__), whose exceptions propagate.
  const double seconds = PyFloat_AsDouble(value);
  // -1.0 is also a legitimate value, so it counts as a failure only when an error is set.
  if (seconds == -1.0 && PyErr_Occurred()) python_call_failed();
  return to_f32(seconds);
}

bool boolean_value(PyObject* value) {
  if (auto truth = boolean_or_none(value)) return *truth;
  raise_not_an_instance(value, "bool");
}

LUMIVORE_RECORDING_PATH std::uint16_t status_code_value(PyObject* value) {
  // An int is its own index (nearly every status code is one): no conversion call, no reference taken.
  PyRef index;
  if (!PyLong_CheckExact(value)) {
    // bool is an int subclass, not an exact int, so it comes here and gives 0 or 1.
    index = python_result(PyNumber_Index(value));
    value = index.get();
  }
  // PyLong_AsLong raises OverflowError itself beyond long. Smaller out-of-range codes such as
  // 70000 or -1 are caught on the next lines.
  const long code = PyLong_AsLong(value);
  if (code == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  if (code < 0 || code > 65535) raise(PyExc_OverflowError, kOutOfRange);
  return static_cast<std::uint16_t>(code);
}

LUMIVORE_RECORDING_PATH double timestamp_value_to_seconds(PyObject* value) {
  if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
  if (PyLong_CheckExact(value)) {
    // PyLong_AsDouble raises OverflowError beyond the double range, for example 10**400.
    const double seconds = PyLong_AsDouble(value);
    if (seconds == -1.0 && PyErr_Occurred()) throw PythonErrorSet{};
    return seconds;
  }
  // A bool or any int or float subclass is refused, since only exact types pass the checks above.
  raise_not_an_instance(value, "int");
}

LUMIVORE_RECORDING_PATH double unix_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanoseconds < 0) internal_stop("The system time lies before the Unix epoch");
  // Whole seconds and the remainder are converted separately, so the nanoseconds are not lost in
  // one large double. For example, 5'250'000'000 ns gives 5 + 0.25.
  const auto seconds = nanoseconds / 1'000'000'000;
  const auto rest = nanoseconds % 1'000'000'000;
  return static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
}

LUMIVORE_RECORDING_PATH PyRef read_status_code(PyObject* response) {
  return get_attribute(response, names().status_code);
}

LUMIVORE_RECORDING_PATH http::Headers read_headers_attribute(PyObject* object) {
  PyRef value = get_attribute(object, names().headers);
  return headers_value(value.get());
}

LUMIVORE_RECORDING_PATH http::Headers headers_value(PyObject* value) {
  // Only an exact dict is read directly; a dict subclass or any other mapping goes through its
  // items().
  if (PyDict_CheckExact(value)) return headers_from_dict(value);
  PyRef items = PyRef::steal(PyObject_GetAttr(value, names().items));
  if (!items) {
    // Only a missing attribute becomes the fixed TypeError; an exception raised by a property
    // getter propagates as it is.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      raise(PyExc_TypeError, kHeadersNotADict);
    }
    python_call_failed();
  }
  PyRef pairs = python_result(PyObject_CallNoArgs(items.get()));
  PyRef dict = PyRef::steal_checked(PyDict_New());
  // An override of 1 lets a later equal key win: [('a','1'), ('a','2')] keeps 'a': '2'. A pair
  // that is not a 2-item sequence raises here.
  if (PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1) < 0) python_call_failed();
  // Nothing else references the merged dict, so the resize checks in headers_from_dict do not
  // trigger for it.
  return headers_from_dict(dict.get());
}

http::Headers headers_from_distinct_pairs(PyObject* pairs) {
  // There are no type checks: the GET macros read without checking and rely on the caller's
  // guarantee of the shape.
  const Py_ssize_t count = PyList_GET_SIZE(pairs);
  http::Headers headers;
  headers.reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(count) * 32);
  std::string name_scratch;
  std::string value_scratch;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GET_ITEM(pairs, i);
    // The names are distinct by precondition, so unlike headers_value no merge step is needed.
    insert_header(headers, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1), name_scratch, value_scratch);
  }
  return headers;
}

LUMIVORE_RECORDING_PATH Body body_value_to_bytes(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  if (PyBytes_Check(value)) return bytes_copy(value);
  // A str holding a lone surrogate falls through; it reaches str() and then text_value, which
  // raises.
  if (PyUnicode_Check(value)) {
    if (auto utf8 = strict_utf8(value)) return std::string(*utf8);
  }
  // This comes before str(), so a bool gives lowercase "true"/"false" rather than Python's "True".
  if (auto truth = boolean_or_none(value)) return std::string(*truth ? "true" : "false");
  PyRef text = python_result(PyObject_Str(value));
  return text_value(text.get());
}

LUMIVORE_RECORDING_PATH Body read_body_attribute(PyObject* object) {
  PyRef body = get_attribute(object, names().body);
  return body_value_to_bytes(body.get());
}

LUMIVORE_RECORDING_PATH float read_elapsed_attribute(PyObject* response) {
  PyRef elapsed = get_attribute(response, names().elapsed);
  return seconds_value(elapsed.get());
}

}  // namespace lumivore::bindings

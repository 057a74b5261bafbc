// Readers of single pieces of Python request and response objects (headers, bodies, status codes,
// elapsed times, timestamps) and the conversion rules they share.
//
// Every reader takes a borrowed object, keeps no reference to it, and either returns the native value
// or throws with a Python exception set (PythonErrorSet), or an InternalStop. Reading an attribute
// runs the object's own code, so each reader makes exactly the reads and calls its comment lists, in
// that order; exceptions of that code reach the caller unchanged unless a reader says it swallows them.
//
// Bodies are optional byte strings: absent (no body) and empty are different values; each reader says
// which one an empty Python value gives.
#pragma once

#include "bindings/python/python_ref.h"
#include "http/headers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumivore::bindings {

using Body = std::optional<std::string>;

// ---- conversion rules

// Text: a str (or subclass) as UTF-8; a lone surrogate raises UnicodeEncodeError, anything else a
// TypeError naming the object's type and str.
std::string text_value(PyObject* value);

// Lossy text of a str (or subclass): lone surrogates become U+FFFD instead of failing.
// REQUIRES: PyUnicode_Check(value).
std::string lossy_text_value(PyObject* value);
// The same without a copy: the str's own UTF-8, valid while `value` lives, or (only when it holds a
// lone surrogate) the repaired text written into `scratch`, valid until `scratch` changes.
std::string_view lossy_text_view(PyObject* value, std::string& scratch);

// Byte sequence: bytes (or subclass) copied; bytearray (or subclass) copied under its critical
// section; a str refused with TypeError; another sequence (not a dict) iterated, one byte per item
// (an item outside 0..255 is OverflowError "out of range integral type conversion attempted");
// anything else a TypeError naming Sequence.
std::string byte_sequence(PyObject* value);

// Exact bytes: None gives no body; exactly bytes (not a subclass) is copied; anything else a TypeError
// naming bytes.
Body exact_bytes(PyObject* value);

// Seconds: exactly float, else Python's float protocol (TypeError for None, timedelta...); the result
// is rounded to the nearest 32-bit float (beyond its range: an infinity).
float seconds_value(PyObject* value);

// Boolean: a bool, or a numpy boolean scalar by its truth value; anything else a TypeError.
bool boolean_value(PyObject* value);

// Status code: through the integer-index protocol (a float is Python's TypeError, a bool gives 0 or
// 1); outside 0..65535 OverflowError "out of range integral type conversion attempted".
std::uint16_t status_code_value(PyObject* value);

// Timestamp: exactly float, or exactly int (OverflowError when too large for a float); anything else
// (bool, subclasses, numpy scalars) a TypeError naming int.
double timestamp_value_to_seconds(PyObject* value);

// Seconds since 1970-01-01 UTC of the wall clock, with sub-second precision. A clock before 1970 is an
// internal stop.
double unix_time_now();

// ---- attribute readers

// `status_code`, unconverted (callers apply status_code_value).
PyRef read_status_code(PyObject* response);

// `headers`: a dict, or an object whose items() gives pairs (merged as dict.update does: a later equal
// key wins). Keys and values must be exactly str; taken as lossy text. A value without `items` is
// TypeError "Expected a dictionary for `headers` attribute".
http::Headers read_headers_attribute(PyObject* object);
// The same of a `headers` value read already.
http::Headers headers_value(PyObject* value);
// What headers_value gives for a mapping whose items() are `pairs`, without the mapping: a list that
// nothing else holds, of (name, value) 2-tuples whose names are all different, as a dict's are.
// REQUIRES: that shape (checked by the caller).
http::Headers headers_from_distinct_pairs(PyObject* pairs);

// One Python value standing for a body: None no body; bytes (or subclass) copied; str UTF-8; a boolean
// "true"/"false"; anything else the UTF-8 of its str().
Body body_value_to_bytes(PyObject* value);

// body_value_to_bytes of `body`.
Body read_body_attribute(PyObject* object);

// `elapsed` by the Seconds rule (a number of seconds, not a time delta).
float read_elapsed_attribute(PyObject* response);

}  // namespace lumivore::bindings

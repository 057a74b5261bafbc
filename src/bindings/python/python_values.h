// Conversions of single Python arguments to C++ values, with the argument-error wording of the
// binding layer ("argument '{}': '{}' object is not an instance of '{}'", the TypeError's cause kept).
#pragma once

#include "bindings/python/python_arguments.h"

#include <optional>
#include <string>
#include <string_view>

#include "http/method.h"

namespace lumivore::bindings {

// The UTF-8 text of a str (a str that cannot be encoded raises UnicodeEncodeError unchanged).
std::string_view str_utf8(PyObject* text);

// Whether `object` is a str stored as compact ASCII, whose own bytes are its UTF-8 (ascii_str_text):
// most texts are, and read so they need no call into the interpreter.
inline bool is_ascii_str(PyObject* object) { return PyUnicode_Check(object) && PyUnicode_IS_COMPACT_ASCII(object); }
// REQUIRES: is_ascii_str(text). Valid while `text` lives.
inline std::string_view ascii_str_text(PyObject* text) {
  return {static_cast<const char*>(PyUnicode_DATA(text)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
}

// A new str of UTF-8 `text` (bytes that are not UTF-8 raise UnicodeDecodeError).
PyRef str_object(std::string_view text);

// A str argument. REQUIRES: `value` not null.
std::string text_argument(const char* name, PyObject* value);

// None or absent (nullptr) -> nullopt; a str -> its text; anything else a TypeError naming `name`.
std::optional<std::string> optional_text_argument(const char* name, PyObject* value);

// A file name or URL: a str argument whose text holds no NUL. An embedded NUL is ValueError
// "embedded null byte", as Python's open() says: the operating system would read the name only up to
// it ("report.html\0.evil" would write "report.html"). REQUIRES: `value` not null.
std::string file_name_argument(const char* name, PyObject* value);
std::optional<std::string> optional_file_name_argument(const char* name, PyObject* value);

// Raises the ValueError of file_name_argument when `name` holds a NUL.
void refuse_embedded_nul(std::string_view name);

// None or absent -> nullopt; a bool (or numpy's bool scalar) -> its value; anything else TypeError.
std::optional<bool> optional_bool_argument(const char* name, PyObject* value);

// Parses a method text; an unknown name is ValueError with the invalid-method message.
http::Method parse_method_or_raise(std::string_view text);

// Raises the instance-check TypeError for `value` against the class named `class_name`.
[[noreturn]] void raise_not_an_instance(PyObject* value, const char* class_name);

}  // namespace lumivore::bindings

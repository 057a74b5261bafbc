// Conversion between Python data and JsonValue, both ways.
//
// JSON numbers keep their source text. Python has no type that holds a number's text, so a number
// goes to Python as a one-entry dict {kNumberMarker: "<text>"} and such a dict comes back as that
// number: a document handed out by get_schema and given back to from_dict keeps "1.50" as "1.50".
#pragma once

#include "bindings/python/python_ref.h"
#include "core/json_value.h"

namespace lumivore::bindings {

inline constexpr const char kNumberMarker[] = "$lumivore_number";

// Python value -> JsonValue:
//   None, bool, int (up to 128 bits, else OverflowError "Python int larger than 128 bits"), float
//   (shortest round-trip text; NaN and infinities become null), str, list/tuple/set/frozenset and
//   other Sequences (arrays), dict and other Mappings (objects; keys must be str, else TypeError
//   "dict keys must have type str, not {}," followed by ' at "{JSON Pointer}"', the key's str() its
//   last segment; a dict whose first key is kNumberMarker is that number, whose text must be a JSON
//   number, else ValueError). bytes/bytearray raise Exception; anything else TypeError
//   "unsupported type {}", followed by ' at "{JSON Pointer}"' for a value inside a container (list
//   positions count the items of any iterable). Containers nested deeper than kMaxDocumentDepth
//   (self-containing ones included) raise RecursionError.
// Throws PythonErrorSet with the exception set; exceptions of the objects read pass unchanged.
JsonValue python_to_json(PyObject* value);

// JsonValue -> Python: null None, booleans bool, strings str, arrays list, objects dict (keys in the
// value's byte order), numbers as number-marker dicts.
PyRef json_to_python(const JsonValue& value);

}  // namespace lumivore::bindings

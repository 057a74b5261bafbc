// XML bodies as JSON values, so that an XML request or response body is validated like a JSON one.
//
// One pass over the reader's events, shaped by the body schema's XmlHints:
//
// - The document element stands for the schema root; its own name is ignored. Anything before it
//   (declaration, comments, document type, white space) is skipped, anything after it is not read.
//   No element at all gives null.
// - Child elements and attributes become object members named by their local names ("ns:Pet" is
//   "Pet"; namespace declarations are attributes like any other: xmlns:p="u" gives "p": "u").
//   A child member replaces an attribute member of the same key.
// - An element or attribute whose XML name a hint gives to a property (the "xml" "name" of a
//   property, or of the items of an unwrapped array) is keyed by that property's name and read
//   with its hints; other names are taken as property names.
// - Arrays: a wrapped element (hint wrapped) becomes the array of its children, whatever their
//   names, its attributes and text dropped. A repeated child becomes an array (a first value that is
//   an array itself takes the later ones as items). An element at a place whose types admit arrays
//   and that is not wrapped is one item of an unwrapped array: it is read at the items' place, and
//   becomes a one-element array unless its value's type is admitted at the array's place itself.
// - Text: element text is gathered with references resolved and CDATA kept as is. A run of
//   character data made only of literal white space is dropped (formatting); a run holding anything
//   else, or a reference, is kept whole, white space included. An element with members gets its
//   text as "#text" (read without types); without members the text is read by the types admitted
//   at its place (coerce_value_for_xml); with neither, the element is the empty value of its types:
//   "" when string is admitted, else {} for object, else [] for array, else null.
// - Attribute values keep their white space; their references are resolved as in text.
// - <x/> and <x></x> give the same value.
//
// Failures: the reader refuses the markup (XmlError, nesting past kMaxXmlDepth included); a name,
// text, CDATA section or attribute is not UTF-8; a reference in element text or in an attribute value
// names no predefined entity or no Unicode scalar value (in an attribute, any "&" that starts no such
// reference); the input ends inside the element.
//
// Time linear in the input (hash lookups per element and attribute); nesting handled with an
// explicit stack, so deep documents cost no native stack. Stateless; safe on any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"
#include "xml/xml_hints.h"
#include "xml/xml_reader.h"

namespace lumivore::xml {

enum class XmlFailureKind : std::uint8_t {
  refused,        // the reader refused the markup; reader_error says why
  invalid_utf8,   // a name, text, CDATA section or attribute that is not UTF-8
  bad_reference,  // a reference in element text or an attribute that stands for no character
  unterminated,   // the input ends inside an element
};

struct XmlFailure {
  XmlFailureKind kind = XmlFailureKind::refused;
  std::size_t offset = 0;  // byte offset of the event that failed
  std::optional<XmlErrorKind> reader_error;
};

using XmlConversion = Result<JsonValue, XmlFailure>;

// The JSON value of an XML body (expected to be UTF-8).
XmlConversion xml_to_json(const XmlHints& hints, std::string_view body);

// Converts one element whose start tag `start` the reader has just delivered, reading up to its
// end tag. `path` is the hint path of the element's value ("" for the document element).
XmlConversion element_to_json(XmlReader& reader, const XmlEvent& start, std::string_view path, const XmlHints& hints);

// Converts one empty element (an empty_element event) at hint path `path`.
XmlConversion empty_element_to_json(const XmlEvent& empty, std::string_view path, const XmlHints& hints);

}  // namespace lumivore::xml

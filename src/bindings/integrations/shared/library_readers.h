// The readers that more than one integration file calls: the header readers of requests, Django and
// werkzeug (stored_header_pairs, read_werkzeug_headers) and httpx's (also by httpx_stream_recorder), and the elapsed
// time and content that both libraries read alike. Each reads one piece of an exchange by that library's rules, with
// the conversion rules of python_readers.h, and makes exactly the reads and calls its comment lists, in that order. A
// reader that one integration alone calls lives in its file.
#pragma once

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"
#include "http/headers.h"

#include <atomic>
#include <string_view>

namespace lumivore::bindings {

// A class of a client library, looked up in its module when the module has been imported (never
// importing it) and kept from then on for the life of the process, so that telling the library's own
// objects from others costs a comparison.
class LibraryClass {
 public:
  constexpr LibraryClass(const char* module, const char* name) noexcept : module_(module), name_(name) {}
  // Whether `object`'s type is the class itself (not a subclass, which may read otherwise). False while
  // the module is not imported, or has no such class; until the class is found, the module is looked
  // for only for an object whose type bears the class's name, so that asking costs a comparison while
  // the library is not in use.
  bool is_type_of(PyObject* object);
  // The class (a borrowed reference kept for good), or nullptr while the module is not imported or has
  // no such class.
  PyObject* find();

 private:
  const char* module_;
  const char* name_;
  std::atomic<PyObject*> class_{nullptr};
};

// Whether `object` is a Python function defined in `module`: a library's own method, not one put in
// its place.
bool is_function_of(PyObject* object, const char* module);

// Whether attribute `name` of an instance of `type` is what the instance's __dict__ holds under `name`, or
// `otherwise` when the __dict__ has no such key (nullptr: no attribute then): `type` reads attributes the
// generic way (no __getattribute__ or __getattr__ of its own), and neither it nor a base has an attribute
// `name` (otherwise nullptr) or it is exactly `otherwise`, which is no descriptor. Meant for a class_verdict.
bool instance_dict_gives(PyTypeObject* type, PyObject* name, PyObject* otherwise = nullptr);

// What a reader found out about a class by looking up its attributes (whether it runs a library's own
// methods), kept on one thread for the class asked last, with the class's version tag then: the tag
// changes when the class or a base is changed, and no other class ever gets it. Meant for a
// thread_local.
struct ClassVerdict {
  PyTypeObject* type = nullptr;
  unsigned int version = 0;
  bool holds = false;
};

// class_verdict asking `decide()` anew. Out of line and cold: it runs once per class on a thread, and
// its lookups inlined into a reader spread the reader's every-call path over more code lines.
template <typename Decide>
[[gnu::noinline, gnu::cold]] bool new_class_verdict(ClassVerdict& kept, PyTypeObject* type, Decide& decide) {
  const bool holds = decide();
  // The tag after the lookups, which give the class one when it had none.
  kept = ClassVerdict{type, __atomic_load_n(&type->tp_version_tag, __ATOMIC_RELAXED), holds};
  return holds;
}

// `decide()`'s verdict on `type`, asked again only when `type` is not the class of `kept` or has changed
// since (or has no version tag); `kept` then holds the new verdict.
template <typename Decide>
bool class_verdict(ClassVerdict& kept, PyTypeObject* type, Decide&& decide) {
  const unsigned int version = __atomic_load_n(&type->tp_version_tag, __ATOMIC_RELAXED);
  if (version != 0 && kept.type == type && kept.version == version) [[likely]]
    return kept.holds;
  return new_class_verdict(kept, type, decide);
}

// requests' CaseInsensitiveDict or Django's ResponseHeaders `headers` (exactly those classes): its
// items() as a new list of (name, value) 2-tuples, read from the store both keep behind it (`_store`,
// lower-cased name to (name, value), in the order items() walks) instead of a Python __getitem__ per
// header; the names are all different. An empty reference for any other object, or a store not of
// that shape.
PyRef stored_header_pairs(PyObject* headers);

// `headers` as read_headers_attribute reads it, a CaseInsensitiveDict's or ResponseHeaders' through
// stored_header_pairs.
http::Headers read_stored_headers(PyObject* object);

// `headers` of a werkzeug response as read_headers_attribute reads it; werkzeug's own Headers
// (exactly) gives its pairs from the list behind it (`_list`, which items() walks in a Python
// generator), merged as read_headers_attribute merges items().
http::Headers read_werkzeug_headers(PyObject* object);

// What werkzeug's Headers.get(name) gives, for werkzeug's own Headers (exactly) and a lower-case ASCII
// `name`: the value of the first pair of `_list` whose name lower-cased is `name`, or None. An empty
// reference for another object, or a list with a name that is not ASCII str, whose lower() this does not
// repeat; the caller calls get() then.
PyRef werkzeug_header_get(PyObject* headers, std::string_view name);

// `headers` of an httpx request or response as read_headers_attribute reads it. httpx's own Headers
// (httpx or httpx2, exactly) decode every header in Python in items(), joining the values of a
// repeated name with ", ", names lower-cased: from such an object `encoding` and `raw` are read
// instead and the same is done here, for the encodings httpx chooses by itself (ascii, utf-8,
// iso-8859-1); with another encoding, or bytes the encoding refuses, items() as before.
http::Headers read_httpx_headers(PyObject* object);

// `elapsed` read, then elapsed_total_seconds.
float read_elapsed_seconds(PyObject* response);

// elapsed.total_seconds() by the Seconds rule. A datetime.timedelta (exactly) is not asked: the same
// number is made from its fields, as its total_seconds divides them (microseconds / 10**6, as doubles
// while the count fits in 53 bits); a longer one, a subclass or another object is asked.
float elapsed_total_seconds(PyObject* elapsed);

// `content` by the Exact bytes rule (no read() call).
Body read_content_bytes(PyObject* response);

}  // namespace lumivore::bindings

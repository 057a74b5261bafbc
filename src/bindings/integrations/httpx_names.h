// The names of httpx's objects that only the httpx integration reads (httpx_integration.cpp,
// httpx_stream_recorder.cpp); python_names.h has the ones every library reads.
#pragma once

#include "bindings/python/interned_names.h"

namespace lumivore::bindings {

struct HttpxNames {
  PyObject* event_hooks;
  PyObject* stream;
  PyObject* inner_stream;  // "_stream", the stream that an httpx client's bound stream wraps
  PyObject* is_closed;
  PyObject* aclose;
  PyObject* dunder_str;
  PyObject* underscore_content;  // "_content", where a request or a response keeps its read body
  PyObject* underscore_elapsed;
  PyObject* uri_reference;           // "_uri_reference", a URL's parsed parts
  PyObject* underscore_request;      // "_request", what a response's `request` property returns when set
  PyObject* underscore_event_hooks;  // "_event_hooks", what a client's `event_hooks` property returns
};

// Made in httpx_integration.cpp.
extern InternedNames<HttpxNames> httpx_names;

}  // namespace lumivore::bindings

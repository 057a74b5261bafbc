// The attribute, method and item names that more than one reader looks up on Python objects: those the
// lower layers read (an exchange's method, url, headers, body, status and elapsed time), Python's own
// protocol names (coroutines, files, function attributes) and the few that several client libraries
// share. A name that one client library alone reads lives in its integration (integrations/), made the
// same way (interned_names.h).
#pragma once

#include "bindings/python/interned_names.h"

namespace lumivore::bindings {

struct PythonNames {
  PyObject* method;
  PyObject* url;
  PyObject* headers;
  PyObject* body;
  PyObject* items;
  PyObject* status_code;
  PyObject* elapsed;
  PyObject* total_seconds;
  PyObject* content;
  PyObject* read;
  PyObject* path;
  PyObject* dunder_name;
  PyObject* dunder_doc;
  PyObject* request;
  PyObject* response;
  PyObject* send;
  PyObject* throw_;
  PyObject* close;
  PyObject* dunder_await;
  PyObject* dunder_anext;
  PyObject* value;
  PyObject* seekable;
  PyObject* seek;
  PyObject* tell;
  PyObject* Client;
  PyObject* AsyncClient;
};

// The names (borrowed references valid for the life of the process). Throws PythonErrorSet when the
// interpreter cannot make them (out of memory).
const PythonNames& names();

}  // namespace lumivore::bindings

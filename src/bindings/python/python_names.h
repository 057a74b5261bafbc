// Attribute, method and item names that the recording paths look up on Python objects, and the few
// texts they hand out repeatedly, made once.
//
// Every hook call reads a dozen attributes; looking them up by C string would build a new str each
// time. The names are interned on first use, under a PyMutex (which detaches a waiting thread from
// the interpreter), and kept for the life of the process.
#pragma once

#include "bindings/python/python_ref.h"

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
  PyObject* is_closed;
  PyObject* get_data;
  PyObject* path;
  PyObject* META;
  PyObject* QUERY_STRING;
  PyObject* query_string;
  PyObject* dunder_str;
  PyObject* dunder_name;
  PyObject* dunder_doc;
  PyObject* request;
  PyObject* response;
  PyObject* timestamp;
  PyObject* hooks;
  PyObject* event_hooks;
  PyObject* send;
  PyObject* throw_;
  PyObject* close;
  PyObject* aclose;
  PyObject* dunder_await;
  PyObject* dunder_anext;
  PyObject* stream;
  PyObject* inner_stream;  // "_stream", the stream that an httpx client's bound stream wraps
  PyObject* history;
  PyObject* FakePayload;
  PyObject* value;
  PyObject* environ;
  PyObject* wsgi_input;
  PyObject* seekable;
  PyObject* seek;
  PyObject* tell;
  PyObject* Session;
  PyObject* Client;
  PyObject* AsyncClient;
  PyObject* wsgi_request;
  PyObject* asgi_request;
  // The kinds of a coverage change, as the batch call names them.
  PyObject* valid;
  PyObject* invalid;
  PyObject* skipped;
  // The eight request methods of a test client, in wrapping order.
  PyObject* client_methods[8];
};

// The names (borrowed references valid for the life of the process). Throws PythonErrorSet when the
// interpreter cannot make them (out of memory).
const PythonNames& names();

}  // namespace lumivore::bindings

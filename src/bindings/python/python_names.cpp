#include "bindings/python/python_names.h"

#include <atomic>

namespace lumivore::bindings {
namespace {

std::atomic<const PythonNames*> made{nullptr};
PyMutex making{};

PyObject* intern(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) throw PythonErrorSet{};
  return name;
}

const PythonNames* make() {
  // Leaked on purpose: the names live as long as the process.
  auto* n = new PythonNames{};
  n->method = intern("method");
  n->url = intern("url");
  n->headers = intern("headers");
  n->body = intern("body");
  n->items = intern("items");
  n->status_code = intern("status_code");
  n->elapsed = intern("elapsed");
  n->total_seconds = intern("total_seconds");
  n->content = intern("content");
  n->read = intern("read");
  n->is_closed = intern("is_closed");
  n->get_data = intern("get_data");
  n->path = intern("path");
  n->META = intern("META");
  n->QUERY_STRING = intern("QUERY_STRING");
  n->query_string = intern("query_string");
  n->dunder_str = intern("__str__");
  n->dunder_name = intern("__name__");
  n->dunder_doc = intern("__doc__");
  n->request = intern("request");
  n->response = intern("response");
  n->timestamp = intern("timestamp");
  n->hooks = intern("hooks");
  n->event_hooks = intern("event_hooks");
  n->send = intern("send");
  n->throw_ = intern("throw");
  n->close = intern("close");
  n->aclose = intern("aclose");
  n->dunder_await = intern("__await__");
  n->dunder_anext = intern("__anext__");
  n->stream = intern("stream");
  n->inner_stream = intern("_stream");
  n->history = intern("history");
  n->FakePayload = intern("FakePayload");
  n->value = intern("value");
  n->environ = intern("environ");
  n->wsgi_input = intern("wsgi.input");
  n->seekable = intern("seekable");
  n->seek = intern("seek");
  n->tell = intern("tell");
  n->Session = intern("Session");
  n->Client = intern("Client");
  n->AsyncClient = intern("AsyncClient");
  n->wsgi_request = intern("wsgi_request");
  n->asgi_request = intern("asgi_request");
  n->valid = intern("valid");
  n->invalid = intern("invalid");
  n->skipped = intern("skipped");
  const char* methods[8] = {"get", "post", "put", "patch", "delete", "head", "options", "trace"};
  for (int i = 0; i < 8; ++i) n->client_methods[i] = intern(methods[i]);
  return n;
}

}  // namespace

const PythonNames& names() {
  const PythonNames* n = made.load(std::memory_order_acquire);
  if (n != nullptr) return *n;
  PyMutex_Lock(&making);
  n = made.load(std::memory_order_acquire);
  if (n == nullptr) {
    try {
      n = make();
    } catch (...) {
      PyMutex_Unlock(&making);
      throw;
    }
    made.store(n, std::memory_order_release);
  }
  PyMutex_Unlock(&making);
  return *n;
}

}  // namespace lumivore::bindings

/*
 * Builds the single PythonNames table with one intern_name call per field and hands it out by
 * const reference through names(); every reader of those attribute names shares this one table.
 */
#include "bindings/python/python_names.h"

namespace lumivore::bindings {
namespace {

const PythonNames* make() {
  // Leaked on purpose: the names live as long as the process.
  auto* n = new PythonNames{};
  // PythonNames{} starts every field null, so a field with no line here stays null; each new field
  // of the struct needs its own call.
  n->method = intern_name("method");
  n->url = intern_name("url");
  n->headers = intern_name("headers");
  n->body = intern_name("body");
  n->items = intern_name("items");
  n->status_code = intern_name("status_code");
  n->elapsed = intern_name("elapsed");
  n->total_seconds = intern_name("total_seconds");
  n->content = intern_name("content");
  n->read = intern_name("read");
  n->path = intern_name("path");
  n->dunder_name = intern_name("__name__");
  n->dunder_doc = intern_name("__doc__");
  n->request = intern_name("request");
  n->response = intern_name("response");
  n->send = intern_name("send");
  // The field takes a trailing underscore because throw is a C++ keyword; the interned text is the
  // plain Python name.
  n->throw_ = intern_name("throw");
  n->close = intern_name("close");
  n->dunder_await = intern_name("__await__");
  n->dunder_anext = intern_name("__anext__");
  n->value = intern_name("value");
  n->seekable = intern_name("seekable");
  n->seek = intern_name("seek");
  n->tell = intern_name("tell");
  n->Client = intern_name("Client");
  n->AsyncClient = intern_name("AsyncClient");
  return n;
}

InternedNames<PythonNames> made(&make);

}  // namespace

// Each lookup goes through made, which was built from make, so all callers get the same table.
LUMIVORE_RECORDING_PATH const PythonNames& names() { return made(); }

}  // namespace lumivore::bindings

// CoverageMap.record_verdanto_interactions: the outside testing tool hands over the exchanges it made
// for one operation that it names itself. Every item is read into an Interaction (the method is the
// call's, not the item's), the whole batch is recorded against that operation at once, and the keyword
// counters it raised come back as (key, kind) pairs.
//
// Every item is read before the map is taken: attribute code of the items runs while the call only
// marks the map as its own (this thread's calls on the map are refused as re-entry, other threads go
// on), so an item that waits for another thread's lock cannot hold that thread up behind the map. The
// batch is then recorded at once under the exclusive borrow. An Exception while reading item i
// becomes ValueError "Error parsing interaction at index {i}: {type}: {message}" and records nothing.
#include "bindings/integrations/verdanto_batches.h"

#include "bindings/integrations/shared/exchange_readers.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/interned_names.h"
#include "bindings/python/python_names.h"
#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_values.h"
#include "bindings/python/signature_text.h"
#include "core/internal_stop.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivore::bindings {
namespace {

// The names only the batches read or hand out: an item's `timestamp`, and the kinds of a coverage
// change as the batch call names them.
struct BatchNames {
  PyObject* timestamp;
  PyObject* valid;
  PyObject* invalid;
  PyObject* skipped;
};

InternedNames<BatchNames> batch_names([]() -> const BatchNames* {
  return new BatchNames{intern_name("timestamp"), intern_name("valid"), intern_name("invalid"), intern_name("skipped")};
});

// The parameters of this file's methods: their binding and their docstrings' signature lines.
constexpr Parameter kParameters[] = {
    {"method", ParameterKind::positional_or_keyword, true},
    {"path", ParameterKind::positional_or_keyword, true},
    {"interactions", ParameterKind::positional_or_keyword, true},
};
constexpr Signature kRecordVerdanto{"record_verdanto_interactions", kParameters};

// A str argument (subclasses pass) as lossy text: lone surrogates become U+FFFD.
std::string lossy_text_argument(const char* name, PyObject* value) {
  return convert_argument(name, [&] {
    if (!PyUnicode_Check(value)) raise_not_an_instance(value, "str");
    return lossy_text_value(value);
  });
}

openapi::Interaction read_item(http::Method method, PyObject* item) {
  const PythonNames& n = names();
  PyRef request = get_attribute(item, n.request);
  PyRef url = get_attribute(request.get(), n.url);
  if (!PyUnicode_CheckExact(url.get())) raise_not_an_instance(url.get(), "str");
  const std::string url_text = lossy_text_value(url.get());
  Body body = read_body_attribute(request.get());
  http::Headers headers = read_headers_attribute(request.get());
  openapi::Interaction interaction =
      make_interaction(method, url_text, std::move(body), std::move(headers), "Invalid request URL: {}");
  PyRef response = get_attribute(item, n.response);
  if (response.get() != Py_None) {
    openapi::InteractionResponse part;
    PyRef status = read_status_code(response.get());
    part.status_code = status_code_value(status.get());
    part.elapsed = read_elapsed_attribute(response.get());
    part.body = read_body_attribute(response.get());
    part.headers = read_headers_attribute(response.get());
    interaction.response = std::move(part);
  }
  PyRef timestamp = get_attribute(item, batch_names().timestamp);
  interaction.timestamp = timestamp_value_to_seconds(timestamp.get());
  return interaction;
}

// Replaces the pending exception of item `index` by the batch call's ValueError (not chained).
[[noreturn]] void raise_item_error(std::size_t index) {
  PyRef failure = PyRef::steal(PyErr_GetRaisedException());
  const std::string type_name = type_qualified_name(failure.get());
  const std::string message = exception_text(failure.get());
  raise(PyExc_ValueError, fmt::format("Error parsing interaction at index {}: {}: {}", index, type_name, message));
}

// Item `index` of `list` (a new reference), or nothing once the list is shorter than `index + 1` or
// `index` reaches `limit`, the length the list had when the walk began.
PyRef list_item(PyObject* list, Py_ssize_t index, Py_ssize_t limit) {
  PyObject* item = nullptr;
  Py_BEGIN_CRITICAL_SECTION(list);
  if (index < limit && index < PyList_GET_SIZE(list)) item = Py_NewRef(PyList_GET_ITEM(list, index));
  Py_END_CRITICAL_SECTION();
  return PyRef::steal(item);
}

PyObject* kind_text(openapi::CoverageChangeKind kind) {
  switch (kind) {
    case openapi::CoverageChangeKind::valid:
      return batch_names().valid;
    case openapi::CoverageChangeKind::invalid:
      return batch_names().invalid;
    case openapi::CoverageChangeKind::skipped:
      return batch_names().skipped;
  }
  internal_stop("Invalid coverage change kind");
}

// The arguments and every item, read under `map`'s mark.
std::pair<http::Method, std::string> read_batch(CoverageMapObject& map, PyObject** values,
                                                std::vector<openapi::Interaction>& batch) {
  ExclusiveMark call(map.borrow);
  const std::string method_text = lossy_text_argument("method", values[0]);
  std::string path = lossy_text_argument("path", values[1]);
  PyObject* list = values[2];
  convert_argument("interactions", [&] {
    if (!PyList_Check(list)) raise_not_an_instance(list, "list");
  });
  const http::Method method = parse_method_or_raise(method_text);

  Py_ssize_t length = 0;
  Py_BEGIN_CRITICAL_SECTION(list);
  length = PyList_GET_SIZE(list);
  Py_END_CRITICAL_SECTION();
  batch.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0;; ++i) {
    PyRef item = list_item(list, i, length);
    if (!item) break;
    try {
      batch.push_back(read_item(method, item.get()));
    } catch (const PythonErrorSet&) {
      // A KeyboardInterrupt, a SystemExit or the internal-failure exception is no fault of the item:
      // it ends the call as it was raised.
      if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
      raise_item_error(static_cast<std::size_t>(i));
    }
  }
  return {method, std::move(path)};
}

PyRef record_verdanto_interactions(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  std::vector<openapi::Interaction> batch;
  const auto [method, path] = read_batch(map, values, batch);
  std::vector<openapi::CoverageChange> changes;
  record_left_exchanges(map);
  {
    // A large batch is long native work: detached, with the map kept alive (ReleasedInterpreter).
    const PyRef kept = PyRef::borrow(self);
    ExclusiveCall call(map.borrow);
    ReleasedInterpreter released;
    // The changes a batch reports follow from the counts before it, recordings left to apply included.
    apply_handed_off(map);
    changes = map.fields.coverage.record_verdanto_interactions(method, path, std::move(batch));
  }
  PyRef answer = PyRef::steal_checked(PyList_New(static_cast<Py_ssize_t>(changes.size())));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    PyObject* pair = PyTuple_Pack(2, str_object(changes[i].key).get(), kind_text(changes[i].kind));
    if (pair == nullptr) throw PythonErrorSet{};
    PyList_SET_ITEM(answer.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return answer;
}

PyObject* coverage_map_record_verdanto_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                    PyObject* kwnames) {
  return fast_call_entry<kRecordVerdanto, &record_verdanto_interactions>(self, args, nargsf, kwnames);
}

constexpr const char kRecordVerdantoDoc[] =
    "Record a batch of exchanges made by the verdanto API-testing tool.\n"
    "\n"
    "Every item counts for the operation named by method and path; its URL is\n"
    "not used to find the operation. Each item is read for `request` (url,\n"
    "body, headers), `response` (status_code, elapsed, body, headers; None for\n"
    "no response) and `timestamp` (seconds since the epoch).\n"
    "\n"
    "Args:\n"
    "    method: HTTP method name, in any letter case, used for every item.\n"
    "    path: The operation's path template, base path included.\n"
    "    interactions: A list of the tool's interaction objects.\n"
    "\n"
    "Returns:\n"
    "    A list of (key, kind) tuples, one per keyword counter the batch moved,\n"
    "    kind being \"valid\", \"invalid\" or \"skipped\". Empty when the map has no\n"
    "    such operation.\n"
    "\n"
    "Raises:\n"
    "    TypeError: method or path is not a str, or interactions is not a list.\n"
    "    ValueError: method is not an HTTP method name, or an item cannot be read\n"
    "        (\"Error parsing interaction at index N: ...\"); then nothing of the\n"
    "        batch is recorded.";

const std::string kRecordVerdantoSignedDoc = method_doc("$self", kRecordVerdanto, kRecordVerdantoDoc);

const PyMethodDef verdanto_methods[] = {
    {"record_verdanto_interactions", as_method(&coverage_map_record_verdanto_interactions),
     METH_FASTCALL | METH_KEYWORDS, kRecordVerdantoSignedDoc.c_str()},
};

}  // namespace

CoverageMapExtension verdanto_extension() { return {verdanto_methods, {}}; }

}  // namespace lumivore::bindings

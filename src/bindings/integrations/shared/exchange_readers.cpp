/*
 * Holds what the Django and werkzeug test-client readers share: (name, value) text pairs from
 * mapping items, a dict's header-like members, and the recording of one exchange.
 * record_test_client_exchange reads the request side first. It then either leaves a streamed
 * response to the tap, or reads the response at once and hands the interaction over.
 */
#include "bindings/integrations/shared/exchange_readers.h"

#include "bindings/coverage_map/coverage_map_recording.h"
#include "bindings/integrations/shared/stream_tap.h"

namespace lumivore::bindings {

std::optional<std::pair<std::string_view, std::string_view>> text_pair(PyObject* element) {
  if (!PyTuple_Check(element) || PyTuple_GET_SIZE(element) != 2) return std::nullopt;
  return text_pair(PyTuple_GET_ITEM(element, 0), PyTuple_GET_ITEM(element, 1));
}

std::optional<std::pair<std::string_view, std::string_view>> text_pair(PyObject* name, PyObject* value) {
  if (!PyUnicode_Check(name) || !PyUnicode_Check(value)) return std::nullopt;
  Py_ssize_t name_size = 0;
  const char* name_utf8 = PyUnicode_AsUTF8AndSize(name, &name_size);
  Py_ssize_t value_size = 0;
  // The value is converted only when the name was, so a failure of either leaves value_utf8 null
  // and reaches the same branch.
  const char* value_utf8 = name_utf8 == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(value, &value_size);
  if (value_utf8 == nullptr) {
    // A str that cannot encode as UTF-8 just skips the pair; any other Python error propagates as
    // PythonErrorSet.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
    PyErr_Clear();
    return std::nullopt;
  }
  return std::pair{std::string_view(name_utf8, static_cast<std::size_t>(name_size)),
                   std::string_view(value_utf8, static_cast<std::size_t>(value_size))};
}

std::optional<std::vector<std::pair<PyRef, PyRef>>> header_members(PyObject* dict) {
  std::vector<std::pair<PyRef, PyRef>> members;
  // Room for every member, and nothing allocated under the lock (a throw there would leave the dict
  // locked): a dict grown since is read the other way.
  members.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
  bool plain = true;
  Py_BEGIN_CRITICAL_SECTION(dict);
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    // PyUnicode_1BYTE_DATA gives the key's text only for an exact ASCII str, so any other key
    // abandons this path.
    if (!PyUnicode_CheckExact(key) || !PyUnicode_IS_ASCII(key)) {
      plain = false;
      break;
    }
    const std::string_view text(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(key)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
    if (text.starts_with("HTTP_") || text == "CONTENT_TYPE" || text == "CONTENT_LENGTH") {
      // The capacity was reserved from the size before locking, so reaching it means the dict
      // grew; emplacing now would allocate under the lock.
      if (members.size() == members.capacity()) {
        plain = false;
        break;
      }
      members.emplace_back(PyRef::borrow(key), PyRef::borrow(value));
    }
  }
  Py_END_CRITICAL_SECTION();
  if (!plain) return std::nullopt;
  return members;
}

void record_test_client_exchange(const ExchangeSource& source, PyObject* coverage, PyObject* request,
                                 PyObject* response, float elapsed, const SentBody& sent, StreamedFlag streamed) {
  std::optional<openapi::Interaction> interaction =
      read_exchange(source, request, nullptr, nullptr, elapsed, Caller::client, sent);
  // A tapped stream is recorded later by the tap, so returning here keeps it from being recorded
  // twice.
  if (!interaction || record_test_client_stream(coverage, response, *interaction, elapsed, streamed, source.status))
    return;
  // emplace adds an empty response to the interaction for read_response_into to fill in.
  read_response_into(source, response, elapsed, interaction->response.emplace());
  hand_over(coverage, *interaction);
}

}  // namespace lumivore::bindings

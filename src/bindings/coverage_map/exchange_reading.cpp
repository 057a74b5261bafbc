/*
 * Builds openapi::Interaction records from Python request and response objects, reading each part
 * through an ExchangeSource. read_exchange reads the method, URL, headers and body, passes them to
 * build_request_side, which validates them with http::Request::create and moves the parts into the
 * optional, then fills the response in place and sets a timestamp. Client callers get an empty
 * optional for an unknown method or a bad URL, while other callers get a Python error.
 * make_interaction and try_make_interaction use the same builder to construct an exchange
 * directly, raising or returning empty on a bad URL.
 */
#include "bindings/coverage_map/exchange_reading.h"

#include <fmt/format.h>

#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_values.h"
#include "http/request.h"

namespace lumivore::bindings {

// Out of line, and filled in place: inlined, the moves of its parts into a returned value made up
// much of read_exchange's code.
LUMIVORE_RECORDING_PATH [[gnu::noinline]] void read_response_into(const ExchangeSource& source, PyObject* response,
                                                                  float given_elapsed,
                                                                  openapi::InteractionResponse& part) {
  // The parts are read in this order: status, elapsed, body, then headers.
  part.status_code = source.status(response);
  part.elapsed = source.elapsed(response, given_elapsed);
  part.body = source.response_body(response);
  part.headers = source.response_headers(response);
}

namespace {

// The request side built into `out`, or the URL parser's error (`out` left empty). One place for the
// moves of the parts, which every reader shares; the parts are taken by reference so that its callers
// hold no moves of their own.
LUMIVORE_RECORDING_PATH [[gnu::noinline]] std::optional<url::UrlError> build_request_side(
    std::optional<openapi::Interaction>& out, http::Method method, std::string_view url_text, Body&& body,
    http::Headers&& headers) {
  http::RequestResult request = http::Request::create(method, url_text, std::move(body), std::move(headers));
  if (!request.ok()) return request.error();
  http::Request& parts = request.value();
  // The interaction is built from the validated request's parts, so it stores the parsed URL, not
  // url_text.
  out.emplace(parts.method, std::move(parts.url), std::move(parts.body), std::move(parts.headers));
  return std::nullopt;
}

// error_pattern is a format string chosen at run time, with one placeholder for the URL error's
// text, and it becomes a ValueError.
[[noreturn, gnu::cold]] void raise_invalid_url(const char* error_pattern, url::UrlError error) {
  raise(PyExc_ValueError, fmt::format(fmt::runtime(error_pattern), url::url_error_text(error)));
}

}  // namespace

LUMIVORE_RECORDING_PATH std::uint16_t read_response_status(PyObject* response) {
  PyRef status = read_status_code(response);
  return status_code_value(status.get());
}

LUMIVORE_RECORDING_PATH std::optional<openapi::Interaction> read_exchange(const ExchangeSource& source,
                                                                          PyObject* request, PyObject* response,
                                                                          PyObject* timestamp, float given_elapsed,
                                                                          Caller caller, const SentBody& sent) {
  std::optional<openapi::Interaction> built;
  // Only client callers tolerate a method name that does not parse, and they get back the
  // still-empty optional.
  const std::optional<http::Method> method =
      caller == Caller::client ? read_request_method_if_known(request) : read_request_method(request);
  if (!method) return built;
  const std::string url = source.url(request);
  http::Headers headers = source.headers(request);
  // A body that was already sent takes the place of reading one from the request.
  Body body = sent ? *sent : source.body(request);
  if (const auto error = build_request_side(built, *method, url, std::move(body), std::move(headers))) {
    // A failing builder leaves built empty, so a client caller gets no interaction; every other
    // caller raises with kInvalidUrl.
    if (caller == Caller::client) return built;
    raise_invalid_url(kInvalidUrl, *error);
  }
  openapi::Interaction& interaction = *built;
  // With no response, or None, interaction.response stays empty; otherwise it is default-built and
  // then filled in place.
  if (response != nullptr && response != Py_None)
    read_response_into(source, response, given_elapsed, interaction.response.emplace());
  // A timestamp that was passed in is converted to seconds; otherwise the current Unix time is
  // used.
  interaction.timestamp =
      (timestamp != nullptr && timestamp != Py_None) ? timestamp_value_to_seconds(timestamp) : unix_time_now();
  return built;
}

LUMIVORE_RECORDING_PATH http::Method read_request_method(PyObject* request) {
  return parse_method_or_raise(text_attribute(request, names().method));
}

LUMIVORE_RECORDING_PATH std::optional<http::Method> read_request_method_if_known(PyObject* request) {
  return http::parse_method_name(text_attribute(request, names().method));
}

// A successful build always sets built, so dereferencing it after the check is sound.
openapi::Interaction make_interaction(http::Method method, std::string_view url_text, std::optional<std::string> body,
                                      http::Headers headers, const char* error_pattern) {
  std::optional<openapi::Interaction> built;
  if (const auto error = build_request_side(built, method, url_text, std::move(body), std::move(headers)))
    raise_invalid_url(error_pattern, *error);
  return std::move(*built);
}

std::optional<openapi::Interaction> try_make_interaction(http::Method method, std::string_view url_text,
                                                         std::optional<std::string> body, http::Headers headers) {
  std::optional<openapi::Interaction> built;
  // The URL error is dropped here, and a bad URL gives an empty optional.
  build_request_side(built, method, url_text, std::move(body), std::move(headers));
  return built;
}

LUMIVORE_RECORDING_PATH std::string text_attribute(PyObject* object, PyObject* name) {
  PyRef value = get_attribute(object, name);
  return text_value(value.get());
}

// An empty payload is stored as no body at all, so the two cannot be told apart afterwards.
Body nonempty(std::string bytes) {
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace lumivore::bindings

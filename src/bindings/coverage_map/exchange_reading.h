// Exchange reading: one request object of a Python HTTP library (and optionally its response) read in
// a fixed order into one Interaction. Each source (CoverageMap.record, the libraries' readers in
// bindings/integrations) differs only in how it reads a piece: an ExchangeSource.
//
// Order of every reader: method (checked before anything else of the request is read), URL, request
// headers, request body, the Request built (a URL that does not parse: ValueError "Invalid URL: {}",
// and the response is not read), then with a response: status code, elapsed seconds, response body,
// response headers; then the timestamp (the given one, else the wall clock). Any exception abandons
// the exchange: nothing is recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"
#include "http/headers.h"
#include "http/method.h"
#include "openapi/model/interaction.h"

namespace lumivore::bindings {

// A response's `status_code` by the Status code rule.
std::uint16_t read_response_status(PyObject* response);

// What differs between the sources; the common order is in read_exchange. A library whose response
// names its status or headers otherwise gives its own readers; every source so far reads `status_code`
// and `headers`.
struct ExchangeSource {
  std::string (*url)(PyObject* request);
  http::Headers (*headers)(PyObject* request);
  Body (*body)(PyObject* request);
  float (*elapsed)(PyObject* response, float given);
  Body (*response_body)(PyObject* response);
  std::uint16_t (*status)(PyObject* response) = &read_response_status;
  http::Headers (*response_headers)(PyObject* response) = &read_headers_attribute;
};

// Who asked: a caller of a `record` method hears of a method or URL that cannot be recorded
// (ValueError); a hook or wrapper inside a client library's call records nothing instead, since the
// library sent the request and the test must go on as without tracking.
enum class Caller : bool { record_call, client };

// A body as the client sent it, recorded instead of what the request object holds, when present.
using SentBody = std::optional<Body>;

// The response side into `part` (an empty one, e.g. just emplaced where it goes), in the readers'
// order.
void read_response_into(const ExchangeSource& source, PyObject* response, float given_elapsed,
                        openapi::InteractionResponse& part);

// The whole exchange in the readers' order; `response` and `timestamp` are absent when nullptr or
// None, and `given_elapsed` is what the source's elapsed reader may use. nullopt: a client's request
// that cannot be recorded (Caller::client only).
std::optional<openapi::Interaction> read_exchange(const ExchangeSource& source, PyObject* request, PyObject* response,
                                                  PyObject* timestamp, float given_elapsed,
                                                  Caller caller = Caller::record_call, const SentBody& sent = {});

// The ValueError of a URL that does not parse, {} its parser's description.
inline constexpr const char* kInvalidUrl = "Invalid URL: {}";

// Builds the request side of an interaction: parses `url_text` as an absolute URL, or raises ValueError
// `error_pattern` filled with the URL parser's description.
openapi::Interaction make_interaction(http::Method method, std::string_view url_text, std::optional<std::string> body,
                                      http::Headers headers, const char* error_pattern = kInvalidUrl);

// make_interaction for the hooks: nullopt instead of the ValueError.
std::optional<openapi::Interaction> try_make_interaction(http::Method method, std::string_view url_text,
                                                         std::optional<std::string> body, http::Headers headers);

// The method of a request: the `method` attribute by the Text rule, parsed as a method name; an
// unknown name is ValueError with the invalid-method message.
http::Method read_request_method(PyObject* request);
// The same read, with an unknown name as nullopt.
std::optional<http::Method> read_request_method_if_known(PyObject* request);

// The attribute `name` by the Text rule.
std::string text_attribute(PyObject* object, PyObject* name);

// `bytes`, or no body when it is empty.
Body nonempty(std::string bytes);

}  // namespace lumivore::bindings

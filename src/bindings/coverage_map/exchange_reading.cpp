#include "bindings/coverage_map/exchange_reading.h"

#include <fmt/format.h>

#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "bindings/python/python_values.h"
#include "http/request.h"

namespace lumivore::bindings {

// The response side, in the readers' order.
openapi::InteractionResponse read_response(const ExchangeSource& source, PyObject* response, float given_elapsed) {
  openapi::InteractionResponse part;
  part.status_code = source.status(response);
  part.elapsed = source.elapsed(response, given_elapsed);
  part.body = source.response_body(response);
  part.headers = source.response_headers(response);
  return part;
}

std::uint16_t read_response_status(PyObject* response) {
  PyRef status = read_status_code(response);
  return status_code_value(status.get());
}

std::optional<openapi::Interaction> read_exchange(const ExchangeSource& source, PyObject* request, PyObject* response,
                                                  PyObject* timestamp, float given_elapsed, Caller caller,
                                                  const SentBody& sent) {
  std::optional<http::Method> method;
  if (caller == Caller::client) {
    method = read_request_method_if_known(request);
    if (!method) return std::nullopt;
  } else {
    method = read_request_method(request);
  }
  const std::string url = source.url(request);
  http::Headers headers = source.headers(request);
  Body body = sent ? *sent : source.body(request);
  std::optional<openapi::Interaction> built;
  if (caller == Caller::client) {
    built = try_make_interaction(*method, url, std::move(body), std::move(headers));
    if (!built) return std::nullopt;
  } else {
    built = make_interaction(*method, url, std::move(body), std::move(headers));
  }
  openapi::Interaction& interaction = *built;
  if (response != nullptr && response != Py_None) interaction.response = read_response(source, response, given_elapsed);
  interaction.timestamp =
      (timestamp != nullptr && timestamp != Py_None) ? timestamp_value_to_seconds(timestamp) : unix_time_now();
  return built;
}

http::Method read_request_method(PyObject* request) {
  return parse_method_or_raise(text_attribute(request, names().method));
}

std::optional<http::Method> read_request_method_if_known(PyObject* request) {
  return http::parse_method_name(text_attribute(request, names().method));
}

openapi::Interaction make_interaction(http::Method method, std::string_view url_text, std::optional<std::string> body,
                                      http::Headers headers, const char* error_pattern) {
  http::RequestResult request = http::Request::create(method, url_text, std::move(body), std::move(headers));
  if (!request.ok())
    raise(PyExc_ValueError, fmt::format(fmt::runtime(error_pattern), url::url_error_text(request.error())));
  http::Request& parts = request.value();
  return openapi::Interaction{
      parts.method, std::move(parts.url), std::move(parts.body), std::move(parts.headers), std::nullopt, 0.0};
}

std::optional<openapi::Interaction> try_make_interaction(http::Method method, std::string_view url_text,
                                                         std::optional<std::string> body, http::Headers headers) {
  http::RequestResult request = http::Request::create(method, url_text, std::move(body), std::move(headers));
  if (!request.ok()) return std::nullopt;
  http::Request& parts = request.value();
  return openapi::Interaction{
      parts.method, std::move(parts.url), std::move(parts.body), std::move(parts.headers), std::nullopt, 0.0};
}

std::string text_attribute(PyObject* object, PyObject* name) {
  PyRef value = get_attribute(object, name);
  return text_value(value.get());
}

Body nonempty(std::string bytes) {
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace lumivore::bindings

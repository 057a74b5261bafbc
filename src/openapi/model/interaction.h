// One recorded HTTP exchange, and a buffer entry waiting to be recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "http/headers.h"
#include "http/method.h"
#include "url/url.h"

namespace lumivore::openapi {

struct InteractionResponse {
  std::uint16_t status_code = 0;
  float elapsed = 0;                // seconds the exchange took
  std::optional<std::string> body;  // absent when none was captured
  http::Headers headers;
};

struct Interaction {
  http::Method method;
  url::Url url;                     // recording reads its path, query and fragment
  std::optional<std::string> body;  // absent when the request had none
  http::Headers headers;
  std::optional<InteractionResponse> response;  // absent: nothing is recorded on the response side
  double timestamp = 0;                         // seconds since 1970-01-01 UTC
};

// What an exchange holds, in bytes: its URL, headers and bodies.
inline std::size_t exchange_bytes(const Interaction& interaction) noexcept {
  std::size_t bytes = interaction.url.href().size() + interaction.headers.text_bytes();
  if (interaction.body) bytes += interaction.body->size();
  if (const std::optional<InteractionResponse>& response = interaction.response) {
    bytes += response->headers.text_bytes();
    if (response->body) bytes += response->body->size();
  }
  return bytes;
}

// A buffer entry. Without an operation path it is routed by its URL when processed; with one it is
// recorded against (method, operation_path) as a batch of one.
struct PendingInteraction {
  Interaction interaction;
  std::optional<std::string> operation_path;
};

}  // namespace lumivore::openapi

// Operation: one operation of the API model, and PathItem: the operations of one path template.
//
// The operation builders fill an operation once while the document loads; afterwards its shape never
// changes and recording only raises its counters (hits, first seen, response counters), appends
// unexpected responses and inserts error texts. A default-constructed Operation is the state of a
// newly inserted one: no parameters, no declared responses, a default response with an empty
// description, no media types and status "XXX", no tags, no operation id, not shadowed, no errors,
// counters 0, not deprecated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "http/method_map.h"
#include "openapi/model/parameter.h"
#include "openapi/model/response.h"

namespace lumivore::openapi {

// A response of an operation by its place: the index of a declared response, or kDefaultResponse.
using ResponsePlace = std::uint32_t;
inline constexpr ResponsePlace kDefaultResponse = UINT32_MAX;

struct Operation {
  // Path-level parameters, the operation's own (replacing those of the same identity in place),
  // implicit path parameters, request-body models.
  std::vector<Parameter> parameters;
  std::vector<Response> responses;  // declared, most fixed status positions first
  Response default_response;        // status "XXX"
  bool has_default = false;         // the document declares "default"
  std::vector<std::string> tags;
  std::optional<std::string> operation_id;
  // The template key of the registered template that takes this operation's requests.
  std::optional<std::string> shadowed_by;
  bool deprecated = false;
  // What recording changes, in cache lines apart from what planning reads (see SchemaModel).
  alignas(64) std::uint64_t hits = 0;
  double first_seen = 0;  // seconds since 1970 of the first recorded interaction
  // An exchange of this operation ran out of its work budget (its user was told once).
  bool ran_out_of_work = false;
  std::vector<UnexpectedResponse> unexpected_responses;  // first-seen order
  std::unordered_set<std::string> errors;                // recorded error texts, each once

  // The response at `place`. REQUIRES: kDefaultResponse or the index of a declared response.
  [[nodiscard]] const Response& response_at(ResponsePlace place) const noexcept {
    return place == kDefaultResponse ? default_response : responses[place];
  }
  [[nodiscard]] Response& response_at(ResponsePlace place) noexcept {
    return place == kDefaultResponse ? default_response : responses[place];
  }
};

// The operations of one path template by method, one per method, in insertion order.
using PathItem = http::MethodMap<Operation>;

}  // namespace lumivore::openapi

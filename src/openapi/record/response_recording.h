// Response recording: the response of one recorded interaction, counted on its operation.
//
// The status picks the response: the first declared StatusPattern (declared responses are kept most
// fixed positions first) whose fixed positions equal the status's hundreds (status / 100, not reduced,
// so 1000 and above match only a wildcard hundreds), tens and units; else the declared default
// response; else the operation's list of UnexpectedResponse (found by status, or appended). A picked
// response counts hits, first_seen (on its first hit) and elapsed_total, then its body:
//
// The body goes to the first media-type model whose essence equals the essence of the response's
// "content-type" (trimmed of Unicode white space, parsed as a media type; parameters such as charset
// ignored; wildcards in declared media types are not expanded). JSON-like media types are read as
// one JSON text under the nesting cap of request bodies (parse_json_body), application/xml and
// text/xml through the XML conversion with the model's hints, anything else is not decoded. A
// decoded body is validated with keyword tracing into the model's keyword map; the model's hits rise
// once whenever a model was matched, decoded or not, and its completed_at is stamped when the check
// completed the map.
// Nothing fails and nothing is reported: what cannot be matched or decoded is simply not counted.
//
// Planning (plan_response) reads the operation's declared responses and models only, const, on any
// thread (recording_plan.h); counting needs the coverage map for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kwtally/count_plan.h"
#include "openapi/model/operation.h"

namespace lumivore::openapi {

// What recording hands over of one response. Views into the interaction, valid for the call.
struct ResponseView {
  std::optional<std::string_view> body;          // absent when the response had none
  std::optional<std::string_view> content_type;  // the "content-type" header's value, if any
  double timestamp = 0;                          // the interaction's, seconds since 1970
  float elapsed = 0;                             // seconds the exchange took
  std::uint16_t status = 0;
};

struct RecordingPlan;  // recording_plan.h

// The place of the declared response, else the default one, that `status` counts on; none: the status
// goes to the unexpected list.
[[nodiscard]] std::optional<ResponsePlace> match_response(const Operation& operation, std::uint16_t status) noexcept;

// Counts a response on `operation`: hits, elapsed_total and first_seen of the response at `response`,
// or, when there is none, the unexpected entry of `status` (found or appended).
void count_response(Operation& operation, std::optional<ResponsePlace> response, std::uint16_t status, float elapsed,
                    double timestamp);

// Plans the response side of `view`: the response to count (or the unexpected status) into `plan`, and
// the body check of the matched response's models into `plan.counts`.
void plan_response(const Operation& operation, const ResponseView& view, RecordingPlan& plan);

// Matches, decodes and plans the validation of the body of `view` against the media-type models of
// the response at `response`.
void plan_response_body(const Operation& operation, ResponsePlace response, const ResponseView& view,
                        kwtally::CountPlan& counts);

// Counts `view` on `operation` at once (see above). REQUIRES: the caller holds the coverage map.
void record_response(Operation& operation, const ResponseView& view);

}  // namespace lumivore::openapi

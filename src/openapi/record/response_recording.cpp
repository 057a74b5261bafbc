#include "openapi/record/response_recording.h"

#include <array>
#include <span>

#include "core/utf8.h"
#include "http/media_type.h"
#include "kwtally/validate_traced.h"
#include "openapi/decode/body_decoding.h"
#include "openapi/record/recording_plan.h"

namespace lumivore::openapi {

namespace {

bool matches(const StatusPattern& pattern, const std::array<unsigned, 3>& parts) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    const StatusPosition& p = pattern.positions[i];
    if (p.fixed && p.digit != parts[i]) return false;
  }
  return true;
}

}  // namespace

Response* match_response(Operation& operation, std::uint16_t status) noexcept {
  if (!operation.responses.empty()) {
    const std::array<unsigned, 3> parts = {status / 100u, status / 10u % 10u, status % 10u};
    for (Response& response : operation.responses) {
      if (matches(response.status, parts)) return &response;
    }
  }
  return operation.has_default ? &operation.default_response : nullptr;
}

void count_response(Operation& operation, Response* response, std::uint16_t status, float elapsed, double timestamp) {
  if (response != nullptr) {
    if (response->hits == 0) response->first_seen = timestamp;
    response->elapsed_total += elapsed;
    ++response->hits;
    return;
  }
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == status) {
      unexpected.elapsed_total += elapsed;
      ++unexpected.hits;
      return;
    }
  }
  operation.unexpected_responses.push_back(UnexpectedResponse{status, timestamp, 1, elapsed});
}

void plan_response(Operation& operation, const ResponseView& view, RecordingPlan& plan) {
  plan.status = view.status;
  plan.elapsed = view.elapsed;
  plan.response = match_response(operation, view.status);
  plan.unexpected = plan.response == nullptr;
  // No body is looked at for an unexpected status.
  if (plan.response != nullptr) plan_response_body(plan.response->content, view, plan.counts);
}

void record_response(Operation& operation, const ResponseView& view) {
  Response* response = match_response(operation, view.status);
  count_response(operation, response, view.status, view.elapsed, view.timestamp);
  if (response == nullptr) return;
  kwtally::CountPlan counts;
  counts.reset_work(view.body ? view.body->size() : 0);
  kwtally::plan_then_apply([&] { plan_response_body(response->content, view, counts); }, [&] { counts.apply(); });
}

void plan_response_body(std::vector<MediaTypeModel>& content, const ResponseView& view, kwtally::CountPlan& counts) {
  if (content.empty() || !view.body || !view.content_type) return;
  const std::optional<http::MediaType> media = http::parse_media_type(trim_unicode_white_space(*view.content_type));
  if (!media) return;
  MediaTypeModel* model = nullptr;
  for (MediaTypeModel& candidate : content) {
    if (candidate.media_type.essence() == media->essence()) {
      model = &candidate;
      break;
    }
  }
  if (model == nullptr) return;

  const std::optional<JsonValue> value = decode_body(*media, *view.body, model->xml_hints, nullptr);
  // One check: validates the value when there is one, stamps completed_at if the map completed, and
  // raises hits whether or not anything decoded.
  const std::span<const JsonValue> candidates =
      value ? std::span<const JsonValue>(&*value, 1) : std::span<const JsonValue>();
  kwtally::plan_check(counts, model->keyword_map, model->binding(), candidates, model->validator, view.timestamp);
}

}  // namespace lumivore::openapi

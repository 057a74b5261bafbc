/*
 * Counts one response on its operation by matching its status to a declared or default response,
 * or else to the unexpected list. The match then plans a keyword check of the body against that
 * response's media-type models. plan_response does this into a RecordingPlan without touching
 * counters, while record_response counts at once through its own CountPlan. Both go through
 * match_response and plan_response_body.
 */
#include "openapi/record/response_recording.h"

#include <optional>
#include <span>
#include <string_view>

#include "core/utf8.h"
#include "http/media_type.h"
#include "kwtally/validate_traced.h"
#include "openapi/decode/body_decoding.h"
#include "openapi/record/operation_maps.h"
#include "openapi/record/recording_plan.h"

namespace lumivore::openapi {

// The first match in list order wins, and the default applies only after none of the declared
// responses matched. For example, responses "200" and "2XX" with status 204 give place 1; status
// 500 gives kDefaultResponse when a default is declared, else nullopt.
std::optional<ResponsePlace> match_response(const Operation& operation, std::uint16_t status) noexcept {
  for (std::size_t i = 0; i < operation.responses.size(); ++i) {
    if (operation.responses[i].status.matches(status)) return static_cast<ResponsePlace>(i);
  }
  if (operation.has_default) return kDefaultResponse;
  return std::nullopt;
}

void count_response(Operation& operation, std::optional<ResponsePlace> place, std::uint16_t status, float elapsed,
                    double timestamp) {
  if (place) {
    Response& response = operation.response_at(*place);
    if (response.hits == 0) response.first_seen = timestamp;
    response.elapsed_total += elapsed;
    ++response.hits;
    return;
  }
  // The unexpected list is searched by exact status; only an entry appended here takes the
  // exchange's time as its first sight.
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == status) {
      unexpected.elapsed_total += elapsed;
      ++unexpected.hits;
      return;
    }
  }
  operation.unexpected_responses.push_back(UnexpectedResponse{status, timestamp, 1, elapsed});
}

void plan_response(const Operation& operation, const ResponseView& view, RecordingPlan& plan) {
  plan.status = view.status;
  plan.elapsed = view.elapsed;
  plan.response = match_response(operation, view.status);
  // A status is unexpected exactly when no declared or default response matched it.
  plan.unexpected = !plan.response;
  // No body is looked at for an unexpected status.
  if (plan.response) plan_response_body(operation, *plan.response, view, plan.counts);
}

void record_response(Operation& operation, const ResponseView& view) {
  const std::optional<ResponsePlace> response = match_response(operation, view.status);
  count_response(operation, response, view.status, view.elapsed, view.timestamp);
  if (!response) return;
  // Here the response gets its own work budget, sized from its body alone.
  kwtally::CountPlan counts;
  counts.reset_work(view.body ? view.body->size() : 0);
  kwtally::plan_then_apply([&] { plan_response_body(operation, *response, view, counts); },
                           [&] { counts.apply(OperationMaps(operation)); });
}

void plan_response_body(const Operation& operation, ResponsePlace response, const ResponseView& view,
                        kwtally::CountPlan& counts) {
  const std::vector<MediaTypeModel>& content = operation.response_at(response).content;
  if (content.empty() || !view.body || !view.content_type) return;
  const std::string_view header = trim_unicode_white_space(*view.content_type);
  // A header that is the parsed text of a declared media type (most are: "application/json") parses
  // to that very value, so the declared one serves instead of a parse per exchange. Only a parse
  // makes a non-empty text.
  const http::MediaType* declared = nullptr;
  // A declared media type's text is never empty, so an empty header skips the lookup and goes to
  // the parse.
  if (!header.empty()) {
    for (const MediaTypeModel& model : content) {
      if (model.media_type.text() == header) {
        declared = &model.media_type;
        break;
      }
    }
  }
  std::optional<http::MediaTypeResult> parsed;
  if (declared == nullptr) {
    parsed.emplace(http::parse_media_type(header));
    // A header that does not parse counts nothing on the body side, not even a model hit.
    if (!parsed->ok()) return;
  }
  const http::MediaType& media = declared != nullptr ? *declared : parsed->value();
  std::size_t position = 0;
  while (position < content.size() && content[position].media_type.essence() != media.essence()) ++position;
  if (position == content.size()) return;
  const MediaTypeModel* model = &content[position];

  // A body that cannot be decoded yields no value; the check then runs with no candidates and
  // still raises the model's hits.
  const std::optional<JsonValue> value = decode_body(media, *view.body, model->xml_hints, nullptr);
  // One check: validates the value when there is one, stamps completed_at if the map completed, and
  // raises hits whether or not anything decoded.
  const std::span<const JsonValue> candidates =
      value ? std::span<const JsonValue>(&*value, 1) : std::span<const JsonValue>();
  // The target pairs the response's place with the model's position in its content, which is how
  // apply finds the map again.
  kwtally::plan_check(counts, response_target(response, position), model->keyword_map, model->binding(), candidates,
                      model->validator, view.timestamp);
}

}  // namespace lumivore::openapi

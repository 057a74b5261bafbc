#include "openapi/record/response_recording.h"

#include <array>
#include <span>

#include "core/utf8.h"
#include "http/media_type.h"
#include "kwtally/validate_traced.h"
#include "openapi/decode/form_bodies.h"
#include "xml/xml_to_json.h"

namespace lumivore::openapi {

namespace {

void count_on(Response& response, const ResponseView& view) {
  if (response.hits == 0) response.first_seen = view.timestamp;
  response.elapsed_total += view.elapsed;
  ++response.hits;
  record_response_body(response.content, view);
}

bool matches(const StatusPattern& pattern, const std::array<unsigned, 3>& parts) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    const StatusPosition& p = pattern.positions[i];
    if (p.fixed && p.digit != parts[i]) return false;
  }
  return true;
}

}  // namespace

void record_response(Operation& operation, const ResponseView& view) {
  if (!operation.responses.empty()) {
    const std::array<unsigned, 3> parts = {view.status / 100u, view.status / 10u % 10u, view.status % 10u};
    for (Response& response : operation.responses) {
      if (matches(response.status, parts)) {
        count_on(response, view);
        return;
      }
    }
  }
  if (operation.has_default) {
    count_on(operation.default_response, view);
    return;
  }
  for (UnexpectedResponse& unexpected : operation.unexpected_responses) {
    if (unexpected.status == view.status) {
      unexpected.elapsed_total += view.elapsed;
      ++unexpected.hits;
      return;
    }
  }
  operation.unexpected_responses.push_back(UnexpectedResponse{view.status, view.timestamp, 1, view.elapsed});
}

void record_response_body(std::vector<MediaTypeModel>& content, const ResponseView& view) {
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

  std::optional<JsonValue> value;
  const http::MediaTypeParts parts = http::media_type_parts(*media);
  if (http::is_json_media_type(parts.type, parts.subtype)) {
    value = parse_json_body(*view.body);
  } else if (parts.subtype == "xml" && (parts.type == "application" || parts.type == "text")) {
    xml::XmlConversion converted = xml::xml_to_json(model->xml_hints, *view.body);
    if (converted.ok()) value = std::move(converted.value);
  }
  // One check: validates the value when there is one, stamps completed_at if the map completed, and
  // raises hits whether or not anything decoded.
  const std::span<const JsonValue> candidates =
      value ? std::span<const JsonValue>(&*value, 1) : std::span<const JsonValue>();
  kwtally::count_check(model->keyword_map, model->schema, candidates, model->validator, view.timestamp);
}

}  // namespace lumivore::openapi

// Recording by URL (record_interaction) and the outside testing tool's batches (record_for_operation,
// record_verdanto_interactions).
//
// Both reuse the coverage state's query and path buffers, so a recording allocates only for what
// its checks decode. A batch snapshots keyword counters before every check so that each reported
// change belongs to one interaction; the buffer's own batch entries skip the snapshots, since their
// answer is discarded.
#include <string>
#include <unordered_map>

#include "openapi/model/decoding_hints.h"
#include "openapi/record/api_coverage.h"
#include "openapi/record/operation_maps.h"
#include "openapi/record/response_recording.h"
#include "openapi/routing/request_path.h"
#include "openapi/routing/template_route.h"
#include "openapi/model/status_pattern.h"

namespace lumivore::openapi {

namespace {

// The bytes of an exchange's bodies, which its work budget grows with (jsonschema/work_budget.h).
std::size_t body_bytes(const Interaction& interaction) {
  // Both bodies draw on one budget, so absent bodies add zero; e.g. a 300-byte request with a
  // 1200-byte response gives 1500.
  std::size_t bytes = interaction.body ? interaction.body->size() : 0;
  if (interaction.response && interaction.response->body) bytes += interaction.response->body->size();
  return bytes;
}

// What response recording reads of the interaction's response, with the "content-type" header looked
// up case-insensitively. REQUIRES: interaction.response.
ResponseView response_view(const Interaction& interaction) {
  const InteractionResponse& response = *interaction.response;
  ResponseView view;
  // The body stays absent when the response had none, so response recording can tell a missing
  // body from an empty one.
  if (response.body) view.body = std::string_view(*response.body);
  view.content_type = response.headers.get("content-type");
  view.timestamp = interaction.timestamp;
  view.elapsed = response.elapsed;
  view.status = response.status_code;
  return view;
}

}  // namespace

// Returns at the first qualifying parameter; Swagger 2.0 parameters have no OpenApi3Parameter form
// and never qualify.
bool has_deep_object_query(const Operation& operation) noexcept {
  for (const Parameter& parameter : operation.parameters) {
    const auto* p = std::get_if<OpenApi3Parameter>(&parameter.form);
    if (p != nullptr && p->location == ParameterLocation::query && p->style == StyleCode::deep_object) {
      return true;
    }
  }
  return false;
}

void ApiCoverage::plan_interaction(const Interaction& interaction, RecordingPlan& plan) const {
  // Clearing first drops the operation, response and counts of the plan's last exchange, so none
  // of them leaks into this one, while small storage is kept for reuse.
  plan.clear();
  // Every validation of the exchange shares one work budget.
  plan.counts.reset_work(body_bytes(interaction));
  PathCaptures captures;
  std::string_view path;
  // On no route the plan keeps no operation, so apply returns nullopt and counts nothing, not even
  // a hit.
  const std::string* key = spec_.routes.match_url(interaction.url, captures, plan.path_buffer, &path);
  if (key == nullptr) return;
  // The remap is set when the captures carry another template's parameter names; it is passed to
  // every check.
  const RoutedOperation routed = spec_.route_request(*key, interaction.method, path, captures);
  if (routed.operation == nullptr) return;
  const Operation& operation = *routed.operation;

  // The plan keeps the operation's place, never a pointer, so apply can find it again in the model
  // it is given.
  plan.operation = routed.place;
  plan.timestamp = interaction.timestamp;
  // The reused query scratch is emptied first so that the last exchange's pairs do not stay in it.
  plan.query.clear();
  parse_query_parameters(plan.query, interaction, has_deep_object_query(operation));
  // The body is read once here so that one body counts on one OpenAPI 3 model however many
  // parameters could take it.
  const RequestBody body = select_request_body(operation.parameters, interaction);
  // The index i is the position the check aims its counts at, so the loop must walk the list in
  // order.
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    check_parameter(&captures, interaction, plan.query, operation.parameters[i], i, interaction.timestamp, routed.remap,
                    body, plan.counts);
  }
  // plan_response fills status, elapsed and the matched response or unexpected flag, and plans the
  // body check into plan.counts.
  if (interaction.response) plan_response(operation, response_view(interaction), plan);
}

// Uses its own buffer rather than plan_'s, so it changes nothing; true when any declared response
// or the default response has a media-type model.
bool ApiCoverage::routes_to_response_model(const Interaction& interaction) const {
  PathCaptures captures;
  std::string buffer;
  std::string_view path;
  const std::string* key = spec_.routes.match_url(interaction.url, captures, buffer, &path);
  if (key == nullptr) return false;
  const Operation* operation = spec_.route_request(*key, interaction.method, path, captures).operation;
  if (operation == nullptr) return false;
  if (!operation->default_response.content.empty()) return true;
  for (const Response& response : operation->responses) {
    if (!response.content.empty()) return true;
  }
  return false;
}

std::optional<std::string> ApiCoverage::record_interaction(const Interaction& interaction) {
  std::optional<std::string> notice;
  // Planning into the member plan_ is the first step and applying it is the second; clearing
  // afterwards gives back storage one large exchange grew.
  kwtally::plan_then_apply([&] { plan_interaction(interaction, plan_); },
                           [&] {
                             notice = plan_.apply(spec_);
                             plan_.clear();
                           });
  return notice;
}

std::vector<CoverageChange> ApiCoverage::record_for_operation(http::Method method, std::string_view operation_path,
                                                              std::span<const Interaction> interactions) {
  std::vector<CoverageChange> answer;
  record_batch(method, operation_path, interactions, &answer);
  return answer;
}

// The interactions are taken by value so that, after the batch has read them, they can be moved
// into pending_ along with a copy of the operation path.
std::vector<CoverageChange> ApiCoverage::record_verdanto_interactions(http::Method method,
                                                                      std::string_view operation_path,
                                                                      std::vector<Interaction> interactions) {
  // Pending interactions are processed before this batch counts.
  process_pending_interactions();
  std::vector<CoverageChange> answer;
  record_batch(method, operation_path, interactions, &answer);
  if (pending_) {
    pending_->reserve(pending_->size() + interactions.size());
    for (Interaction& interaction : interactions) {
      pending_->push_back(PendingInteraction{std::move(interaction), std::string(operation_path)});
    }
    // processed_ moves to the end of the list, past the entries just appended, which record_batch
    // has already counted.
    processed_ = pending_->size();
  }
  return answer;
}

// The batch's checks count at once, one after the other: a check's changes are collected right after it.
void ApiCoverage::check_now(Operation& operation, std::size_t position, const PathCaptures* path_parameters,
                            const Interaction& interaction, double timestamp, const ParameterRemap* remap,
                            const RequestBody& request_body) {
  kwtally::CountPlan& counts = plan_.counts;
  // Clearing first leaves only this one check's ops in the plan. Applying them at once, right
  // away, lets the snapshot taken before and the collection made after see exactly this check's
  // change.
  counts.clear();
  kwtally::plan_then_apply(
      [&] {
        check_parameter(path_parameters, interaction, plan_.query, operation.parameters[position], position, timestamp,
                        remap, request_body, counts);
      },
      [&] {
        counts.apply(OperationMaps(operation));
        counts.clear();
      });
}

void ApiCoverage::record_batch(http::Method method, std::string_view operation_path,
                               std::span<const Interaction> interactions, std::vector<CoverageChange>* answer) {
  // The operation is found by its path text, not by routing each URL; an unknown path or method
  // records nothing and leaves the answer empty.
  PathItem* item = spec_.find_item(operation_path);
  if (item == nullptr) return;
  Operation* operation = item->get(method);
  if (operation == nullptr) return;
  const RouteTable& routes = spec_.routes;
  const TemplateRoute route(routes, operation_path);

  const bool deep_object = has_deep_object_query(*operation);
  // slots_ gets one slot per keyword of every map, laid out as the walks below use them:
  // parameters in list order, then declared responses, then the default. For example, parameter
  // maps of 4 and 6 keywords and one response model of 5 give 15 slots, at 0-3, 4-9 and 10-14.
  if (answer != nullptr) {
    std::size_t total = 0;
    for (const Parameter& parameter : operation->parameters) total += parameter.model().keyword_map.size();
    for (const Response& response : operation->responses) {
      for (const MediaTypeModel& model : response.content) total += model.keyword_map.size();
    }
    if (operation->has_default) {
      for (const MediaTypeModel& model : operation->default_response.content) total += model.keyword_map.size();
    }
    slots_.assign(total, CounterSlot{});
  }

  for (const Interaction& interaction : interactions) {
    // The request's checks share one work budget; the response body has its own (record_response).
    plan_.counts.reset_work(interaction.body ? interaction.body->size() : 0);
    const double timestamp = interaction.timestamp;
    // The hit is counted at once for every interaction of the batch, before any check and whether
    // or not its path captures.
    count_operation_hit(*operation, timestamp);
    plan_.query.clear();
    parse_query_parameters(plan_.query, interaction, deep_object);

    const std::string_view path = routing_path(interaction.url, !routes.aliases.empty(), plan_.path_buffer);
    PathCaptures captures;
    const TemplateRoute::Capture capture = route.capture(path, captures);
    // Without a capture the checks get no path values, so path parameters go uncounted for that
    // interaction.
    const PathCaptures* path_parameters = capture.found ? &captures : nullptr;

    // The slots are reused for each interaction, so the walk starts again at zero.
    std::size_t slot = 0;
    const RequestBody body = select_request_body(operation->parameters, interaction);
    for (std::size_t position = 0; position < operation->parameters.size(); ++position) {
      const Parameter& parameter = operation->parameters[position];
      const kwtally::KeywordMap& map = parameter.model().keyword_map;
      // Without an answer the span is empty and no snapshot or collection is made.
      const std::span<CounterSlot> slots =
          answer != nullptr ? std::span<CounterSlot>(slots_.data() + slot, map.size()) : std::span<CounterSlot>();
      if (answer != nullptr) snapshot_counters(map, slots);
      check_now(*operation, position, path_parameters, interaction, timestamp, capture.remap, body);
      if (answer != nullptr) {
        collect_coverage_changes(map, slots, "schema", method, operation_path,
                                 parameter_location_text(parameter.location()), parameter.name(), *answer);
        // Advancing by the map's size keeps the offset in step with the layout sized above.
        slot += map.size();
      }
    }

    if (!interaction.response) continue;
    // With no answer wanted, the response is counted straight away without snapshots.
    if (answer == nullptr) {
      record_response(*operation, response_view(interaction));
      continue;
    }
    // Response side: every media-type model's map, declared responses first, then the default.
    const std::size_t response_start = slot;
    // Both walks visit the models in the same order, so slot offsets line up; a model's location
    // text is its status pattern or "default".
    auto for_each_model = [&](auto&& visit) {
      for (Response& response : operation->responses) {
        for (MediaTypeModel& model : response.content) visit(model, status_pattern_text(response.status));
      }
      if (operation->has_default) {
        for (MediaTypeModel& model : operation->default_response.content) visit(model, std::string_view("default"));
      }
    };
    // Every response model is snapshotted because the single record_response below decides which
    // of them it touches.
    for_each_model([&](MediaTypeModel& model, std::string_view) {
      snapshot_counters(model.keyword_map, std::span<CounterSlot>(slots_.data() + slot, model.keyword_map.size()));
      slot += model.keyword_map.size();
    });
    record_response(*operation, response_view(interaction));
    slot = response_start;
    for_each_model([&](MediaTypeModel& model, std::string_view location) {
      const std::size_t size = model.keyword_map.size();
      // Each change is reported under "response", the response's status text and the model's
      // media-type essence.
      collect_coverage_changes(model.keyword_map, std::span<const CounterSlot>(slots_.data() + slot, size), "response",
                               method, operation_path, location, model.media_type.essence(), *answer);
      slot += size;
    });
  }
}

}  // namespace lumivore::openapi

// ApiCoverage: the state behind one coverage map while traffic is recorded.
//
// It owns the loaded ApiSpec with every counter that recording raises, and, when the map buffers
// (pytest-xdist workers), what the worker hands over to its controller: the options the map was
// built from and the operation errors recorded meanwhile. Buffering is decided once, at
// construction.
//
// Threads. No locks of its own: the binding layer holds the map exclusively for every call that
// changes it. The one exception is plan_interaction, which changes nothing (it is const, as everything
// below it; recording_plan.h): any number of threads may plan at once, also while another thread
// holds the map for any other call.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "http/method.h"
#include "openapi/model/api_spec.h"
#include "openapi/model/coverage_change.h"
#include "openapi/model/interaction.h"
#include "openapi/decode/query_parameters.h"
#include "openapi/record/parameter_checks.h"
#include "openapi/record/recording_plan.h"
#include "openapi/routing/path_captures.h"

namespace lumivore::openapi {

// What a coverage map was built from; kept only while buffering, so a controller can rebuild an
// equivalent map.
struct BuildOptions {
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  std::optional<JsonValue> schema;
};

// An operation error kept for the hand-over: the path exactly as the caller gave it (without the
// base path).
struct BufferedError {
  std::string path;
  std::string message;
  http::Method method;
};

class ApiCoverage {
 public:
  // Moves `spec` in. With buffering the options are kept; without, they are released.
  ApiCoverage(ApiSpec spec, bool buffering, BuildOptions options);

  ApiCoverage(ApiCoverage&&) = default;
  ApiCoverage& operator=(ApiCoverage&&) = default;

  bool buffering() const noexcept { return pending_.has_value(); }
  ApiSpec& spec() noexcept { return spec_; }
  const ApiSpec& spec() const noexcept { return spec_; }
  // The kept options: all absent when not buffering.
  const BuildOptions& options() const noexcept { return options_; }

  // Buffering off: records `interaction` now. Buffering on: appends it to the buffer, unrecorded.
  void record_or_buffer_interaction(Interaction interaction);

  // Records every buffered entry not yet recorded, in buffer order (nothing when not buffering).
  // Entries stay in the buffer until the hand-over, and the map they are handed to tells what running
  // out of work there is to tell.
  void process_pending_interactions();

  // The first step of record_interaction: routes, decodes and validates `interaction` and writes what
  // it counts into `plan` (cleared first), changing nothing here. Safe on any thread at any time while
  // the map lives (see Threads). Internal stops propagate; `plan` then holds what was planned before
  // the stop, which recording at once would have counted: apply it, then let the stop go on.
  void plan_interaction(const Interaction& interaction, RecordingPlan& plan) const;

  // Whether recording `interaction` (the request side is enough) could count a response body: its URL
  // and method route to an operation with a response body model (a media type of a declared or the
  // default response). A client's recorder keeps a streamed body only then. Safe on any thread while
  // the map lives, as planning is.
  [[nodiscard]] bool routes_to_response_model(const Interaction& interaction) const;

  // Records one interaction at once (plan_interaction, then the plan applied). The request path (the URL's path, or
  // with its fragment joined when the document has "#" templates; one trailing "/" dropped) is matched whole against
  // the route table, whose templates carry the base path, then against the refused templates in registration order; the
  // template and the method give the operation. No operation: nothing is counted at all. Otherwise the operation's hits
  // rise (the first fixes first_seen), every entry of its parameter list is checked in order against the request, and
  // the response, when there is one, is counted (response_recording.h). Returns what RecordingPlan::apply
  // has to tell the user.
  std::optional<std::string> record_interaction(const Interaction& interaction);

  // Records `interactions` against the operation (method, operation_path), the path exactly as the
  // path table holds it (base path included), without asking the route table which operation each
  // URL belongs to: every interaction counts a hit, whatever its URL. Path parameters come from the
  // route table when it matches this template (or its conflict partner, whose parameter names are
  // then mapped), else from this template's segments, as far as they match. Returns, interaction
  // after interaction, every keyword counter the interaction raised (parameters in list order, then
  // the response side). An unknown operation records nothing and gives an empty list.
  std::vector<CoverageChange> record_for_operation(http::Method method, std::string_view operation_path,
                                                   std::span<const Interaction> interactions);

  // The outside testing tool's batch: processes the buffer first, then records the batch with
  // record_for_operation and returns its changes. While buffering, the interactions are then moved
  // into the buffer with their operation path, counted as processed (also when the operation was
  // not found), so that the hand-over carries them.
  std::vector<CoverageChange> record_verdanto_interactions(http::Method method, std::string_view operation_path,
                                                           std::vector<Interaction> interactions);

  // The hand-over: the whole buffer (every entry, recorded or not), leaving it empty with buffering
  // still on and nothing processed. Empty when not buffering.
  std::vector<PendingInteraction> take_pending() noexcept;
  // The buffer; nullptr when not buffering.
  const std::vector<PendingInteraction>* pending() const noexcept { return pending_ ? &*pending_ : nullptr; }
  std::size_t processed() const noexcept { return processed_; }

  // Records `message` against the operation (method, base path + path). While buffering the error is
  // first kept for the hand-over, whether or not the operation exists. An unknown operation drops
  // the message silently; a repeated message is kept once by the operation.
  void record_error(http::Method method, std::string_view path, std::string_view message);

  // Hands the kept errors over, leaving the list empty.
  std::vector<BufferedError> take_errors() noexcept { return std::exchange(errors_, {}); }
  const std::vector<BufferedError>& errors() const noexcept { return errors_; }

 private:
  // record_for_operation; with `answer` null no snapshot is taken and no change collected.
  void record_batch(http::Method method, std::string_view operation_path, std::span<const Interaction> interactions,
                    std::vector<CoverageChange>* answer);

  // check_parameter of the parameter at `position` with its counts applied at once.
  void check_now(Operation& operation, std::size_t position, const PathCaptures* path_parameters,
                 const Interaction& interaction, double timestamp, const ParameterRemap* remap,
                 const RequestBody& request_body);

  ApiSpec spec_;
  std::vector<BufferedError> errors_;
  std::optional<std::vector<PendingInteraction>> pending_;  // present exactly when buffering
  std::size_t processed_ = 0;                               // buffer entries already recorded
  BuildOptions options_;
  // Reused by the recordings made while the map is held, so that the hot path does not allocate once
  // they have grown.
  RecordingPlan plan_;
  std::vector<CounterSlot> slots_;
};

}  // namespace lumivore::openapi

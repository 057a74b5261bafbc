/*
 * Holds the spec and, only when buffering, a buffer of interactions, a count of those already
 * recorded, and the errors to hand over.
 */
#include "openapi/record/api_coverage.h"

#include <utility>

#include "core/internal_stop.h"

namespace lumivore::openapi {

ApiCoverage::ApiCoverage(ApiSpec spec, bool buffering, BuildOptions options) : spec_(std::move(spec)) {
  if (buffering) {
    options_ = std::move(options);
    pending_.emplace();
  }
}

void ApiCoverage::record_or_buffer_interaction(Interaction interaction) {
  if (!pending_) {
    (void)record_interaction(interaction);
    return;
  }
  pending_->push_back(PendingInteraction{std::move(interaction), std::nullopt});
}

void ApiCoverage::process_pending_interactions() {
  if (!pending_) return;
  // The end is fixed at the start: entries appended while this loop records wait for the next
  // call.
  const std::size_t end = pending_->size();
  if (processed_ > end) internal_stop("Processed count beyond the buffer");
  while (processed_ < end) {
    // Advanced before recording: an entry whose recording stops is not recorded a second time.
    const PendingInteraction& entry = (*pending_)[processed_++];
    if (!entry.operation_path) {
      (void)record_interaction(entry.interaction);
    } else {
      // Entries carrying an operation path are recorded against that operation directly, with no
      // change list collected.
      record_batch(entry.interaction.method, *entry.operation_path, std::span(&entry.interaction, 1), nullptr);
    }
  }
}

std::vector<PendingInteraction> ApiCoverage::take_pending() noexcept {
  if (!pending_) return {};
  processed_ = 0;
  // The buffer is left empty but present, so buffering stays on.
  return std::exchange(*pending_, {});
}

void ApiCoverage::record_error(http::Method method, std::string_view path, std::string_view message) {
  if (pending_) errors_.push_back(BufferedError{std::string(path), std::string(message), method});
  std::string key;
  // The lookup key is the base path joined to the path, while the buffered error keeps the path
  // alone.
  if (const auto& base = spec_.base_path()) key = *base;
  key.append(path);
  PathItem* item = spec_.find_item(key);
  if (item == nullptr) return;
  if (Operation* operation = item->get(method)) operation->errors.emplace(message);
}

}  // namespace lumivore::openapi

// DeferredExchange: an exchange that a hook has taken hold of but not yet read into an Interaction.
//
// Reading a client library's objects into an Interaction right after the client's call runs cold: the
// call has pushed the reader's code and data out of the caches. A hook whose library hands it values
// that cannot change afterwards (texts, byte strings, tuples of them) keeps those values instead and
// leaves the exchange (left_exchanges.h); it is read when its batch is recorded, one after another with
// the others, warm. What it records is what the hook held, so it is what the call sent and received.
// It is released on the thread that reads it (or refuses to leave it), or with the list that holds it.
#pragma once

#include <cstddef>
#include <optional>

#include "openapi/model/interaction.h"

namespace lumivore::openapi {

class DeferredExchange {
 public:
  virtual ~DeferredExchange() = default;
  DeferredExchange() = default;
  DeferredExchange(const DeferredExchange&) = delete;
  DeferredExchange& operator=(const DeferredExchange&) = delete;

  // About the bytes its Interaction will hold (URL, headers and bodies): the bound on what may wait.
  [[nodiscard]] virtual std::size_t text_bytes() const noexcept = 0;
  // The exchange, or nullopt when there is nothing to record (a URL that a hook leaves out). Runs on
  // the thread that records the batch.
  [[nodiscard]] virtual std::optional<Interaction> read() = 0;
};

}  // namespace lumivore::openapi

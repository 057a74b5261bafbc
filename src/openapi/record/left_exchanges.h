// LeftExchanges: exchanges that tracked clients' hooks left to be recorded together, a batch at a time.
//
// A hook that records its exchange at once runs the recorder cold: the client's own call has pushed
// the recorder's code and data out of the caches, and the recorder then pushes out the client's, so
// the client's next call runs slower too. Recording a run of exchanges one after another keeps the
// recorder warm and disturbs the client once per batch instead of at every call. So a hook leaves its
// finished exchange here and returns, and when kBatch exchanges wait, the hook that left the last one
// takes them all and records them in the order they were left. A hook whose exchange is made of values
// that cannot change may leave it unread (deferred_exchange.h): it is read when taken, in its place in
// line.
//
// What keeps every count exact (the caller's part): a call that reads the counters first takes what
// is left and records it, then waits until the exchanges other threads took are recorded (in flight),
// so any call made after a hook returned, on any thread, finds its exchange counted. A recording that
// is not left records what is left first, so a thread's exchanges are counted in the order it made
// them (first-seen times follow that order), unless another thread is recording them at that moment
// or a take gave up (its rest is left again, after newer ones). While a reading call waits, hooks
// record at once instead of leaving: threads that keep leaving cannot hold a reader up.
//
// Bounds: an exchange that holds more than kMaxExchangeBytes (URL, headers and bodies) is recorded at
// once (its own work outweighs what the batch saves), so what waits holds at most about kBatch of
// those per map (and one more per thread that leaves one meanwhile), and the spent nodes a thread
// keeps for its next leaves at most kBatch more.
//
// Threads: every member from any thread; lock-free, so a fork's child finds no lock held. Exchanges
// in flight on a thread that the fork lost are not waited for in the child (they are lost there).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "openapi/model/interaction.h"
#include "openapi/record/deferred_exchange.h"

namespace lumivore::openapi {

class LeftExchanges {
  struct Node;

 public:
  static constexpr int kBatch = 64;
  static constexpr std::size_t kMaxExchangeBytes = std::size_t{16} << 10;

  LeftExchanges() = default;
  ~LeftExchanges();
  LeftExchanges(const LeftExchanges&) = delete;
  LeftExchanges& operator=(const LeftExchanges&) = delete;

  enum class Leave : std::uint8_t {
    left,         // it waits with the others
    batch_waits,  // it waits, and a batch with it: the caller takes and records them (take)
    refused,      // it may not wait (large, or a reading call waits): the caller records it now
  };
  // Leaves `interaction` here unless it is refused, when it stays untouched. A left one takes in its
  // place the storage of an exchange this thread recorded before, if any, for the caller to free: so
  // each call frees about what it allocated, as when every exchange was recorded at once, rather than
  // a batch's worth of blocks going back at once, past what the C library's per-thread cache keeps.
  [[nodiscard]] Leave leave(Interaction& interaction);
  // Leaves an exchange to be read when it is taken (deferred_exchange.h), on the same terms; a refused
  // one stays with the caller.
  [[nodiscard]] Leave leave(std::unique_ptr<DeferredExchange>& exchange);

  // The exchanges taken to be recorded, oldest first. They count as in flight until it is destroyed;
  // those not reached by then (the caller gave up: an exception) are left again for the next taker.
  class Taken {
   public:
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken();
    // The next exchange to record (the one before it is done with: kept for this thread's next
    // leaves), or nullptr after the last. A deferred exchange is read here, and passed over when it
    // has nothing to record; an exception of its reading (no memory) goes to the caller, whichever
    // call took the batch, and leaves the rest for the next taker.
    Interaction* next();

   private:
    friend class LeftExchanges;
    Taken(LeftExchanges& owner, Node* oldest, std::uint32_t generation) noexcept;

    LeftExchanges* owner_;
    Node* current_ = nullptr;
    Node* rest_;  // oldest first
    const LeftExchanges* outer_draining_;
    std::uint32_t generation_;  // the fork generation it was counted in
  };
  // Takes every exchange left now (possibly none).
  [[nodiscard]] Taken take();

  // Whether exchanges wait here.
  [[nodiscard]] bool any() const noexcept { return left_.load(std::memory_order_seq_cst) != nullptr; }
  // Whether exchanges that other threads took are being recorded (the calling thread's own aside).
  [[nodiscard]] bool in_flight_elsewhere() const noexcept;

  // Held by a reading call while it takes and waits: hooks record at once meanwhile.
  class Reading {
   public:
    explicit Reading(LeftExchanges& owner) noexcept;
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    LeftExchanges& owner_;
  };

 private:
  struct Node {
    // None only in a node that held a deferred exchange before it was read (or gave nothing).
    std::optional<Interaction> interaction;
    std::unique_ptr<DeferredExchange> deferred;  // while left, when the interaction is still to be read
    Node* next = nullptr;                        // while left: the one left before it; once taken: the one after it
  };
  // The node a leave puts in the list: a spent one of this thread's, else a new one (nullptr when
  // there is no memory for it).
  static Node* node_for_leave() noexcept;
  // What a leave does once the exchange is in `node`.
  Leave push_left(Node* node) noexcept;

  void push_chain(Node* newest, Node* oldest_of_chain) noexcept;
  // Nodes whose exchanges this thread recorded, kept (up to kBatch) for its next leaves when it
  // leaves exchanges itself.
  static std::vector<Node*>& spent_nodes() noexcept;
  static Node* take_spent() noexcept;
  static void keep_spent(Node* node) noexcept;
  void end_flight(std::uint32_t generation) noexcept;

  // Left exchanges, the latest first; taken whole.
  alignas(64) std::atomic<Node*> left_{nullptr};
  // How many were left since the last take: when a leave makes it kBatch, a batch waits.
  std::atomic<int> count_{0};
  // Takes not yet done with, in the high half the fork generation they were counted in (a count
  // from before a fork is void in the child).
  alignas(64) std::atomic<std::uint64_t> in_flight_{0};
  std::atomic<int> readers_{0};
};

}  // namespace lumivore::openapi

#include "openapi/record/left_exchanges.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "openapi/record/reversed_chain.h"

namespace lumivore::openapi {
namespace {

// Bumped in the child of every fork: takes counted before it belong to threads the child lacks.
std::atomic<std::uint32_t> fork_generation{0};

std::uint32_t current_generation() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });
  });
  return fork_generation.load(std::memory_order_relaxed);
}

constexpr std::uint64_t with_generation(std::uint32_t generation, std::uint32_t count) {
  return std::uint64_t{generation} << 32 | count;
}

// The map whose taken exchanges this thread is recording, if any.
thread_local const LeftExchanges* draining = nullptr;
// Whether this thread has left an exchange: only such a thread keeps spent nodes for its next leaves
// (a thread that only reads would keep them, unused, until it ends).
thread_local bool leaves_exchanges = false;

}  // namespace

LeftExchanges::~LeftExchanges() {
  for (Node* node = left_.load(std::memory_order_relaxed); node != nullptr;) delete std::exchange(node, node->next);
}

LeftExchanges::Node* LeftExchanges::node_for_leave() noexcept {
  leaves_exchanges = true;
  if (Node* node = take_spent()) return node;
  return new (std::nothrow) Node{};
}

LeftExchanges::Leave LeftExchanges::push_left(Node* node) noexcept {
  push_chain(node, node);
  return count_.fetch_add(1, std::memory_order_relaxed) + 1 >= kBatch ? Leave::batch_waits : Leave::left;
}

LeftExchanges::Leave LeftExchanges::leave(Interaction& interaction) {
  if (exchange_bytes(interaction) > kMaxExchangeBytes || readers_.load(std::memory_order_seq_cst) != 0) {
    return Leave::refused;
  }
  Node* node = node_for_leave();
  if (node == nullptr) return Leave::refused;  // nothing moved: the allocation comes first
  // A spent node's exchange goes back to the caller to free.
  if (node->interaction) {
    std::swap(*node->interaction, interaction);
  } else {
    node->interaction.emplace(std::move(interaction));
  }
  return push_left(node);
}

LeftExchanges::Leave LeftExchanges::leave(std::unique_ptr<DeferredExchange>& exchange) {
  if (exchange->text_bytes() > kMaxExchangeBytes || readers_.load(std::memory_order_seq_cst) != 0) {
    return Leave::refused;
  }
  Node* node = node_for_leave();
  if (node == nullptr) return Leave::refused;
  // A spent node keeps its exchange until its reading is assigned over it (next()): the reading's
  // blocks then come as the old ones go, one exchange at a time, and the hook frees nothing cold.
  node->deferred = std::move(exchange);
  return push_left(node);
}

std::vector<LeftExchanges::Node*>& LeftExchanges::spent_nodes() noexcept {
  struct Kept {
    std::vector<Node*> nodes;
    ~Kept() {
      for (Node* node : nodes) delete node;
    }
  };
  thread_local Kept kept;
  return kept.nodes;
}

LeftExchanges::Node* LeftExchanges::take_spent() noexcept {
  std::vector<Node*>& nodes = spent_nodes();
  if (nodes.empty()) return nullptr;
  Node* node = nodes.back();
  nodes.pop_back();
  return node;
}

void LeftExchanges::keep_spent(Node* node) noexcept {
  if (node == nullptr) return;
  std::vector<Node*>& nodes = spent_nodes();
  if (leaves_exchanges && nodes.size() < static_cast<std::size_t>(kBatch)) {
    try {
      nodes.reserve(kBatch);
      nodes.push_back(node);
      return;
    } catch (const std::bad_alloc&) {}
  }
  delete node;
}

void LeftExchanges::push_chain(Node* newest, Node* oldest_of_chain) noexcept {
  oldest_of_chain->next = left_.load(std::memory_order_relaxed);
  // Sequentially consistent with take and any(): a reader that finds nothing left sees the take in
  // flight that took it.
  while (!left_.compare_exchange_weak(oldest_of_chain->next, newest, std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {}
}

LeftExchanges::Taken LeftExchanges::take() {
  const std::uint32_t generation = current_generation();
  std::uint64_t flight = in_flight_.load(std::memory_order_relaxed);
  std::uint64_t counted = 0;
  do {
    counted = flight >> 32 == generation ? flight + 1 : with_generation(generation, 1);
  } while (!in_flight_.compare_exchange_weak(flight, counted, std::memory_order_seq_cst, std::memory_order_relaxed));
  Node* latest = left_.exchange(nullptr, std::memory_order_seq_cst);
  count_.store(0, std::memory_order_relaxed);
  return Taken(*this, reversed_chain(latest), generation);
}

void LeftExchanges::end_flight(std::uint32_t generation) noexcept {
  std::uint64_t flight = in_flight_.load(std::memory_order_relaxed);
  // A take counted before a fork that ends in the child (the forking thread's own) counts nowhere
  // there: the count it was in is void, and a later one is not its to lower.
  while (flight >> 32 == generation && (flight & 0xffffffffu) != 0 &&
         !in_flight_.compare_exchange_weak(flight, flight - 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {}
}

bool LeftExchanges::in_flight_elsewhere() const noexcept {
  const std::uint64_t flight = in_flight_.load(std::memory_order_seq_cst);
  if (flight >> 32 != current_generation()) return false;
  return (flight & 0xffffffffu) > (draining == this ? 1u : 0u);
}

LeftExchanges::Taken::Taken(LeftExchanges& owner, Node* oldest, std::uint32_t generation) noexcept
    : owner_(&owner), rest_(oldest), outer_draining_(draining), generation_(generation) {
  draining = owner_;
}

LeftExchanges::Taken::~Taken() {
  keep_spent(current_);
  if (rest_ != nullptr) {
    // Left again, newest first as the stack keeps them.
    Node* oldest = rest_;
    owner_->push_chain(reversed_chain(std::exchange(rest_, nullptr)), oldest);
  }
  draining = outer_draining_;
  owner_->end_flight(generation_);
}

Interaction* LeftExchanges::Taken::next() {
  for (;;) {
    keep_spent(current_);
    current_ = rest_;
    if (current_ == nullptr) return nullptr;
    rest_ = current_->next;
    if (!current_->deferred) return &*current_->interaction;
    // Released here whatever the reading does: a spent node holds no deferred exchange.
    const std::unique_ptr<DeferredExchange> deferred = std::move(current_->deferred);
    if (std::optional<Interaction> read = deferred->read()) {
      current_->interaction = std::move(read);  // assigned over a spent node's exchange, if any
      return &*current_->interaction;
    }
  }
}

LeftExchanges::Reading::Reading(LeftExchanges& owner) noexcept : owner_(owner) {
  owner_.readers_.fetch_add(1, std::memory_order_seq_cst);
}

LeftExchanges::Reading::~Reading() { owner_.readers_.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace lumivore::openapi

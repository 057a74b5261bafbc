// The network time of one document load, shared by all of its requests, and the caller's way to
// stop them.
//
// A load fetches its document (from_url) and any remote references its schemas name. Each request
// has its own limit (HttpGetSettings::time_limit); all of them together draw on one budget, so a
// document naming many silent hosts, or one host many times, costs the budget once rather than a
// limit per request. Only time inside requests is spent: the load's own work between them is not.
//
// Interruption: a waiting request asks `interrupted` at least every kInterruptPoll. The first true
// answer stops that request and, latched, every later request of the budget before it touches the
// network, so the rest of the load runs without waiting on anyone.
//
// Not synchronised: one budget serves one load, on the thread that runs it; `interrupted` is called
// on that thread.
#pragma once

#include <chrono>
#include <functional>

namespace lumivore::http {

class NetworkBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMaxLoadNetworkTime{30};
  static constexpr std::chrono::milliseconds kInterruptPoll{100};

  explicit NetworkBudget(Clock::duration total = kMaxLoadNetworkTime, std::function<bool()> interrupted = {})
      : remaining_(total), check_(std::move(interrupted)) {}
  NetworkBudget(const NetworkBudget&) = delete;
  NetworkBudget& operator=(const NetworkBudget&) = delete;

  // Time left for requests; zero or less once spent.
  Clock::duration remaining() const noexcept { return remaining_; }
  void spend(Clock::duration spent) noexcept { remaining_ -= spent; }

  // Asks the caller's check, unless an earlier answer already was true.
  bool poll_interrupt() {
    if (!interrupted_ && check_) interrupted_ = check_();
    return interrupted_;
  }
  bool interrupted() const noexcept { return interrupted_; }

 private:
  Clock::duration remaining_;
  std::function<bool()> check_;
  bool interrupted_ = false;
};

}  // namespace lumivore::http

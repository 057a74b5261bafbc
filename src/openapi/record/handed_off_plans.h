// HandedOffPlans: recording plans that threads left for one of them to apply, a batch at a time.
//
// Threads that share a map plan their exchanges side by side; applying a plan raises counters that
// every exchange of an operation shares, and when each thread applies its own plans those counters'
// cache lines move from processor to processor at every exchange, one miss per entry. So a thread
// leaves its finished plan here and returns, and whenever kBatch plans wait, the thread that left the
// last one takes the map exclusively (without waiting: when another thread holds it, that thread or
// the next one applies them) and applies them all, in the order they were left, with the map's lines
// staying in its cache from one plan to the next.
//
// What keeps every count exact (the caller's part): every exclusive borrow that reads or changes the
// counters applies the plans left first (apply_all), and a reading call that finds plans left takes
// the map exclusively to apply them first. So any call made after a recording returned, on any thread,
// finds that recording counted, and a reading call copies one moment of the map.
//
// At most kMaxPlans plans wait at once, each of at most kMaxLeftPlanBytes: a thread that finds no room
// waits for the map and applies them with its own, which bounds the memory the plans hold (the places
// keep their plans' storage for reuse). Only plans that tell the user nothing when applied (no
// work-budget notice) and ordinary ones may be left: the thread that recorded any other applies it
// itself, after the plans left before it.
//
// Threads: hand_off and any() from any thread; apply_all by the holder of the map's exclusive borrow.
// Lock-free, so a fork's child finds no lock held: the plans left are applied there by the next
// holder, and a place claimed by a thread that the fork lost stays claimed.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "openapi/model/api_spec.h"
#include "openapi/record/recording_plan.h"

namespace lumivore::openapi {

class HandedOffPlans {
 public:
  static constexpr int kMaxPlans = 64;  // one bit each in busy_
  static constexpr int kBatch = 16;     // plans applied together
  // An ordinary exchange plans some thousand ops (8 bytes each): 64 places keep at most 4 MiB.
  static constexpr std::size_t kMaxLeftPlanBytes = std::size_t{64} << 10;

  HandedOffPlans() = default;
  ~HandedOffPlans();
  HandedOffPlans(const HandedOffPlans&) = delete;
  HandedOffPlans& operator=(const HandedOffPlans&) = delete;

  // Leaves `plan` to be applied: it moves here and `plan` takes the empty storage of a plan applied
  // before. Returns the number of plans now left with it (at most kMaxPlans), or 0, `plan` untouched,
  // when it may not be left (see above) or no room is free.
  [[nodiscard]] int hand_off(std::unique_ptr<RecordingPlan>& plan);
  // Whether plans wait to be applied, and whether a batch of them does.
  [[nodiscard]] bool any() const noexcept { return left_.load(std::memory_order_acquire) != nullptr; }
  [[nodiscard]] bool batch_waits() const noexcept {
    return std::popcount(busy_.load(std::memory_order_relaxed)) >= kBatch;
  }
  // Applies every plan left to `spec`, in the order they were left. REQUIRES: the caller holds the map
  // whose model `spec` is exclusively. A plan whose apply throws (an allocation failure) does not keep
  // the others from being applied; the first exception is rethrown after them.
  void apply_all(ApiSpec& spec);

 private:
  struct Place {
    std::unique_ptr<RecordingPlan> plan = std::make_unique<RecordingPlan>();
    Place* next = nullptr;  // the plan left before this one, while it waits
    int index = 0;
  };

  // In one cache line: a thread leaving a plan changes both, one right after the other.
  // Plans left, the latest first; taken whole by apply_all.
  alignas(64) std::atomic<Place*> left_{nullptr};
  // Bit i: places_[i] is claimed by a thread leaving a plan, or its plan waits.
  std::atomic<std::uint64_t> busy_{0};
  // Made by the first thread that claims each; written only by the thread that holds its bit.
  Place* places_[kMaxPlans] = {};
};

}  // namespace lumivore::openapi

#include "openapi/record/handed_off_plans.h"

#include "openapi/record/reversed_chain.h"

#include <bit>
#include <exception>
#include <new>
#include <utility>

namespace lumivore::openapi {

HandedOffPlans::~HandedOffPlans() {
  for (Place* place : places_) delete place;
}

int HandedOffPlans::hand_off(std::unique_ptr<RecordingPlan>& plan) {
  if (plan->counts.ran_out_in() || plan->kept_bytes() > kMaxLeftPlanBytes) return 0;
  std::uint64_t busy = busy_.load(std::memory_order_relaxed);
  int index = 0;
  do {
    if (busy == ~std::uint64_t{0}) return 0;
    index = std::countr_one(busy);
  } while (!busy_.compare_exchange_weak(busy, busy | std::uint64_t{1} << index, std::memory_order_acquire,
                                        std::memory_order_relaxed));
  Place* place = places_[index];
  if (place == nullptr) {
    try {
      place = new Place;
    } catch (const std::bad_alloc&) {
      busy_.fetch_and(~(std::uint64_t{1} << index), std::memory_order_release);
      return 0;
    }
    place->index = index;
    places_[index] = place;
  }
  place->plan.swap(plan);
  place->next = left_.load(std::memory_order_relaxed);
  // Sequentially consistent: a thread that leaves a plan and then finds the map free takes it, and a
  // holder that lets the map go and then finds no plan left stops; one of the two sees the other.
  while (!left_.compare_exchange_weak(place->next, place, std::memory_order_seq_cst, std::memory_order_relaxed)) {}
  return std::popcount(busy) + 1;
}

void HandedOffPlans::apply_all(ApiSpec& spec) {
  Place* latest = left_.exchange(nullptr, std::memory_order_acquire);
  if (latest == nullptr) return;
  Place* first = reversed_chain(latest);
  std::exception_ptr failure;
  std::uint64_t applied = 0;
  for (Place* place = first; place != nullptr; place = place->next) {
    try {
      // A plan left tells nothing when applied (hand_off).
      static_cast<void>(place->plan->apply(spec));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    place->plan->clear();
    applied |= std::uint64_t{1} << place->index;
  }
  busy_.fetch_and(~applied, std::memory_order_release);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumivore::openapi

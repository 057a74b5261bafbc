// Exchanges left to be recorded a batch at a time: batches, order, refusals, and counts under threads
// that leave, take and read at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "openapi/record/left_exchanges.h"
#include "testing/recording_test_support.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using testing::coverage_for;
using testing::json_response;
using testing::operation;
using testing::request;

Interaction exchange(double timestamp, std::size_t body_bytes = 2) {
  return request(Method::GET, "http://h/items/1", timestamp, json_response(200, std::string(body_bytes, ' ')));
}

std::vector<double> timestamps(LeftExchanges::Taken& taken) {
  std::vector<double> seen;
  while (Interaction* next = taken.next()) seen.push_back(next->timestamp);
  return seen;
}

TEST(LeftExchanges, BatchesInTheOrderLeftAndRefusesWhatMustBeRecordedNow) {
  LeftExchanges left;
  std::vector<double> expected;
  for (int i = 1; i <= LeftExchanges::kBatch; ++i) {
    Interaction one = exchange(i);
    const LeftExchanges::Leave outcome = left.leave(one);
    EXPECT_EQ(outcome, i < LeftExchanges::kBatch ? LeftExchanges::Leave::left : LeftExchanges::Leave::batch_waits);
    expected.push_back(i);
  }
  EXPECT_TRUE(left.any());
  {
    LeftExchanges::Taken taken = left.take();
    EXPECT_EQ(timestamps(taken), expected);
  }
  EXPECT_FALSE(left.any());

  // Large bodies, and any exchange while a reading call waits, are recorded by their caller: untouched.
  Interaction large = exchange(1, LeftExchanges::kMaxExchangeBytes + 1);
  EXPECT_EQ(left.leave(large), LeftExchanges::Leave::refused);
  EXPECT_EQ(large.response->body->size(), LeftExchanges::kMaxExchangeBytes + 1);
  {
    const LeftExchanges::Reading reading(left);
    Interaction small = exchange(1);
    EXPECT_EQ(left.leave(small), LeftExchanges::Leave::refused);
    EXPECT_TRUE(small.response->body.has_value());
  }
  Interaction small = exchange(1);
  EXPECT_EQ(left.leave(small), LeftExchanges::Leave::left);
  static_cast<void>(left.take());
}

// A taker that gives up (an exception while recording) leaves what it did not reach for the next one;
// the exchange it was recording is gone, as a recording that fails at once counts nothing.
TEST(LeftExchanges, WhatATakerDidNotReachIsLeftAgain) {
  LeftExchanges left;
  for (int i = 1; i <= 4; ++i) {
    Interaction one = exchange(i);
    ASSERT_EQ(left.leave(one), LeftExchanges::Leave::left);
  }
  {
    LeftExchanges::Taken taken = left.take();
    ASSERT_NE(taken.next(), nullptr);
    ASSERT_NE(taken.next(), nullptr);  // the second fails
  }
  LeftExchanges::Taken again = left.take();
  EXPECT_EQ(timestamps(again), (std::vector<double>{3, 4}));
}

// An exchange read only when taken: it gives its timestamp's exchange, nothing, or an exception, and
// counts its own destruction.
class Deferred final : public DeferredExchange {
 public:
  enum class Gives { exchange, nothing, failure };
  Deferred(double timestamp, Gives gives, int& destroyed, std::size_t bytes = 2)
      : timestamp_(timestamp), gives_(gives), destroyed_(destroyed), bytes_(bytes) {}
  ~Deferred() override { ++destroyed_; }
  std::size_t text_bytes() const noexcept override { return bytes_; }
  std::optional<Interaction> read() override {
    if (gives_ == Gives::failure) throw std::runtime_error("unreadable");
    if (gives_ == Gives::nothing) return std::nullopt;
    return exchange(timestamp_);
  }

 private:
  double timestamp_;
  Gives gives_;
  int& destroyed_;
  std::size_t bytes_;
};

std::unique_ptr<DeferredExchange> deferred(double timestamp, int& destroyed,
                                           Deferred::Gives gives = Deferred::Gives::exchange) {
  return std::make_unique<Deferred>(timestamp, gives, destroyed);
}

// Deferred exchanges wait in line with finished ones and are read as they are taken; one that gives
// nothing is passed over. Each is released once read, or with the list that still holds it.
TEST(LeftExchanges, DeferredExchangesAreReadInTheOrderLeft) {
  int destroyed = 0;
  {
    LeftExchanges left;
    for (int i = 1; i <= 6; ++i) {
      if (i % 2 == 0) {
        Interaction one = exchange(i);
        ASSERT_EQ(left.leave(one), LeftExchanges::Leave::left);
      } else {
        std::unique_ptr<DeferredExchange> one =
            deferred(i, destroyed, i == 3 ? Deferred::Gives::nothing : Deferred::Gives::exchange);
        ASSERT_EQ(left.leave(one), LeftExchanges::Leave::left);
        EXPECT_EQ(one, nullptr);
      }
    }
    {
      LeftExchanges::Taken taken = left.take();
      EXPECT_EQ(timestamps(taken), (std::vector<double>{1, 2, 4, 5, 6}));
    }
    EXPECT_EQ(destroyed, 3);

    // Refused as a finished one is (too large, or a reading call waits): it stays with the caller.
    auto large =
        std::make_unique<Deferred>(7, Deferred::Gives::exchange, destroyed, LeftExchanges::kMaxExchangeBytes + 1);
    std::unique_ptr<DeferredExchange> held = std::move(large);
    EXPECT_EQ(left.leave(held), LeftExchanges::Leave::refused);
    EXPECT_NE(held, nullptr);
    {
      const LeftExchanges::Reading reading(left);
      std::unique_ptr<DeferredExchange> small = deferred(8, destroyed);
      EXPECT_EQ(left.leave(small), LeftExchanges::Leave::refused);
      EXPECT_NE(small, nullptr);
    }
    EXPECT_EQ(destroyed, 4);
    held.reset();

    // Left and never taken: released with the list.
    std::unique_ptr<DeferredExchange> kept = deferred(9, destroyed);
    ASSERT_EQ(left.leave(kept), LeftExchanges::Leave::left);
    EXPECT_EQ(destroyed, 5);
  }
  EXPECT_EQ(destroyed, 6);
}

// A reading that fails stops the taker as a failed recording does: it is released, and what the taker
// did not reach is left for the next one.
TEST(LeftExchanges, AFailedReadingLeavesTheRestForTheNextTaker) {
  int destroyed = 0;
  LeftExchanges left;
  std::unique_ptr<DeferredExchange> first = deferred(1, destroyed);
  std::unique_ptr<DeferredExchange> failing = deferred(2, destroyed, Deferred::Gives::failure);
  std::unique_ptr<DeferredExchange> last = deferred(3, destroyed);
  ASSERT_EQ(left.leave(first), LeftExchanges::Leave::left);
  ASSERT_EQ(left.leave(failing), LeftExchanges::Leave::left);
  ASSERT_EQ(left.leave(last), LeftExchanges::Leave::left);
  {
    LeftExchanges::Taken taken = left.take();
    ASSERT_NE(taken.next(), nullptr);
    EXPECT_THROW(static_cast<void>(taken.next()), std::runtime_error);
  }
  EXPECT_EQ(destroyed, 2);
  LeftExchanges::Taken again = left.take();
  EXPECT_EQ(timestamps(again), std::vector<double>{3});
  EXPECT_EQ(destroyed, 3);
}

// A take in flight on another thread is waited for by readers; the reader's own is not.
TEST(LeftExchanges, InFlightCountsOtherThreadsTakesOnly) {
  LeftExchanges left;
  EXPECT_FALSE(left.in_flight_elsewhere());
  {
    const LeftExchanges::Taken own = left.take();
    EXPECT_FALSE(left.in_flight_elsewhere());
    bool seen_elsewhere = false;
    std::thread([&] { seen_elsewhere = left.in_flight_elsewhere(); }).join();
    EXPECT_TRUE(seen_elsewhere);
  }
  std::thread([&] { EXPECT_FALSE(left.in_flight_elsewhere()); }).join();
}

// fork(): the takes counted in the parent are void in the child, and the forking thread's own take,
// ending there, leaves alone a take that the child counted since.
TEST(LeftExchanges, ATakeFromBeforeAForkCountsNowhereInTheChild) {
  LeftExchanges left;
  auto seen_in_flight = [&] {
    bool seen = false;
    std::thread([&] { seen = left.in_flight_elsewhere(); }).join();
    return seen;
  };
  pid_t pid = -1;
  std::atomic<int> stage{0};
  std::thread holder;
  bool void_at_fork = false;
  {
    const LeftExchanges::Taken before_fork = left.take();
    pid = fork();
    if (pid == 0) {
      void_at_fork = !seen_in_flight();
      holder = std::thread([&] {
        const LeftExchanges::Taken in_child = left.take();
        stage = 1;
        while (stage != 2) std::this_thread::yield();
      });
      while (stage != 1) std::this_thread::yield();
    }
  }
  if (pid == 0) {
    const bool child_take_counted = seen_in_flight();
    stage = 2;
    holder.join();
    _exit(void_at_fork && child_take_counted && !seen_in_flight() ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(seen_in_flight());
}

// Threads leave exchanges and record each batch that waits; now and then one of them reads as a
// reading call does (takes what is left, waits for the takes in flight, then looks under the lock).
// Every exchange whose leave returned before a read began is counted by then, and at the end the
// counts are those of recording every exchange one by one. Run under ThreadSanitizer too.
TEST(LeftExchangesThreads, EveryExchangeLeftBeforeAReadIsCountedByIt) {
  constexpr const char* kDocument = R"({"openapi": "3.0.3", "paths": {"/items/{id}": {"get": {
    "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}}],
    "responses": {"200": {"description": "one", "content": {"application/json": {"schema": {
      "type": "object", "properties": {"n": {"type": "integer", "multipleOf": 2}}}}}}}}}}})";
  ApiCoverage one_by_one = coverage_for(kDocument);
  ApiCoverage shared = coverage_for(kDocument);
  LeftExchanges left;
  std::mutex map;
  auto record_taken = [&] {
    LeftExchanges::Taken taken = left.take();
    RecordingPlan plan;
    while (Interaction* next = taken.next()) {
      shared.plan_interaction(*next, plan);
      const std::lock_guard<std::mutex> held(map);
      static_cast<void>(plan.apply(shared.spec()));
      plan.clear();
    }
  };
  auto make = [](std::size_t i) {
    const char* const bodies[] = {R"({"n": 2})", R"({"n": 3})", "[]"};
    return request(Method::GET, "http://h/items/" + std::to_string(i % 3), 1, json_response(200, bodies[i % 3]));
  };
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kPerThread = 300;
  for (std::size_t i = 0; i < kThreads * kPerThread; ++i) one_by_one.record_interaction(make(i));

  std::atomic<std::uint64_t> returned{0};
  std::atomic<int> short_reads{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < kPerThread; ++k) {
        Interaction one = make(t * kPerThread + k);
        switch (left.leave(one)) {
          case LeftExchanges::Leave::left:
            break;
          case LeftExchanges::Leave::batch_waits:
            record_taken();
            break;
          case LeftExchanges::Leave::refused: {
            record_taken();
            RecordingPlan plan;
            shared.plan_interaction(one, plan);
            const std::lock_guard<std::mutex> held(map);
            static_cast<void>(plan.apply(shared.spec()));
            break;
          }
        }
        returned.fetch_add(1);
        if (k % 37 == t) {
          const std::uint64_t before = returned.load();
          {
            const LeftExchanges::Reading reading(left);
            record_taken();
            while (left.in_flight_elsewhere()) std::this_thread::yield();
          }
          const std::lock_guard<std::mutex> held(map);
          if (operation(shared, "/items/{id}", Method::GET).hits < before) short_reads.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  record_taken();
  EXPECT_EQ(short_reads.load(), 0);
  EXPECT_FALSE(left.any());

  Operation& expected = operation(one_by_one, "/items/{id}", Method::GET);
  Operation& got = operation(shared, "/items/{id}", Method::GET);
  EXPECT_EQ(got.hits, expected.hits);
  const kwtally::KeywordMap& body = got.responses[0].content[0].keyword_map;
  const kwtally::KeywordMap& body_expected = expected.responses[0].content[0].keyword_map;
  ASSERT_EQ(body.size(), body_expected.size());
  for (kwtally::EntryIndex i = 0; i < body.size(); ++i) {
    EXPECT_EQ(body.entry(i).valid, body_expected.entry(i).valid) << i;
    EXPECT_EQ(body.entry(i).invalid, body_expected.entry(i).invalid) << i;
  }
  EXPECT_GT(testing::traced(body), 0u);
}

}  // namespace
}  // namespace lumivore::openapi

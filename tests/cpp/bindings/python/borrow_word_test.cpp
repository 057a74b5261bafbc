#include "bindings/python/borrow_word.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace lumivore::bindings {
namespace {

using Mode = Borrow::Mode;

void sleep_on(const BorrowWord& word, std::int32_t observed) { Borrow::sleep_until_changed(word, observed); }

// Never called: the borrow must not wait.
void must_not_wait(const BorrowWord&, std::int32_t) { ADD_FAILURE() << "waited"; }

// The calling thread's own borrows: shared ones stack, anything that conflicts with one of them is
// refused at once (it would wait for itself), and a refusal changes nothing.
TEST(BorrowWord, ReentryIsRefusedAtOnce) {
  BorrowWord word;
  {
    Borrow a(word, Mode::shared, must_not_wait);
    Borrow b(word, Mode::shared, must_not_wait);
    ASSERT_TRUE(a.held() && b.held());
    EXPECT_EQ(word.load(), 2);
    EXPECT_FALSE(Borrow(word, Mode::exclusive, must_not_wait).held());
    EXPECT_EQ(word.load(), 2) << "a refusal leaves the word as it was";
  }
  EXPECT_EQ(word.load(), 0);
  {
    Borrow held(word, Mode::exclusive, must_not_wait);
    ASSERT_TRUE(held.held());
    EXPECT_FALSE(Borrow(word, Mode::shared, must_not_wait).held());
    EXPECT_FALSE(Borrow(word, Mode::exclusive, must_not_wait).held());
    EXPECT_EQ(word.load(), BorrowWord::kExclusive);
  }
  // A mark holds nothing but refuses this thread's borrows.
  {
    Borrow mark(word, Borrow::Mark{});
    ASSERT_TRUE(mark.held());
    EXPECT_EQ(word.load(), 0);
    EXPECT_FALSE(Borrow(word, Mode::shared, must_not_wait).held());
    EXPECT_FALSE(Borrow(word, Borrow::Mark{}).held());
  }
  // Other words are not concerned.
  BorrowWord other;
  Borrow held(word, Mode::exclusive, must_not_wait);
  EXPECT_TRUE(Borrow(other, Mode::exclusive, must_not_wait).held());
  EXPECT_EQ(word.load(), BorrowWord::kExclusive);
}

// A borrow held by another thread is waited for, and taken once that thread releases it.
TEST(BorrowWord, AnotherThreadsHoldIsWaitedFor) {
  for (Mode held_mode : {Mode::shared, Mode::exclusive}) {
    for (Mode wanted : {Mode::shared, Mode::exclusive}) {
      if (held_mode == Mode::shared && wanted == Mode::shared) continue;  // no conflict
      BorrowWord word;
      std::atomic<bool> release{false};
      std::atomic<bool> holding{false};
      std::thread holder([&] {
        Borrow borrow(word, held_mode, must_not_wait);
        holding = true;
        while (!release) std::this_thread::yield();
      });
      while (!holding) std::this_thread::yield();
      int sleeps = 0;
      Borrow waited(word, wanted, [&](const BorrowWord& w, std::int32_t observed) {
        ++sleeps;
        release = true;
        sleep_on(w, observed);
      });
      EXPECT_TRUE(waited.held());
      EXPECT_GE(sleeps, 1);
      EXPECT_EQ(word.load(), wanted == Mode::shared ? 1 : BorrowWord::kExclusive);
      holder.join();
    }
  }
}

// Two threads that each hold one word and ask for the other's: the second to ask is refused instead of
// waiting forever, and the first then gets its word.
TEST(BorrowWord, AWaitThatClosesACycleIsRefused) {
  BorrowWord x;
  BorrowWord y;
  std::atomic<int> stage{0};
  std::atomic<bool> other_refused{false};
  std::thread other([&] {
    Borrow held(y, Mode::exclusive, must_not_wait);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    Borrow wanted(x, Mode::exclusive, sleep_on);  // x is held by the main thread, which waits for y
    other_refused = !wanted.held();
  });
  Borrow held(x, Mode::exclusive, must_not_wait);
  while (stage != 1) std::this_thread::yield();
  Borrow wanted(y, Mode::exclusive, [&](const BorrowWord& w, std::int32_t observed) {
    stage = 2;
    sleep_on(w, observed);
  });
  other.join();
  EXPECT_TRUE(other_refused.load());
  EXPECT_TRUE(wanted.held());
}

// Many threads hammer one word with both kinds of borrow. Whoever holds the exclusive borrow must be
// alone, shared holders may overlap, no call is refused, and the word comes back to 0.
TEST(BorrowWord, RealThreadsWaitAndNeverOverlapAnExclusiveBorrow) {
  BorrowWord word;
  std::atomic<int> inside_exclusive{0};
  std::atomic<int> inside_shared{0};
  std::atomic<bool> violation{false};
  std::atomic<long> exclusive_taken{0};
  std::atomic<long> shared_taken{0};
  std::atomic<long> refused{0};
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const bool exclusive = (i + t) % 3 == 0;
        Borrow borrow(word, exclusive ? Mode::exclusive : Mode::shared, sleep_on);
        if (!borrow.held()) {
          ++refused;
          continue;
        }
        if (exclusive) {
          ++exclusive_taken;
          if (inside_exclusive.fetch_add(1) != 0 || inside_shared.load() != 0) violation = true;
          inside_exclusive.fetch_sub(1);
        } else {
          ++shared_taken;
          inside_shared.fetch_add(1);
          if (inside_exclusive.load() != 0) violation = true;
          inside_shared.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(violation.load());
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(exclusive_taken.load() + shared_taken.load(), long{kThreads} * kRounds);
  EXPECT_EQ(word.load(), 0);
}

}  // namespace
}  // namespace lumivore::bindings

#include "bindings/python/borrow_word.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumivore::bindings {
namespace {

using Mode = Borrow::Mode;

void sleep_on(const WakeFlag& flag, std::uint32_t observed) { Borrow::sleep_until_changed(flag, observed); }

// Never called: the borrow must not wait.
void must_not_wait(const WakeFlag&, std::uint32_t) { ADD_FAILURE() << "waited"; }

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
      Borrow waited(word, wanted, [&](const WakeFlag& w, std::uint32_t observed) {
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
  Borrow wanted(y, Mode::exclusive, [&](const WakeFlag& w, std::uint32_t observed) {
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
  // Plain memory, written under exclusive borrows and read under shared ones: only the ordering of
  // the word's acquire and release keeps these apart, and the ThreadSanitizer run reports it if not.
  long guarded = 0;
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
          ++guarded;
          if (inside_exclusive.fetch_add(1) != 0 || inside_shared.load() != 0) violation = true;
          inside_exclusive.fetch_sub(1);
        } else {
          ++shared_taken;
          if (guarded < 0) violation = true;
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
  EXPECT_EQ(guarded, exclusive_taken.load());
}

// A thread holding `word` in `mode` until released.
class Holder {
 public:
  Holder(BorrowWord& word, Mode mode)
      : thread_([this, &word, mode] {
          Borrow borrow(word, mode, must_not_wait);
          holding_ = true;
          while (!release_) std::this_thread::yield();
        }) {
    while (!holding_) std::this_thread::yield();
  }
  ~Holder() {
    release_ = true;
    thread_.join();
  }
  void release() { release_ = true; }

 private:
  std::atomic<bool> holding_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// A thread asking for `word` in `mode`; `waiting()` once it sleeps in the queue. `order` gets the
// thread's `name` when the borrow is taken; the borrow is dropped at once unless `keep`.
struct Asker {
  std::atomic<bool> sleeping{false};
  std::atomic<bool> done{false};
  std::thread thread;

  Asker(BorrowWord& word, Mode mode, std::vector<char>& order, std::mutex& order_mutex, char name) {
    thread = std::thread([&, mode, name] {
      Borrow borrow(word, mode, [&](const WakeFlag& flag, std::uint32_t observed) {
        sleeping = true;
        sleep_on(flag, observed);
      });
      EXPECT_TRUE(borrow.held());
      {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(name);
      }
      done = true;
    });
    while (!sleeping) std::this_thread::yield();
  }
  ~Asker() { thread.join(); }
};

// Order: callers that find the word held queue (also a reader while readers hold it and a writer
// waits); with nobody barging, the waiters are served in their order, a run of shared waiters
// together.
TEST(BorrowWord, WaitersAreServedInTheOrderTheyCame) {
  struct Case {
    Mode held;
    std::vector<std::pair<char, Mode>> askers;  // in order of arrival
    std::string served;
  };
  const std::vector<Case> cases = {
      // A writer waiting for readers is served before a reader that comes after it.
      {Mode::shared, {{'W', Mode::exclusive}, {'r', Mode::shared}}, "Wr"},
      {Mode::exclusive, {{'W', Mode::exclusive}, {'r', Mode::shared}, {'V', Mode::exclusive}}, "WrV"},
      {Mode::exclusive, {{'W', Mode::exclusive}, {'V', Mode::exclusive}, {'U', Mode::exclusive}}, "WVU"},
  };
  for (const Case& c : cases) {
    BorrowWord word;
    std::vector<char> order;
    std::mutex order_mutex;
    std::vector<std::unique_ptr<Asker>> askers;
    {
      Holder holder(word, c.held);
      for (const auto& [name, mode] : c.askers) {
        askers.push_back(std::make_unique<Asker>(word, mode, order, order_mutex, name));
      }
    }
    askers.clear();
    EXPECT_EQ(std::string(order.begin(), order.end()), c.served);
    EXPECT_EQ(word.load(), 0);
  }
}

// Threads that take and drop the word in a loop (readers polling statistics, recording threads) may
// barge past a waiter for a moment, but never for good: once the waiter has waited long enough, the
// word is handed to it. Without that, the waits below never end and the test meets its time-out.
TEST(BorrowWord, LoopingCallersNeverStarveAWaiter) {
  for (Mode loop_mode : {Mode::shared, Mode::exclusive}) {
    for (Mode wanted : {Mode::shared, Mode::exclusive}) {
      if (loop_mode == Mode::shared && wanted == Mode::shared) continue;  // no conflict
      BorrowWord word;
      std::atomic<long> rounds{0};
      std::atomic<bool> stop{false};
      std::vector<std::thread> loopers;
      for (int t = 0; t < 3; ++t) {
        loopers.emplace_back([&] {
          while (!stop) {
            Borrow borrow(word, loop_mode, sleep_on);
            ++rounds;
            for (int i = 0; i < 20; ++i) std::this_thread::yield();  // held a while, so the waiter meets it
          }
        });
      }
      while (rounds < 3) std::this_thread::yield();
      int waits = 0;
      for (int attempt = 0; attempt < 1000000 && waits < 50; ++attempt) {
        bool waited = false;
        Borrow borrow(word, wanted, [&](const WakeFlag& flag, std::uint32_t observed) {
          waited = true;
          sleep_on(flag, observed);
        });
        ASSERT_TRUE(borrow.held());
        if (waited) ++waits;
      }
      stop = true;
      for (auto& looper : loopers) looper.join();
      EXPECT_GT(waits, 0);
      EXPECT_EQ(word.load(), 0);
    }
  }
}

// Readers queued behind a writer go in together when it leaves: each holds the word until it has seen
// the other inside. Let in one after the other, the first would wait for the second, which waits for
// the first to leave (the hang guard ends that wait, and the test fails).
TEST(BorrowWord, SharedWaitersBehindAWriterGoInTogether) {
  constexpr auto kHangGuard = std::chrono::seconds(60);
  BorrowWord word;
  std::atomic<int> sleeping{0};
  std::atomic<int> inside{0};
  std::atomic<int> met{0};
  std::vector<std::thread> readers;
  {
    Holder writer(word, Mode::exclusive);
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&] {
        bool counted = false;
        Borrow borrow(word, Mode::shared, [&](const WakeFlag& flag, std::uint32_t observed) {
          if (!std::exchange(counted, true)) ++sleeping;
          sleep_on(flag, observed);
        });
        ASSERT_TRUE(borrow.held());
        ++inside;
        const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
        while (inside < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        if (inside == 2) ++met;
      });
    }
    while (sleeping < 2) std::this_thread::yield();
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(met.load(), 2);
  EXPECT_EQ(word.load(), 0);
}

// A waiter that gives up (its sleep throws) leaves the queue, and those behind it move up: a reader
// queued behind a departing writer joins the readers that hold the word at once.
TEST(BorrowWord, AWaiterThatGivesUpLeavesTheQueue) {
  struct GaveUp {};
  BorrowWord word;
  Holder holder(word, Mode::shared);
  std::atomic<bool> writer_sleeping{false};
  std::atomic<bool> give_up{false};
  std::thread writer([&] {
    EXPECT_THROW(Borrow(word, Mode::exclusive,
                        [&](const WakeFlag& flag, std::uint32_t observed) {
                          writer_sleeping = true;
                          if (give_up) throw GaveUp{};
                          sleep_on_flag(flag, observed, 1);
                        }),
                 GaveUp);
  });
  while (!writer_sleeping) std::this_thread::yield();
  std::atomic<bool> reader_sleeping{false};
  std::atomic<bool> reader_done{false};
  std::thread reader([&] {
    Borrow borrow(word, Mode::shared, [&](const WakeFlag& flag, std::uint32_t observed) {
      reader_sleeping = true;
      sleep_on(flag, observed);
    });
    EXPECT_TRUE(borrow.held());
    reader_done = true;
  });
  while (!reader_sleeping) std::this_thread::yield();
  EXPECT_FALSE(reader_done.load()) << "a reader that came after a waiting writer waits";
  give_up = true;
  while (!reader_done) std::this_thread::yield();
  reader.join();
  writer.join();
  holder.release();
}

// fork() while other threads hold or wait for a watched word: the child has only the forking thread.
// A word only waited for (or held shared, or held by the forking thread itself) is taken in the child
// without waiting once the forking thread's own hold ends; one that a lost thread held exclusively is
// refused. Unwatched, the child's first borrow would wait for ever (its alarm ends it).
TEST(BorrowWord, AForksChildWaitsForNoThreadThatItLacks) {
  struct Case {
    const char* name;
    std::optional<Mode> other_holds;  // a thread other than the forking one
    bool forking_thread_holds;        // exclusively, while another thread queues behind it
    bool refused;
  };
  const Case cases[] = {
      {"queued behind the forking thread's own hold", std::nullopt, true, false},
      {"held shared by a lost thread, an exclusive waiter queued", Mode::shared, false, false},
      {"held exclusively by a lost thread mid-call", Mode::exclusive, false, true},
  };
  for (const Case& c : cases) {
    BorrowWord word;
    word.watch_forks();
    std::vector<char> order;
    std::mutex order_mutex;
    std::optional<Holder> holder;
    std::optional<Borrow> own;
    if (c.other_holds) holder.emplace(word, *c.other_holds);
    if (c.forking_thread_holds) own.emplace(word, Mode::exclusive, must_not_wait);
    std::optional<Asker> waiter;
    if (!c.other_holds || *c.other_holds == Mode::shared)
      waiter.emplace(word, Mode::exclusive, order, order_mutex, 'W');
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(30);  // hang guard
      own.reset();
      const Borrow taken(word, Mode::exclusive, must_not_wait);
      const bool as_expected = c.refused ? !taken.held() && taken.refused_after_fork() : taken.held();
      _exit(as_expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    own.reset();
    holder.reset();
    waiter.reset();
    EXPECT_EQ(word.load(), 0) << c.name << ": the parent goes on as before";
  }
}

// Code that runs on a thread while it waits for a word (a signal handler, a finaliser) and asks for
// the same word is refused at once: it would queue behind its own thread.
TEST(BorrowWord, ABorrowAskedForDuringTheThreadsOwnWaitIsRefused) {
  BorrowWord word;
  Holder holder(word, Mode::exclusive);
  bool refused = false;
  bool first = true;
  Borrow waited(word, Mode::shared, [&](const WakeFlag& flag, std::uint32_t observed) {
    if (first) {
      first = false;
      refused = !Borrow(word, Mode::shared, must_not_wait).held() && !Borrow(word, Borrow::Mark{}).held();
      holder.release();
    }
    sleep_on(flag, observed);
  });
  EXPECT_TRUE(waited.held());
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace lumivore::bindings

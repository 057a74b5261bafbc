#include "bindings/python/borrow_word.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace lumivore::bindings {
namespace {

TEST(BorrowWord, SharedBorrowsStackAndBlockExclusive) {
  BorrowWord word;
  {
    SharedBorrow a(word);
    SharedBorrow b(word);
    ASSERT_TRUE(a.held());
    ASSERT_TRUE(b.held());
    EXPECT_EQ(word.load(), 2);
    ExclusiveBorrow refused(word);
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(word.load(), 2) << "a refusal leaves the word as it was";
  }
  EXPECT_EQ(word.load(), 0);
  ExclusiveBorrow taken(word);
  EXPECT_TRUE(taken.held());
  EXPECT_EQ(word.load(), BorrowWord::kExclusive);
}

TEST(BorrowWord, ExclusiveRefusesEveryOtherBorrow) {
  BorrowWord word;
  ExclusiveBorrow held(word);
  ASSERT_TRUE(held.held());
  EXPECT_FALSE(SharedBorrow(word).held());
  EXPECT_FALSE(ExclusiveBorrow(word).held());
  EXPECT_EQ(word.load(), BorrowWord::kExclusive);
}

// Many threads hammer one word with both kinds of borrow. Whoever holds the exclusive borrow must be
// alone, shared holders may overlap, and the word must come back to 0 without any call waiting.
TEST(BorrowWord, RealThreadsNeverOverlapAnExclusiveBorrow) {
  BorrowWord word;
  std::atomic<int> inside_exclusive{0};
  std::atomic<int> inside_shared{0};
  std::atomic<bool> violation{false};
  std::atomic<long> exclusive_taken{0};
  std::atomic<long> shared_taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        if ((i + t) % 3 == 0) {
          ExclusiveBorrow borrow(word);
          if (!borrow.held()) continue;
          ++exclusive_taken;
          if (inside_exclusive.fetch_add(1) != 0 || inside_shared.load() != 0) violation = true;
          inside_exclusive.fetch_sub(1);
        } else {
          SharedBorrow borrow(word);
          if (!borrow.held()) continue;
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
  EXPECT_GT(exclusive_taken.load(), 0);
  EXPECT_GT(shared_taken.load(), 0);
  EXPECT_EQ(word.load(), 0);
}

TEST(BorrowWord, OnlyARecordingIsWaitedFor) {
  BorrowWord word;
  int pauses = 0;
  {
    ExclusiveBorrow plain(word);
    ASSERT_TRUE(plain.held());
    EXPECT_FALSE(SharedBorrow(word, [&] { ++pauses; }).held());
    EXPECT_FALSE(ExclusiveBorrow(word, BorrowWord::kRecording, [&] { ++pauses; }).held());
  }
  {
    SharedBorrow reader(word);
    EXPECT_FALSE(ExclusiveBorrow(word, BorrowWord::kRecording, [&] { ++pauses; }).held());
  }
  EXPECT_EQ(pauses, 0) << "refused at once";

  // A recording in the way is waited for: here the pause itself ends it.
  auto recording = std::make_unique<ExclusiveBorrow>(word, BorrowWord::kRecording);
  ASSERT_EQ(word.load(), BorrowWord::kRecording);
  ExclusiveBorrow waited(word, BorrowWord::kExclusive, [&] {
    ++pauses;
    recording.reset();
  });
  EXPECT_TRUE(waited.held());
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(word.load(), BorrowWord::kExclusive);
}

// Recordings from many threads all land: each one in the way of another is waited for.
TEST(BorrowWord, RealThreadsRecordingsWaitForEachOther) {
  BorrowWord word;
  std::atomic<int> inside{0};
  std::atomic<bool> violation{false};
  std::atomic<long> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ExclusiveBorrow borrow(word, BorrowWord::kRecording, [] { std::this_thread::yield(); });
        if (!borrow.held()) {
          ++refused;
          continue;
        }
        if (inside.fetch_add(1) != 0) violation = true;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(violation.load());
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(word.load(), 0);
}

}  // namespace
}  // namespace lumivore::bindings

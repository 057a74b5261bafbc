// The borrow word that guards every Python-visible instance against conflicting concurrent calls.
//
// 0 means free, n > 0 means n shared borrows are held, -1 means one exclusive borrow is held; no other
// value occurs. Acquisition never waits: a conflicting caller is refused at once, so no call can
// deadlock whatever order threads arrive in. Plain C++ (no Python.h) so it is tested under real threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumivore::bindings {

class BorrowWord {
 public:
  static constexpr std::int64_t kExclusive = -1;

  // Takes one shared borrow; false (and nothing changed) when the word is held exclusively.
  bool try_acquire_shared() noexcept {
    std::int64_t current = word_.load(std::memory_order_relaxed);
    while (current != kExclusive) {
      if (word_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void release_shared() noexcept { word_.fetch_sub(1, std::memory_order_release); }

  // Takes the exclusive borrow; false (and nothing changed) when any borrow is held.
  bool try_acquire_exclusive() noexcept {
    std::int64_t expected = 0;
    return word_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void release_exclusive() noexcept { word_.store(0, std::memory_order_release); }

  std::int64_t load() const noexcept { return word_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> word_{0};
};

// Holds one borrow until destroyed; `held()` is false when the acquisition was refused.
class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowWord& word) noexcept : word_(word.try_acquire_shared() ? &word : nullptr) {}
  ~SharedBorrow() {
    if (word_ != nullptr) word_->release_shared();
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  bool held() const noexcept { return word_ != nullptr; }

 private:
  BorrowWord* word_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowWord& word) noexcept
      : word_(word.try_acquire_exclusive() ? &word : nullptr) {}
  ~ExclusiveBorrow() {
    if (word_ != nullptr) word_->release_exclusive();
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  bool held() const noexcept { return word_ != nullptr; }

 private:
  BorrowWord* word_;
};

// Refusal texts that reach Python as RuntimeError.
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "Already borrowed";

}  // namespace lumivore::bindings

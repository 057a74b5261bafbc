// The borrow word that guards every Python-visible instance against conflicting concurrent calls.
//
// 0 means free, n > 0 means n shared borrows are held, -1 (kExclusive) means one exclusive borrow is
// held, -2 (kRecording) means the exclusive borrow of a recording's native work is held; no other
// value occurs. A conflicting caller is refused at once, so no call can deadlock whatever order threads
// arrive in, with one exception: a recording's native work runs no Python code and waits for nothing,
// so it always ends soon, and a caller it stands in the way of may wait for it (the *_or_wait forms).
// Refusing there would fail the requests of any test suite that sends them from several threads.
// Plain C++ (no Python.h) so it is tested under real threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumivore::bindings {

class BorrowWord {
 public:
  static constexpr std::int64_t kExclusive = -1;
  static constexpr std::int64_t kRecording = -2;

  // Takes one shared borrow; false (and nothing changed) when the word is held exclusively.
  bool try_acquire_shared() noexcept { return try_shared() == 0; }
  void release_shared() noexcept { word_.fetch_sub(1, std::memory_order_release); }

  // Takes the exclusive borrow as `kind` (kExclusive or kRecording); false (and nothing changed) when
  // any borrow is held.
  bool try_acquire_exclusive(std::int64_t kind = kExclusive) noexcept { return try_exclusive(kind) == 0; }
  void release_exclusive() noexcept { word_.store(0, std::memory_order_release); }

  // As the try_ forms, except that while a recording holds the word, `pause()` is called and the
  // acquisition tried again; any other conflicting holder refuses at once.
  template <typename Pause>
  bool acquire_shared_or_wait(Pause&& pause) {
    for (;;) {
      const std::int64_t held = try_shared();
      if (held == 0) return true;
      if (held != kRecording) return false;
      pause();
    }
  }
  template <typename Pause>
  bool acquire_exclusive_or_wait(std::int64_t kind, Pause&& pause) {
    for (;;) {
      const std::int64_t held = try_exclusive(kind);
      if (held == 0) return true;
      if (held != kRecording) return false;
      pause();
    }
  }

  std::int64_t load() const noexcept { return word_.load(std::memory_order_relaxed); }

 private:
  // One attempt each: 0 when taken, else the exclusive value that refused it (shared) or the value
  // seen (exclusive).
  std::int64_t try_shared() noexcept {
    std::int64_t current = word_.load(std::memory_order_relaxed);
    while (current >= 0) {
      if (word_.compare_exchange_weak(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return 0;
      }
    }
    return current;
  }
  std::int64_t try_exclusive(std::int64_t kind) noexcept {
    std::int64_t expected = 0;
    if (word_.compare_exchange_strong(expected, kind, std::memory_order_acquire, std::memory_order_relaxed)) return 0;
    return expected;
  }

  std::atomic<std::int64_t> word_{0};
};

// Holds one borrow until destroyed; `held()` is false when the acquisition was refused.
class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowWord& word) noexcept : word_(word.try_acquire_shared() ? &word : nullptr) {}
  template <typename Pause>
  SharedBorrow(BorrowWord& word, Pause&& pause) : word_(word.acquire_shared_or_wait(pause) ? &word : nullptr) {}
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
  explicit ExclusiveBorrow(BorrowWord& word, std::int64_t kind = BorrowWord::kExclusive) noexcept
      : word_(word.try_acquire_exclusive(kind) ? &word : nullptr) {}
  template <typename Pause>
  ExclusiveBorrow(BorrowWord& word, std::int64_t kind, Pause&& pause)
      : word_(word.acquire_exclusive_or_wait(kind, pause) ? &word : nullptr) {}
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

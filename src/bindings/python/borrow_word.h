// The borrow word that guards every Python-visible instance against conflicting concurrent calls.
//
// 0 means free, n > 0 means n shared borrows are held, -1 (kExclusive) means one exclusive borrow is
// held; no other value occurs. Shared borrows overlap; an exclusive one excludes every other.
//
// A conflict with another thread waits: the caller sleeps on the word (a futex, through
// std::atomic::wait) until a release wakes it, then tries again. Test suites send requests from thread
// pools and live-server threads through one coverage map, and a refusal there would lose exchanges
// and fail requests that pass untracked. What the caller does while it sleeps is its own (the binding
// layer detaches from the interpreter, method_entry.h).
//
// A conflict with the calling thread itself is refused at once: a borrow taken again from inside the
// call that holds it (Python code run by that call, a callback) would wait for itself. Each thread
// keeps the borrows it holds in a stack of Borrow objects, so the check is a walk of a few frames.
// A wait that would close a cycle is refused the same way: thread A holding X waits for Y, held by
// thread B, which now asks for X. Waits for an exclusive holder are followed from holder to what it
// waits for; shared holders are not followed, since no call waits for anything while it holds a shared
// borrow of an object that another call takes exclusively (the map's sharing calls run no Python code;
// plugins, hooks and wrappers are only ever borrowed shared).
//
// Plain C++ (no Python.h) so it is tested under real threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumivore::bindings {

class Borrow;
class BorrowWord;

// What one thread holds and waits for. Records outlive their threads (a finished thread's record is
// reused by a later one), so another thread may read one at any time.
struct BorrowThread {
  const Borrow* top = nullptr;                          // innermost borrow held; this thread only
  std::atomic<const BorrowWord*> waiting_for{nullptr};  // read by other threads' cycle checks

  static BorrowThread& current();
};

class BorrowWord {
 public:
  static constexpr std::int32_t kExclusive = -1;

  std::int32_t load() const noexcept { return word_.load(std::memory_order_relaxed); }

 private:
  friend class Borrow;

  // One attempt: true when taken.
  bool try_shared() noexcept {
    std::int32_t current = word_.load(std::memory_order_relaxed);
    while (current >= 0) {
      if (word_.compare_exchange_weak(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  bool try_exclusive() noexcept {
    std::int32_t expected = 0;
    return word_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void release_shared() noexcept {
    if (word_.fetch_sub(1, std::memory_order_release) == 1) word_.notify_all();
  }
  void release_exclusive() noexcept {
    owner_.store(nullptr);
    word_.store(0, std::memory_order_release);
    word_.notify_all();
  }

  std::atomic<std::int32_t> word_{0};
  // The thread that holds the word exclusively, for cycle checks; nullptr otherwise.
  std::atomic<BorrowThread*> owner_{nullptr};
};

// One borrow of a word, held until destroyed; held() is false when it was refused (re-entry or a
// cycle, see above). Borrows of one thread must end in the reverse order of their taking, as scopes do.
class Borrow {
 public:
  enum class Mode : std::uint8_t { shared, exclusive };

  // Takes the borrow; while another thread holds the word in a conflicting way, calls
  // `sleep(word, observed)`, which must return once the word no longer holds `observed` (or sooner),
  // for example through BorrowWord-aware sleep_until_changed.
  template <typename Sleep>
  Borrow(BorrowWord& word, Mode mode, Sleep&& sleep) : word_(word), mode_(mode), thread_(BorrowThread::current()) {
    if (held_by_this_thread(word, mode)) return;
    for (;;) {
      if (mode == Mode::shared ? word.try_shared() : word.try_exclusive()) break;
      const std::int32_t observed = word.word_.load(std::memory_order_acquire);
      if (observed == 0 || (mode == Mode::shared && observed > 0)) continue;  // released meanwhile
      // Announced before the check (both sequentially consistent): of two threads about to close a
      // cycle, at least one sees the other's wait.
      thread_.waiting_for.store(&word);
      if (would_close_cycle(word)) {
        thread_.waiting_for.store(nullptr);
        return;
      }
      sleep(word, observed);
      thread_.waiting_for.store(nullptr);
    }
    if (mode == Mode::exclusive) word.owner_.store(&thread_);
    taken_ = true;
    push();
  }

  // A mark that this thread is inside a call that holds `word` exclusively in all but the word itself:
  // the thread's own later borrows of `word` are refused as re-entry, other threads are not held up.
  // held() is false when this thread holds `word` already.
  struct Mark {};
  Borrow(BorrowWord& word, Mark) : word_(word), mode_(Mode::exclusive), thread_(BorrowThread::current()) {
    if (held_by_this_thread(word, Mode::exclusive)) return;
    push();
  }

  ~Borrow() {
    if (!pushed_) return;
    thread_.top = below_;
    if (!taken_) return;
    if (mode_ == Mode::shared) {
      word_.release_shared();
    } else {
      word_.release_exclusive();
    }
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

  bool held() const noexcept { return pushed_; }

  // Sleeps until `word` may no longer hold `observed` (a wake-up or a change).
  static void sleep_until_changed(const BorrowWord& word, std::int32_t observed) { word.word_.wait(observed); }

 private:
  void push() noexcept {
    below_ = thread_.top;
    thread_.top = this;
    pushed_ = true;
  }

  // Whether this thread holds `word` in a way that conflicts with `mode` (shared with shared does not).
  bool held_by_this_thread(const BorrowWord& word, Mode mode) const noexcept {
    for (const Borrow* b = thread_.top; b != nullptr; b = b->below_) {
      if (&b->word_ == &word && (b->mode_ == Mode::exclusive || mode == Mode::exclusive)) return true;
    }
    return false;
  }

  // Whether waiting for `word` would wait, through exclusive holders and what they wait for, for this
  // thread. Holders change while this runs: a stale answer can only refuse a wait that was about to be
  // a deadlock a moment ago, or miss one that the next round of waiting finds.
  bool would_close_cycle(const BorrowWord& word) const noexcept {
    const BorrowWord* at = &word;
    for (int hop = 0; hop < 64 && at != nullptr; ++hop) {
      const BorrowThread* holder = at->owner_.load();
      if (holder == nullptr) return false;
      if (holder == &thread_) return true;
      at = holder->waiting_for.load();
    }
    return false;
  }

  BorrowWord& word_;
  Mode mode_;
  BorrowThread& thread_;
  const Borrow* below_ = nullptr;
  bool pushed_ = false;  // in this thread's stack: held, or marked
  bool taken_ = false;   // the word itself was taken
};

// Refusal texts that reach Python as RuntimeError.
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "Already borrowed";

}  // namespace lumivore::bindings

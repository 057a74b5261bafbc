// The borrow word that guards every Python-visible instance against conflicting concurrent calls.
//
// Holders: none, any number of shared borrows, or one exclusive borrow. Shared borrows overlap; an
// exclusive one excludes every other.
//
// A conflict with another thread waits. Test suites send requests from thread pools and live-server
// threads through one coverage map, and each recording holds the map for a few microseconds: the wait
// must keep that throughput and still let nobody starve.
//  - Barging: a caller that finds the word free takes it, even while others wait (when nobody waits,
//    a shared caller also joins shared holders). A thread that is running takes the word at once
//    instead of handing it to a sleeper that needs a wake-up and a context switch first.
//  - A caller that cannot take the word spins a little (the holder is usually about to leave), then
//    joins a queue and sleeps.
//  - A release with waiters wakes the queue's head (an exclusive waiter alone, or the run of shared
//    waiters at the head together, so readers behind a writer go in at once). A woken waiter tries
//    again like a barger; when it loses, it goes back to the head of the queue.
//  - Hand-over: once the head has waited longer than kHandOverAfter, barging stops: newcomers queue,
//    and releases hand the word straight to the head until the queue's head has not waited that
//    long. So a thread that loops over a call delays a waiter by at most about that bound.
// What the caller does while it sleeps is its own (the binding layer detaches from the interpreter
// and wakes now and then for signals, method_entry.h); a sleep may throw to give up the wait, which
// leaves the queue as if the caller had never come.
//
// A conflict with the calling thread itself is refused at once: a borrow taken again from inside the
// call that holds it (Python code run by that call, a callback) would wait for itself. Each thread
// keeps the borrows it holds in a stack of Borrow objects, so the check is a walk of a few frames. A
// shared borrow of a word that the thread already holds shared is taken without queueing (a queued
// exclusive waiter waits for the outer borrow, which would otherwise wait for it).
// A wait that would close a cycle is refused the same way: thread A holding X waits for Y, held by
// thread B, which now asks for X. Waits for an exclusive holder are followed from holder to what it
// waits for; shared holders are not followed, since no call waits for anything while it holds a shared
// borrow of an object that another call takes exclusively (the map's sharing calls run no Python code;
// plugins, hooks and wrappers are only ever borrowed shared).
//
// fork(). The child process has only the thread that forked: whoever else held or waited for a word
// does not exist there, and a wait for them would never end. A word that asks for it (watch_forks)
// is put right in the child before anything else runs: its queue is emptied and the holds of the
// threads that are gone are dropped, the forking thread's own holds kept; but when a thread that is
// gone held it exclusively, its call may have left the guarded object half changed, and every later
// borrow of it is refused (forked_mid_call()) instead.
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

// A flag one thread sleeps on until another changes it (a futex).
using WakeFlag = std::atomic<std::uint32_t>;

// Sleeps while `flag` holds `observed`: returns once it may differ (a wake-up), or after at most
// `timeout_ms` milliseconds (negative: no limit).
void sleep_on_flag(const WakeFlag& flag, std::uint32_t observed, int timeout_ms);
// Wakes every sleeper on `flag`. The flag may be gone by then (its owner saw the change and left):
// the call touches only the address, which a futex allows.
void wake_flag(const WakeFlag& flag);

class BorrowWord {
 public:
  static constexpr std::int32_t kExclusive = -1;
  // How long the queue's head may wait before barging stops and releases hand the word to it.
  static constexpr std::int64_t kHandOverAfterNs = 1'000'000;

  BorrowWord() = default;
  ~BorrowWord();
  BorrowWord(const BorrowWord&) = delete;
  BorrowWord& operator=(const BorrowWord&) = delete;

  // The holders now: 0 free, n > 0 shared borrows, kExclusive.
  std::int32_t load() const noexcept {
    const std::uint32_t state = state_.load(std::memory_order_relaxed);
    if (state & kExclusiveBit) return kExclusive;
    return static_cast<std::int32_t>(state & kSharedMask);
  }

  // Puts this word right in the child of every later fork() (see above); once, before other threads
  // use it. Until the word is destroyed.
  void watch_forks();
  // Whether a thread that did not survive a fork held the word exclusively: it is refused for good.
  bool forked_mid_call() const noexcept { return forked_mid_call_; }

 private:
  friend class Borrow;

  // state_: the shared count and four bits. queued: the queue is not empty (releases then look at
  // it). hand_over: the head waited too long; nobody barges, releases grant the word to the head.
  // woken: a woken waiter is on its way to try again, so releases need not wake another. Queue
  // changes and the flag bits change under the queue lock; holders come and go by compare-and-swap.
  static constexpr std::uint32_t kWokenBit = 1u << 28;
  static constexpr std::uint32_t kHandOverBit = 1u << 29;
  static constexpr std::uint32_t kExclusiveBit = 1u << 30;
  static constexpr std::uint32_t kQueuedBit = 1u << 31;
  static constexpr std::uint32_t kSharedMask = kWokenBit - 1;
  static constexpr std::uint32_t kHolders = kExclusiveBit | kSharedMask;

  // A waiter's flag: asleep in the queue, granted the word (it holds it now), or woken (out of the
  // queue, to try again).
  static constexpr std::uint32_t kAsleep = 0;
  static constexpr std::uint32_t kGranted = 1;
  static constexpr std::uint32_t kWoken = 2;

  // One queued caller, on its own stack.
  struct Waiter {
    bool exclusive;
    WakeFlag flag{kAsleep};  // set by the thread that grants the word or wakes the waiter
    Waiter* next = nullptr;
    Waiter* prev = nullptr;
    std::int64_t since = 0;  // when it first queued (steady clock, ns)
  };

  static bool compatible(std::uint32_t state, bool exclusive) noexcept {
    if (exclusive) return (state & kHolders) == 0;
    return (state & kExclusiveBit) == 0;
  }
  static std::uint32_t taken(std::uint32_t state, bool exclusive) noexcept {
    return exclusive ? state | kExclusiveBit : state + 1;
  }
  // Whether a caller that is not queued may take the word now: not during a hand-over; while
  // others wait, only a free word.
  static bool may_barge(std::uint32_t state, bool exclusive) noexcept {
    if (state & kHandOverBit) return false;
    if (state & kQueuedBit) return (state & kHolders) == 0;
    return compatible(state, exclusive);
  }

  // The lock-free path.
  bool try_take(bool exclusive) noexcept {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    while (may_barge(state, exclusive)) {
      if (state_.compare_exchange_weak(state, taken(state, exclusive), std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  // Another shared borrow by a thread that holds one already.
  void take_nested_shared() noexcept { state_.fetch_add(1, std::memory_order_acquire); }

  // Slow paths (borrow_word.cpp). spin_then_take: try_take for a short while. enqueue_or_take: under
  // the queue lock, takes the word if it may, else queues `waiter` (false). retake: a woken waiter
  // tries again; when it loses, it is queued again at the head (false). cancel: a waiter gives up;
  // if the word was granted to it meanwhile, it is released again.
  bool spin_then_take(bool exclusive) noexcept;
  bool enqueue_or_take(Waiter& waiter) noexcept;
  bool retake(Waiter& waiter) noexcept;
  void cancel(Waiter& waiter) noexcept;
  void release(bool exclusive) noexcept;
  // REQUIRES: the queue lock. Wakes the queue's head, or grants it the word during a hand-over, as
  // far as the holders allow; clears the queued bit of an empty queue.
  void serve_queue() noexcept;
  // REQUIRES: the queue lock and the hand-over bit. Grants the word to the queue's head.
  void grant_queued(std::uint32_t state) noexcept;
  // The waiters from the head up to the first one that cannot share the word with them.
  Waiter* head_run_end() const noexcept;
  // REQUIRES: the queue lock. Takes the waiters from the head up to `rest` out of the queue and sets
  // their flags to `flag` (kWoken or kGranted), waking them.
  void take_head_run(Waiter* rest, std::uint32_t flag) noexcept;
  void unlink(Waiter& waiter) noexcept;
  void lock_queue() noexcept;
  void unlock_queue() noexcept { queue_lock_.store(0, std::memory_order_release); }
  // In a fork's child, run by the forking thread (the only one): see above.
  void reset_in_child() noexcept;
  static void before_fork() noexcept;
  static void after_fork_in_parent() noexcept;
  static void after_fork_in_child() noexcept;

  std::atomic<std::uint32_t> state_{0};
  std::atomic<std::uint32_t> queue_lock_{0};
  Waiter* first_ = nullptr;  // the queue, under queue_lock_
  Waiter* last_ = nullptr;
  // The thread that holds the word exclusively, for cycle checks; nullptr otherwise. Set by the holder
  // itself once it has the word (never by the thread that hands it over, so a waiter never meets
  // itself as the holder of what it waits for).
  std::atomic<BorrowThread*> owner_{nullptr};
  // Watched words form a list (watch_forks), under the list's own lock.
  bool watched_ = false;
  bool forked_mid_call_ = false;  // set only in a fork's child, before other threads exist
  BorrowWord* watched_prev_ = nullptr;
  BorrowWord* watched_next_ = nullptr;
};

// One borrow of a word, held until destroyed; held() is false when it was refused (re-entry or a
// cycle, see above). Borrows of one thread must end in the reverse order of their taking, as scopes do.
class Borrow {
 public:
  enum class Mode : std::uint8_t { shared, exclusive };

  // Takes the borrow; while other threads hold the word (or, during a hand-over, wait for it), calls
  // `sleep(flag, observed)`, which must return once `flag` may no longer hold `observed` (or sooner,
  // for example through sleep_on_flag), or throw to give up the wait (the exception propagates).
  template <typename Sleep>
  Borrow(BorrowWord& word, Mode mode, Sleep&& sleep) : word_(word), mode_(mode), thread_(BorrowThread::current()) {
    const bool exclusive = mode == Mode::exclusive;
    const Held held = held_by_this_thread(word);
    if (held == Held::exclusive || (held == Held::shared && exclusive)) return;
    if (held == Held::shared) {
      word.take_nested_shared();
    } else if (!word.try_take(exclusive) && !wait(word, exclusive, sleep)) {
      return;
    }
    if (exclusive) word.owner_.store(&thread_);
    taken_ = true;
    push();
  }

  // Takes the borrow only if the word can be taken at once, without waiting (a caller with something
  // else to do meanwhile); held() is false otherwise, and when this thread holds the word already.
  struct Try {};
  Borrow(BorrowWord& word, Mode mode, Try) : word_(word), mode_(mode), thread_(BorrowThread::current()) {
    const bool exclusive = mode == Mode::exclusive;
    if (held_by_this_thread(word) != Held::none || !word.try_take(exclusive)) return;
    if (exclusive) word.owner_.store(&thread_);
    taken_ = true;
    push();
  }

  // A mark that this thread is inside a call that holds `word` exclusively in all but the word itself:
  // the thread's own later borrows of `word` are refused as re-entry, other threads are not held up.
  // held() is false when this thread holds `word` already.
  struct Mark {};
  Borrow(BorrowWord& word, Mark) : word_(word), mode_(Mode::exclusive), thread_(BorrowThread::current()) {
    if (held_by_this_thread(word) != Held::none) return;
    push();
  }

  ~Borrow() {
    if (!pushed_) return;
    thread_.top = below_;
    if (taken_) word_.release(mode_ == Mode::exclusive);
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

  bool held() const noexcept { return pushed_; }
  // Refused because a thread lost in a fork held the word (BorrowWord::forked_mid_call).
  bool refused_after_fork() const noexcept { return !pushed_ && word_.forked_mid_call(); }

  // A sleep without a time limit, for callers that need nothing else while they wait.
  static void sleep_until_changed(const WakeFlag& flag, std::uint32_t observed) { sleep_on_flag(flag, observed, -1); }

 private:
  friend class BorrowWord;
  enum class Held : std::uint8_t { none, shared, exclusive };  // exclusive: a borrow or a mark

  // Spins, then queues and sleeps until the word is taken or granted (true), or gives up on a cycle
  // (false) or when `sleep` throws (rethrown). The cycle check runs before every sleep, as holders
  // change.
  template <typename Sleep>
  bool wait(BorrowWord& word, bool exclusive, Sleep& sleep) {
    if (word.forked_mid_call()) return false;
    if (word.spin_then_take(exclusive)) return true;
    BorrowWord::Waiter waiter{exclusive};
    if (word.enqueue_or_take(waiter)) return true;
    struct Announced {
      BorrowThread& thread;
      ~Announced() { thread.waiting_for.store(nullptr); }
    } announced{thread_};
    try {
      for (;;) {
        const std::uint32_t flag = waiter.flag.load(std::memory_order_acquire);
        if (flag == BorrowWord::kGranted) return true;
        if (flag == BorrowWord::kWoken) {
          if (word.retake(waiter)) return true;
          continue;
        }
        // Announced before the check (both sequentially consistent): of two threads about to close a
        // cycle, at least one sees the other's wait.
        thread_.waiting_for.store(&word);
        if (would_close_cycle(word)) {
          word.cancel(waiter);
          return false;
        }
        sleep(static_cast<const WakeFlag&>(waiter.flag), BorrowWord::kAsleep);
      }
    } catch (...) {
      word.cancel(waiter);
      throw;
    }
  }

  void push() noexcept {
    below_ = thread_.top;
    thread_.top = this;
    pushed_ = true;
  }

  // The strongest hold of `word` in this thread's stack. A wait for `word` counts as exclusive: a
  // call made by code that runs during the wait (a signal handler, a finaliser) would queue behind it.
  Held held_by_this_thread(const BorrowWord& word) const noexcept {
    if (thread_.waiting_for.load(std::memory_order_relaxed) == &word) return Held::exclusive;
    Held held = Held::none;
    for (const Borrow* b = thread_.top; b != nullptr; b = b->below_) {
      if (&b->word_ != &word) continue;
      if (b->mode_ == Mode::exclusive) return Held::exclusive;
      held = Held::shared;
    }
    return held;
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
inline constexpr const char* kForkedMidCall =
    "Unusable after fork(): another thread was changing this object when the process forked, so its "
    "state may be half changed";

}  // namespace lumivore::bindings

#include "bindings/python/borrow_word.h"
#include "bindings/python/recording_path.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivore::bindings {
namespace {

static_assert(sizeof(WakeFlag) == sizeof(std::uint32_t) && WakeFlag::is_always_lock_free,
              "a wake flag is a plain 32-bit word to the kernel");

// Records of finished threads, for reuse. Records are never freed: another thread's cycle check may
// still read one after its thread ended.
struct RecordPool {
  std::mutex mutex;
  std::vector<BorrowThread*> free;
  std::size_t made = 0;  // records ever made; `free` has room for all of them
};

RecordPool& pool() {
  static RecordPool* instance = new RecordPool();  // never destroyed: threads may end after static exit
  return *instance;
}

// The calling thread's record, returned to the pool when the thread ends.
struct ThreadRecord {
  BorrowThread* record;
  ThreadRecord() {
    RecordPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.free.empty()) {
      // Room for the record's return is made now: the return runs in a thread's exit, where a failed
      // allocation would end the process.
      p.free.reserve(p.made + 1);
      record = new BorrowThread();
      ++p.made;
    } else {
      record = p.free.back();
      p.free.pop_back();
    }
  }
  ~ThreadRecord() {
    record->top = nullptr;
    record->waiting_for.store(nullptr);
    RecordPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.free.push_back(record);
  }
};

std::uint32_t* futex_address(const WakeFlag& flag) {
  return reinterpret_cast<std::uint32_t*>(const_cast<WakeFlag*>(&flag));
}

}  // namespace

LUMIVORE_RECORDING_PATH BorrowThread& BorrowThread::current() {
  thread_local ThreadRecord record;
  return *record.record;
}

void sleep_on_flag(const WakeFlag& flag, std::uint32_t observed, int timeout_ms) {
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  // EINTR, EAGAIN (changed already) and ETIMEDOUT all mean: look again.
  syscall(SYS_futex, futex_address(flag), FUTEX_WAIT_PRIVATE, observed, timeout_ms < 0 ? nullptr : &limit, nullptr, 0);
}

void wake_flag(const WakeFlag& flag) {
  syscall(SYS_futex, futex_address(flag), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

namespace {

std::int64_t now_ns() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The words that watch forks.
struct WatchedWords {
  std::mutex mutex;
  BorrowWord* first = nullptr;
};

WatchedWords& watched_words() {
  static WatchedWords* instance = new WatchedWords();  // never destroyed: words may outlive static exit
  return *instance;
}

}  // namespace

BorrowWord::~BorrowWord() {
  if (!watched_) return;
  WatchedWords& words = watched_words();
  std::lock_guard<std::mutex> lock(words.mutex);
  if (watched_prev_ != nullptr) {
    watched_prev_->watched_next_ = watched_next_;
  } else {
    words.first = watched_next_;
  }
  if (watched_next_ != nullptr) watched_next_->watched_prev_ = watched_prev_;
}

void BorrowWord::watch_forks() {
  static const bool registered = [] {
    pthread_atfork(&BorrowWord::before_fork, &BorrowWord::after_fork_in_parent, &BorrowWord::after_fork_in_child);
    return true;
  }();
  static_cast<void>(registered);
  if (watched_) return;
  WatchedWords& words = watched_words();
  std::lock_guard<std::mutex> lock(words.mutex);
  watched_ = true;
  watched_prev_ = nullptr;
  watched_next_ = words.first;
  if (words.first != nullptr) words.first->watched_prev_ = this;
  words.first = this;
}

// The list stays locked across the fork, so the child never finds it half changed.
void BorrowWord::before_fork() noexcept { watched_words().mutex.lock(); }
void BorrowWord::after_fork_in_parent() noexcept { watched_words().mutex.unlock(); }

void BorrowWord::after_fork_in_child() noexcept {
  WatchedWords& words = watched_words();
  for (BorrowWord* word = words.first; word != nullptr; word = word->watched_next_) word->reset_in_child();
  words.mutex.unlock();
}

void BorrowWord::reset_in_child() noexcept {
  // The forking thread's own holds stand; everyone else's are gone.
  const BorrowThread& survivor = BorrowThread::current();
  std::uint32_t own_shared = 0;
  bool own_exclusive = false;
  for (const Borrow* b = survivor.top; b != nullptr; b = b->below_) {
    if (&b->word_ != this || !b->taken_) continue;
    if (b->mode_ == Borrow::Mode::exclusive) {
      own_exclusive = true;
    } else {
      ++own_shared;
    }
  }
  const std::uint32_t state = state_.load(std::memory_order_relaxed);
  queue_lock_.store(0, std::memory_order_relaxed);  // a thread that is gone may have held it
  first_ = nullptr;
  last_ = nullptr;
  if ((state & kExclusiveBit) != 0 && !own_exclusive) {
    // Held for good by nobody: every later borrow conflicts and is refused (Borrow::wait).
    forked_mid_call_ = true;
    owner_.store(nullptr, std::memory_order_relaxed);
    state_.store(kExclusiveBit, std::memory_order_relaxed);
    return;
  }
  if (!own_exclusive) owner_.store(nullptr, std::memory_order_relaxed);
  state_.store(own_exclusive ? kExclusiveBit : own_shared, std::memory_order_relaxed);
}

void BorrowWord::lock_queue() noexcept {
  // Held for a few instructions; a holder that loses its processor is waited for by yielding.
  for (;;) {
    std::uint32_t expected = 0;
    if (queue_lock_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    std::this_thread::yield();
  }
}

bool BorrowWord::spin_then_take(bool exclusive) noexcept {
  // Some 3-4 us (a pause takes 13-15 ns on our Xeons): long enough to wait out a few recordings'
  // applies (under a microsecond each) queued ahead, short against the sleep and wake-up it saves.
  // 64 pauses slept in twice to three times as many waits and recorded fewer exchanges per second,
  // also on two cores; 1024 did no better than 256.
  constexpr int kSpins = 256;
  for (int i = 0; i < kSpins; ++i) {
    cpu_relax();
    if (try_take(exclusive)) return true;
  }
  return false;
}

bool BorrowWord::enqueue_or_take(Waiter& waiter) noexcept {
  waiter.since = now_ns();
  lock_queue();
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (may_barge(state, waiter.exclusive)) {
      if (state_.compare_exchange_weak(state, taken(state, waiter.exclusive), std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        unlock_queue();
        return true;
      }
      continue;
    }
    // From here on every release looks at the queue, so none passes unseen.
    if (state_.compare_exchange_weak(state, state | kQueuedBit, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      break;
    }
  }
  waiter.prev = last_;
  waiter.next = nullptr;
  if (last_ != nullptr) {
    last_->next = &waiter;
  } else {
    first_ = &waiter;
  }
  last_ = &waiter;
  // The holders may have left between the first look and the queued bit.
  serve_queue();
  unlock_queue();
  return false;
}

bool BorrowWord::retake(Waiter& waiter) noexcept {
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  while ((state & kHandOverBit) == 0 && compatible(state, waiter.exclusive)) {
    if (state_.compare_exchange_weak(state, taken(state, waiter.exclusive) & ~kWokenBit, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return true;
    }
  }
  // Lost to a barger (or a hand-over began): back to the head of the queue, which a long enough
  // wait turns into a hand-over.
  lock_queue();
  waiter.flag.store(kAsleep, std::memory_order_relaxed);
  waiter.prev = nullptr;
  waiter.next = first_;
  if (first_ != nullptr) {
    first_->prev = &waiter;
  } else {
    last_ = &waiter;
  }
  first_ = &waiter;
  const bool starving = now_ns() - waiter.since > kHandOverAfterNs;
  state = state_.load(std::memory_order_relaxed);
  for (;;) {
    std::uint32_t next = (state | kQueuedBit) & ~kWokenBit;
    if (starving) next |= kHandOverBit;
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  // The holder may have left meanwhile: its release saw the woken bit and woke nobody.
  serve_queue();
  unlock_queue();
  return false;
}

BorrowWord::Waiter* BorrowWord::head_run_end() const noexcept {
  Waiter* end = first_;
  if (end->exclusive) return end->next;
  while (end != nullptr && !end->exclusive) end = end->next;
  return end;
}

void BorrowWord::serve_queue() noexcept {
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  Waiter* rest = nullptr;
  for (;;) {
    if (first_ == nullptr) {
      if (state_.compare_exchange_weak(state, state & ~(kQueuedBit | kHandOverBit), std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if (state & kHandOverBit) {
      grant_queued(state);
      return;
    }
    if ((state & kWokenBit) != 0 || !compatible(state, first_->exclusive)) return;
    rest = head_run_end();
    std::uint32_t next = state | kWokenBit;
    if (rest == nullptr) next &= ~kQueuedBit;
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  take_head_run(rest, kWoken);
}

void BorrowWord::grant_queued(std::uint32_t state) noexcept {
  Waiter* rest = nullptr;
  for (;;) {
    std::uint32_t next = state & ~(kQueuedBit | kHandOverBit);
    rest = first_;
    while (rest != nullptr && compatible(next, rest->exclusive)) {
      next = taken(next, rest->exclusive);
      const bool alone = rest->exclusive;
      rest = rest->next;
      if (alone) break;
    }
    if (rest == first_) return;  // the holders allow nobody yet: the next release comes back here
    if (rest != nullptr) {
      next |= kQueuedBit;
      // The hand-over goes on while the new head has waited too long as well.
      if (now_ns() - rest->since > kHandOverAfterNs) next |= kHandOverBit;
    }
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  take_head_run(rest, kGranted);
}

void BorrowWord::take_head_run(Waiter* rest, std::uint32_t flag) noexcept {
  Waiter* taken = first_;
  first_ = rest;
  if (rest != nullptr) {
    rest->prev = nullptr;
  } else {
    last_ = nullptr;
  }
  while (taken != rest) {
    // Read before the flag is set: the waiter may leave (and its stack go) once it sees it.
    Waiter* following = taken->next;
    taken->flag.store(flag, std::memory_order_release);
    wake_flag(taken->flag);
    taken = following;
  }
}

void BorrowWord::unlink(Waiter& waiter) noexcept {
  if (waiter.prev != nullptr) {
    waiter.prev->next = waiter.next;
  } else {
    first_ = waiter.next;
  }
  if (waiter.next != nullptr) {
    waiter.next->prev = waiter.prev;
  } else {
    last_ = waiter.prev;
  }
}

void BorrowWord::cancel(Waiter& waiter) noexcept {
  lock_queue();
  const std::uint32_t flag = waiter.flag.load(std::memory_order_acquire);
  if (flag == kGranted) {
    unlock_queue();
    release(waiter.exclusive);
    return;
  }
  if (flag == kWoken) {
    // Out of the queue already; the release that woke it must not be lost.
    state_.fetch_and(~kWokenBit, std::memory_order_acq_rel);
  } else {
    unlink(waiter);
  }
  // An exclusive waiter that leaves may have held back the shared ones behind it.
  serve_queue();
  unlock_queue();
}

void BorrowWord::release(bool exclusive) noexcept {
  if (exclusive) owner_.store(nullptr);
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  std::uint32_t next = 0;
  do {
    next = exclusive ? state & ~kExclusiveBit : state - 1;
  } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  // A woken waiter is on its way (it queues again and looks at the word when it loses).
  if ((next & kQueuedBit) == 0 || (next & kWokenBit) != 0) return;
  lock_queue();
  serve_queue();
  unlock_queue();
}

}  // namespace lumivore::bindings

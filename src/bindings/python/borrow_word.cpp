#include "bindings/python/borrow_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

BorrowThread& BorrowThread::current() {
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

void BorrowWord::lock_queue() noexcept {
  // Held for a few instructions; a holder that loses its processor is waited for by yielding.
  for (;;) {
    std::uint32_t expected = 0;
    if (queue_lock_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    std::this_thread::yield();
  }
}

bool BorrowWord::enqueue_or_take(Waiter& waiter) noexcept {
  lock_queue();
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    if ((state & kQueuedBit) == 0 && compatible(state, waiter.exclusive)) {
      if (state_.compare_exchange_weak(state, taken(state, waiter.exclusive), std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        unlock_queue();
        return true;
      }
      continue;
    }
    // From here on every release takes the queue lock, so none passes unseen.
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
  grant_queued();
  unlock_queue();
  return false;
}

void BorrowWord::grant_queued() noexcept {
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  Waiter* rest = nullptr;
  for (;;) {
    std::uint32_t next = state & ~kQueuedBit;
    rest = first_;
    while (rest != nullptr && compatible(next, rest->exclusive)) {
      next = taken(next, rest->exclusive);
      const bool alone = rest->exclusive;
      rest = rest->next;
      if (alone) break;
    }
    if (rest != nullptr) next |= kQueuedBit;
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  Waiter* granted = first_;
  first_ = rest;
  if (rest != nullptr) {
    rest->prev = nullptr;
  } else {
    last_ = nullptr;
  }
  while (granted != rest) {
    // Read before the hand-over: the waiter may leave (and its stack go) once the flag is set.
    Waiter* following = granted->next;
    granted->granted.store(1, std::memory_order_release);
    wake_flag(granted->granted);
    granted = following;
  }
}

void BorrowWord::cancel(Waiter& waiter) noexcept {
  lock_queue();
  if (waiter.granted.load(std::memory_order_acquire) != 0) {
    unlock_queue();
    release(waiter.exclusive);
    return;
  }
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
  // An exclusive waiter that leaves may have held back the shared ones behind it.
  grant_queued();
  unlock_queue();
}

void BorrowWord::release(bool exclusive) noexcept {
  if (exclusive) owner_.store(nullptr);
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  while ((state & kQueuedBit) == 0) {
    const std::uint32_t next = exclusive ? state & ~kExclusiveBit : state - 1;
    if (state_.compare_exchange_weak(state, next, std::memory_order_release, std::memory_order_relaxed)) return;
  }
  lock_queue();
  state = state_.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint32_t next = exclusive ? state & ~kExclusiveBit : state - 1;
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  grant_queued();
  unlock_queue();
}

}  // namespace lumivore::bindings

// A global operator new that can be told to fail from the Nth allocation on (as memory that has run
// out stays out), for the tests of what code does when an allocation fails. The replacements are
// definitions: include this from exactly one source of a test executable.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace lumivore::testing {

// Allocations left before every later one fails; below 0: never fail.
inline std::atomic<long> allocations_before_failure{-1};
// Blocks taken from operator new and not given back yet: what a failed operation must leave as it found.
inline std::atomic<long> live_allocations{0};

// What fail_each_allocation_in_turn saw: the text of the run that succeeded, and the runs that failed.
struct FailedInTurn {
  std::string made;
  long failures;
};
// Runs `make` (giving a std::string) with every allocation failing from the Nth on, for N = 0, 1, ...,
// until a run succeeds; each failure must come out of it as std::bad_alloc (anything else escapes).
template <typename Make>
FailedInTurn fail_each_allocation_in_turn(Make make) {
  for (long n = 0;; ++n) {
    allocations_before_failure = n;
    try {
      std::string made = make();
      allocations_before_failure = -1;
      return {std::move(made), n};
    } catch (const std::bad_alloc&) {
      allocations_before_failure = -1;
    }
  }
}

}  // namespace lumivore::testing

namespace lumivore::testing {
// Counts one allocation down towards the failure; throws std::bad_alloc when it is the one to fail.
inline void take_allocation_turn() {
  if (const long left = allocations_before_failure.load(std::memory_order_relaxed); left >= 0) {
    if (left == 0) throw std::bad_alloc();
    allocations_before_failure.store(left - 1, std::memory_order_relaxed);
  }
}
}  // namespace lumivore::testing

void* operator new(std::size_t size) {
  lumivore::testing::take_allocation_turn();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    lumivore::testing::live_allocations.fetch_add(1, std::memory_order_relaxed);
    return memory;
  }
  throw std::bad_alloc();
}
// Over-aligned types (declared alignas) fail in turn too; free gives their blocks back.
void* operator new(std::size_t size, std::align_val_t alignment) {
  lumivore::testing::take_allocation_turn();
  void* memory = nullptr;
  if (posix_memalign(&memory, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  lumivore::testing::live_allocations.fetch_add(1, std::memory_order_relaxed);
  return memory;
}
namespace lumivore::testing {
inline void give_back(void* memory) noexcept {
  if (memory == nullptr) return;
  live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(memory);
}
}  // namespace lumivore::testing
// Every other form that pairs with the deletes below goes through the one above, so that no memory
// of another allocator (a sanitizer's, say) reaches them.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return ::operator new(size, nothrow); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, alignment, nothrow);
}
// The compiler cannot see that these take memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { lumivore::testing::give_back(memory); }
void operator delete(void* memory, std::size_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { lumivore::testing::give_back(memory); }
void operator delete[](void* memory) noexcept { lumivore::testing::give_back(memory); }
void operator delete[](void* memory, std::size_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { lumivore::testing::give_back(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  lumivore::testing::give_back(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { lumivore::testing::give_back(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  lumivore::testing::give_back(memory);
}
#pragma GCC diagnostic pop

// Arena: objects that live exactly as long as one owner, kept in a few large blocks.
//
// A compiled schema makes hundreds of thousands of small objects (nodes, keywords, their lists) that
// all die together. As separate heap blocks they cost an allocation each and as many frees when the
// owner goes; here they are carved from chunks that never move, and the owner frees a few chunks.
// Objects whose type is trivially destructible are simply forgotten; the others are destroyed by the
// arena, in the reverse order of their making, before the chunks go. Not synchronised: fill it from
// one thread; what it holds may be read from any number of threads afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace lumivore {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (Cleanup* c = cleanups_; c != nullptr; c = c->next) c->destroy(c->objects, c->count);
    for (Chunk* chunk = chunks_; chunk != nullptr;) {
      Chunk* next = chunk->next;
      ::operator delete(chunk);
      chunk = next;
    }
  }

  // `size` bytes aligned to `align` (a power of two, at most alignof(std::max_align_t)), valid for
  // the arena's life.
  void* allocate(std::size_t size, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + size > capacity_) return allocate_in_new_chunk(size);
    used_ = at + size;
    return data_ + at;
  }

  // A T made from `args`, destroyed with the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    if constexpr (std::is_trivially_destructible_v<T>) {
      return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    } else {
      // The cleanup record is taken first, so that nothing made can be left without one.
      Cleanup* cleanup = new_cleanup();
      T* object = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
      remember<T>(cleanup, object, 1);
      return object;
    }
  }

  // `count` value-initialised Ts, destroyed with the arena.
  template <class T>
  std::span<T> make_array(std::size_t count) {
    if (count == 0) return {};
    Cleanup* cleanup = std::is_trivially_destructible_v<T> ? nullptr : new_cleanup();
    T* out = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    std::uninitialized_value_construct_n(out, count);
    if constexpr (!std::is_trivially_destructible_v<T>) remember<T>(cleanup, out, count);
    return {out, count};
  }

  // The items of `items` moved into the arena (in order), destroyed with it.
  template <class T>
  std::span<T> take(std::span<T> items) {
    if (items.empty()) return {};
    if constexpr (std::is_trivially_destructible_v<T>) {
      T* out = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
      std::uninitialized_move(items.begin(), items.end(), out);
      return {out, items.size()};
    } else {
      Cleanup* cleanup = new_cleanup();
      T* out = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
      std::uninitialized_move(items.begin(), items.end(), out);
      remember<T>(cleanup, out, items.size());
      return {out, items.size()};
    }
  }

 private:
  static constexpr std::size_t kFirstChunkBytes = 512;
  static constexpr std::size_t kMaxChunkBytes = 64 * 1024;

  struct alignas(std::max_align_t) Chunk {
    Chunk* next;
  };
  struct Cleanup {
    void (*destroy)(void* objects, std::size_t count);
    void* objects;
    std::size_t count;
    Cleanup* next;
  };

  void* allocate_in_new_chunk(std::size_t size) {
    // Chunks double from small ones, so that an arena holding a few objects stays small; an object
    // larger than a quarter of the largest chunk gets a chunk of its own, and the current chunk stays
    // the one filled.
    if (size > kMaxChunkBytes / 4) return new_chunk(size);
    const std::size_t capacity = std::max(std::clamp(capacity_ * 2, kFirstChunkBytes, kMaxChunkBytes), size);
    data_ = static_cast<std::byte*>(new_chunk(capacity));
    capacity_ = capacity;
    used_ = size;
    return data_;
  }

  void* new_chunk(std::size_t bytes) {
    auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + bytes));
    chunk->next = chunks_;
    chunks_ = chunk;
    return reinterpret_cast<std::byte*>(chunk) + sizeof(Chunk);
  }

  Cleanup* new_cleanup() { return static_cast<Cleanup*>(allocate(sizeof(Cleanup), alignof(Cleanup))); }
  template <class T>
  void remember(Cleanup* cleanup, T* objects, std::size_t count) {
    *cleanup =
        Cleanup{[](void* p, std::size_t n) { std::destroy_n(static_cast<T*>(p), n); }, objects, count, cleanups_};
    cleanups_ = cleanup;
  }

  Chunk* chunks_ = nullptr;      // every chunk, newest first
  Cleanup* cleanups_ = nullptr;  // newest first
  std::byte* data_ = nullptr;    // the chunk being filled
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace lumivore

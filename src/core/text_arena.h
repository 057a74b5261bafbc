// TextArena: texts kept together for the life of their owner.
//
// Many short texts that live exactly as long as one owner (the locations of a compiled schema's
// nodes) cost an allocation each as strings, and as many frees when the owner goes. The arena copies
// each text into large chunks that never move, so a kept text is a view that stays valid until the
// arena is destroyed, and the owner frees a few chunks instead. Not synchronised: fill it from one
// thread; the views may be read from any number of threads afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace lumivore {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `first` followed by `second`, valid for the arena's life.
  std::string_view keep(std::string_view first, std::string_view second = {}) {
    const std::size_t size = first.size() + second.size();
    if (size == 0) return std::string_view("", 0);  // a view of no bytes, but never a null pointer
    if (capacity_ - used_ < size) {
      // A text larger than a quarter of the largest chunk gets a chunk of its own; the current chunk
      // stays the one filled.
      if (size > kMaxChunkBytes / 4) return copy_into(own_chunk(size), first, second);
      // Chunks double from small ones, so that an arena that keeps a few texts stays small.
      capacity_ = std::clamp(capacity_ * 2, kFirstChunkBytes, kMaxChunkBytes);
      capacity_ = std::max(capacity_, size);
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
      used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    used_ += size;
    return copy_into(at, first, second);
  }

 private:
  static constexpr std::size_t kFirstChunkBytes = 256;
  static constexpr std::size_t kMaxChunkBytes = 64 * 1024;

  char* own_chunk(std::size_t size) {
    large_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return large_.back().get();
  }
  static std::string_view copy_into(char* at, std::string_view first, std::string_view second) {
    std::memcpy(at, first.data(), first.size());
    if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
    return std::string_view(at, first.size() + second.size());
  }

  std::vector<std::unique_ptr<char[]>> chunks_;  // the last one is being filled
  std::vector<std::unique_ptr<char[]>> large_;
  std::size_t capacity_ = 0;  // bytes of the last chunk
  std::size_t used_ = 0;      // bytes used in the last chunk
};

}  // namespace lumivore

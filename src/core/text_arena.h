// TextArena: texts kept together for the life of their owner.
//
// Many short texts that live exactly as long as one owner (the locations of a compiled schema's
// nodes) cost an allocation each as strings, and as many frees when the owner goes. The arena copies
// each text into the chunks of an Arena (core/arena.h), which never move, so a kept text is a view that stays valid
// until the arena is destroyed, and the owner frees a few chunks instead. Not synchronised: fill it from one thread;
// the views may be read from any number of threads afterwards.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/arena.h"

namespace lumivore {

class TextArena {
 public:
  // A copy of `first` followed by `second`, valid for the arena's life.
  std::string_view keep(std::string_view first, std::string_view second = {}) {
    const std::size_t size = first.size() + second.size();
    if (size == 0) return std::string_view("", 0);  // a view of no bytes, but never a null pointer
    char* at = static_cast<char*>(arena_.allocate(size, 1));
    std::memcpy(at, first.data(), first.size());
    if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
    return std::string_view(at, size);
  }

 private:
  Arena arena_;
};

}  // namespace lumivore

// MethodMap: the operations of one path template, by method, in insertion order.
//
// A fixed-size record: a 128-bit order word read as sixteen one-byte lanes (lane 0 in the lowest
// byte; lane i holds the Method code of the i-th inserted entry; 0 means free) and nine inline
// slots, slot i belonging to lane i. The occupied lanes are always 0 .. size()-1, so the number of
// entries is the bit length of the word rounded up to whole bytes. Inserting and looking up allocate
// nothing beyond what constructing a T allocates; a lookup is at most nine byte comparisons;
// iteration needs no sorting.
//
// One entry per method, so never more than nine: inserting a method that is already present replaces
// the earlier entry with a fresh T in the same lane (a path item's own member overrides what its
// "$ref" target or an earlier spelling of the same method gave), keeping the lane's position in the
// order.
//
// T is the per-operation record of the layer that owns the table (the API model's Operation); it
// must be default-constructible, and a default-constructed T is the "new operation" state.
//
// Not thread-safe; the owner serialises access.
#pragma once

#include "core/internal_stop.h"
#include "http/method.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace lumivore::http {

template <typename T>
class MethodMap {
  __extension__ typedef unsigned __int128 OrderWord;

 public:
  static constexpr std::size_t kCapacity = 9;

  // One yielded pair of an iteration.
  template <typename Op>
  struct Entry {
    Method method;
    Op& operation;
  };

  MethodMap() = default;

  // Makes `method`'s entry a new T and returns it: appended in the next free lane, or, when the
  // method is already present, replacing the earlier T in its lane (references to the earlier T are
  // then invalid). REQUIRES: `method` is one of the nine codes (else stops "Invalid method index").
  T& insert(Method method) {
    const auto code = static_cast<std::uint8_t>(method);
    if (!is_method_code(code)) internal_stop("Invalid method index");
    const std::size_t n = size();
    for (std::size_t lane = 0; lane < n; ++lane) {
      if (lane_code(order_, lane) == code) return slots_[lane].emplace();
    }
    // n < kCapacity here: there are nine codes and each occupies at most one lane.
    order_ |= static_cast<OrderWord>(code) << (8 * n);
    return slots_[n].emplace();
  }

  // The operation of `method`, or nullptr when the table holds none.
  T* get(Method method) noexcept { return const_cast<T*>(std::as_const(*this).get(method)); }
  const T* get(Method method) const noexcept {
    const auto code = static_cast<std::uint8_t>(method);
    OrderWord word = order_;
    for (std::size_t lane = 0; word != 0; ++lane, word >>= 8) {
      if (static_cast<std::uint8_t>(word) == code) return slots_[lane] ? &*slots_[lane] : nullptr;
    }
    return nullptr;
  }

  bool contains(Method method) const noexcept { return get(method) != nullptr; }

  // Number of entries (occupied lanes).
  std::size_t size() const noexcept {
    const auto low = static_cast<std::uint64_t>(order_);
    const auto high = static_cast<std::uint64_t>(order_ >> 64);
    const std::size_t bits = high != 0 ? 64 + std::bit_width(high) : std::bit_width(low);
    return (bits + 7) / 8;
  }
  bool empty() const noexcept { return order_ == 0; }

  // Iteration in insertion order, yielding Entry{method, operation}. Checks the table's invariants
  // on the way: a lane byte that is no method stops with "Invalid method index", a lane beyond the
  // nine slots with "Missing operation", an occupied lane with an empty slot with "This operation
  // was inserted". None of these can happen to a table built through insert().
  template <typename Map, typename Op>
  class Iterator {
   public:
    using value_type = Entry<Op>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    Iterator() = default;
    Iterator(Map* map, OrderWord remaining) : map_(map), remaining_(remaining) { check(); }

    Entry<Op> operator*() const { return Entry<Op>{static_cast<Method>(remaining_ & 0xff), *map_->slots_[position_]}; }
    Iterator& operator++() {
      remaining_ >>= 8;
      ++position_;
      check();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Only comparison with end() is meaningful; an iterator is at the end when no lane remains.
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.remaining_ == b.remaining_; }

   private:
    void check() const {
      if (remaining_ == 0) return;
      if (!is_method_code(static_cast<std::uint8_t>(remaining_ & 0xff))) internal_stop("Invalid method index");
      if (position_ >= kCapacity) internal_stop("Missing operation");
      if (!map_->slots_[position_]) internal_stop("This operation was inserted");
    }

    Map* map_ = nullptr;
    OrderWord remaining_ = 0;
    std::size_t position_ = 0;
  };

  auto begin() { return Iterator<MethodMap, T>(this, order_); }
  auto end() { return Iterator<MethodMap, T>(this, 0); }
  auto begin() const { return Iterator<const MethodMap, const T>(this, order_); }
  auto end() const { return Iterator<const MethodMap, const T>(this, 0); }

 private:
  static std::uint8_t lane_code(OrderWord word, std::size_t lane) noexcept {
    return static_cast<std::uint8_t>(word >> (8 * lane));
  }

  OrderWord order_ = 0;
  std::array<std::optional<T>, kCapacity> slots_{};
};

}  // namespace lumivore::http

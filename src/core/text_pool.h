// TextPool: texts that recur across many owners, each distinct text stored once.
//
// Keyword maps and compiled schemas are the users: a load builds hundreds of each, and their keys and
// locations are largely the same JSON pointers (a definition's locations appear in every map and
// schema that reaches it). Each map names its keys by 32-bit references into a pool that the load's
// maps and compiles share, so a text costs its bytes once per load however many hold it, and a map
// costs a few bytes per key.
//
// A reference names a record: the text's length and its number (four bytes each, native order) followed
// by its bytes. A text's number is its place among the texts stored, from 0: a dense name that a user
// may index an array of its own by (the trace binding numbers a load's locations so).
// Records live in chunks that never move (doubling up to kChunkBytes; a longer text gets a chunk of
// its own), named by the chunk's number in the upper bits and the offset in the lower kOffsetBits.
// An open-addressing index of (hash, reference) pairs finds a text met before.
//
// Thread safety: none of its own. Fill it from one thread; once nothing is interned any more, record()
// and text() may be called from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivore {
namespace detail {

inline std::uint64_t load64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t load32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The two halves of the 128-bit product, folded.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

inline constexpr std::uint64_t kSeed0 = 0xa0761d6478bd642full;
inline constexpr std::uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
inline constexpr std::uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;

}  // namespace detail

// The growth of an open-addressing index of (32-bit hash, 32-bit value) slots with linear probing, a
// slot being empty when its value is `empty`: the pool's index and the keyword maps' key index grow
// alike. The table doubles (16 slots at first) and every occupied slot goes again to the first empty
// slot from its home, the low bits of its hash.
template <auto kHash, auto kValue, typename Slot>
void grow_probed_slots(std::vector<Slot>& slots, std::uint32_t empty) {
  const std::size_t capacity = slots.empty() ? 16 : slots.size() * 2;
  Slot vacant{};
  vacant.*kValue = empty;
  std::vector<Slot> grown(capacity, vacant);
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : slots) {
    if (slot.*kValue == empty) continue;
    std::size_t at = slot.*kHash & mask;
    while (grown[at].*kValue != empty) at = (at + 1) & mask;
    grown[at] = slot;
  }
  slots = std::move(grown);
}

// The hash that every user of a pool interns with: a pool finds a text met before by its hash, so a
// text hashed two ways would be stored twice. Keys are JSON pointers of some 70 bytes that share long prefixes. The
// hash reads them 16 bytes per multiply, in two chains for long keys (std::hash reads 8 per multiply in one chain, with
// a byte loop for the tail); every byte takes part, as keys that differ only in their middle are common
// ("/properties/a/items/..." and "/properties/b/items/...").
inline std::uint32_t hash_text(std::string_view key) noexcept {
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t seed = detail::kSeed0 ^ n;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n > 16) {
    std::size_t rest = n;
    if (rest > 32) {
      // Two independent chains halve the multiplies' latency on long keys.
      std::uint64_t second = seed;
      do {
        seed = detail::mix(detail::load64(p) ^ detail::kSeed1, detail::load64(p + 8) ^ seed);
        second = detail::mix(detail::load64(p + 16) ^ detail::kSeed2, detail::load64(p + 24) ^ second);
        p += 32;
        rest -= 32;
      } while (rest > 32);
      seed ^= second;
    }
    while (rest > 16) {
      seed = detail::mix(detail::load64(p) ^ detail::kSeed1, detail::load64(p + 8) ^ seed);
      p += 16;
      rest -= 16;
    }
    // The last 16 bytes, overlapping the block before when the length is not a multiple of 16.
    a = detail::load64(p + rest - 16);
    b = detail::load64(p + rest - 8);
  } else if (n >= 8) {
    a = detail::load64(p);
    b = detail::load64(p + n - 8);
  } else if (n >= 4) {
    a = detail::load32(p);
    b = detail::load32(p + n - 4);
  } else if (n > 0) {
    a = std::uint64_t(std::uint8_t(p[0])) << 16 | std::uint64_t(std::uint8_t(p[n >> 1])) << 8 | std::uint8_t(p[n - 1]);
  }
  const std::uint64_t h = detail::mix(detail::kSeed1 ^ n, detail::mix(a ^ detail::kSeed1, b ^ seed));
  return std::uint32_t(h ^ (h >> 32));
}

class TextPool {
 public:
  using Ref = std::uint32_t;
  static constexpr std::size_t kHeader = 8;
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;

  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // The reference of `text`, stored on its first use. `hash` is hash_text(text),
  // which the caller has mostly computed already for its own lookups; every user of one pool hashes
  // alike, so that a text is found again whoever stored it. REQUIRES: has_room(),
  // text.size() <= UINT32_MAX - kHeader.
  Ref intern(std::string_view text, std::uint32_t hash);
  // Whether one more text can still be stored.
  bool has_room() const noexcept { return chunks_.size() < kMaxChunks; }

  // The record of `ref`: its length and its number, then its bytes (length(), number(), bytes()).
  const char* record(Ref ref) const noexcept { return chunks_[ref >> kOffsetBits].get() + (ref & (kChunkBytes - 1)); }
  static std::uint32_t length(const char* record) noexcept {
    std::uint32_t n;
    std::memcpy(&n, record, sizeof n);
    return n;
  }
  static std::uint32_t number(const char* record) noexcept {
    std::uint32_t n;
    std::memcpy(&n, record + 4, sizeof n);
    return n;
  }
  static const char* bytes(const char* record) noexcept { return record + kHeader; }
  // The number of a stored text given as text() gives it (a view of its record's bytes).
  static std::uint32_t number_of_stored(std::string_view stored) noexcept { return number(stored.data() - kHeader); }
  // The number of `text` when it is stored (looked up by its bytes), else kNoNumber.
  std::uint32_t number_of(std::string_view text) const noexcept;
  std::string_view text(Ref ref) const noexcept {
    const char* p = record(ref);
    return std::string_view(bytes(p), length(p));
  }

  // Distinct texts stored, and their bytes with headers (for measurements and tests).
  std::size_t size() const noexcept { return count_; }
  std::size_t stored_bytes() const noexcept { return total_used_; }

 private:
  static constexpr unsigned kOffsetBits = 20;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kFirstChunkBytes = 256;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);

  struct Slot {
    std::uint32_t hash;
    Ref ref;  // kEmpty for none
  };
  static constexpr Ref kEmpty = UINT32_MAX;

  // The slot holding `text` (whose hash_text is `hash`), or the empty slot where it would go.
  // REQUIRES: slots_ is not empty.
  std::size_t find_slot(std::string_view text, std::uint32_t hash) const noexcept;
  Ref append(std::string_view text);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t last_capacity_ = 0;  // bytes allocated for the last chunk
  std::size_t last_used_ = 0;      // bytes used in the last chunk
  std::size_t total_used_ = 0;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;  // power-of-two size, at most half full
};

}  // namespace lumivore

// TextPool: texts that recur across many owners, each distinct text stored once.
//
// Keyword maps are the user: a load builds hundreds of them, and their keys are largely the same JSON
// pointers (a definition's locations appear in every map whose schema reaches it). Each map names its
// keys by 32-bit references into a pool that the load's maps share, so a text costs its bytes once
// per load however many maps hold it, and a map costs a few bytes per key.
//
// A reference names a record: the text's length (four bytes, native order) followed by its bytes.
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
#include <vector>

namespace lumivore {

class TextPool {
 public:
  using Ref = std::uint32_t;
  static constexpr std::size_t kHeader = 4;

  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // The reference of `text`, stored on its first use. `hash` is the caller's hash of the text: equal
  // texts must come with equal hashes. REQUIRES: has_room(), text.size() <= UINT32_MAX - kHeader.
  Ref intern(std::string_view text, std::uint32_t hash);
  // Whether one more text can still be stored.
  bool has_room() const noexcept { return chunks_.size() < kMaxChunks; }

  // The record of `ref`: its length, then its bytes (length() and bytes()).
  const char* record(Ref ref) const noexcept { return chunks_[ref >> kOffsetBits].get() + (ref & (kChunkBytes - 1)); }
  static std::uint32_t length(const char* record) noexcept {
    std::uint32_t n;
    std::memcpy(&n, record, sizeof n);
    return n;
  }
  static const char* bytes(const char* record) noexcept { return record + kHeader; }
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

  Ref append(std::string_view text);
  void grow_slots();

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t last_capacity_ = 0;  // bytes allocated for the last chunk
  std::size_t last_used_ = 0;      // bytes used in the last chunk
  std::size_t total_used_ = 0;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;  // power-of-two size, at most half full
};

}  // namespace lumivore

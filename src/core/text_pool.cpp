/*
 * Interns texts. intern grows the index before it could pass half full, probes it with find_slot,
 * and appends a record only on a miss, so each distinct text is stored once and keeps the
 * reference and number it first got. number_of probes the same index after hashing the text
 * itself.
 */
#include "core/text_pool.h"

#include <algorithm>

namespace lumivore {

std::size_t TextPool::find_slot(std::string_view text, std::uint32_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  // The probe always stops, because growth keeps the index at most half full and so some slot is
  // empty.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot.ref == kEmpty) return at;
    if (slot.hash != hash) continue;
    const char* p = record(slot.ref);
    // Compared as views: an empty text may have no data, which memcmp must not be given.
    if (std::string_view(bytes(p), length(p)) == text) return at;
  }
}

TextPool::Ref TextPool::intern(std::string_view text, std::uint32_t hash) {
  // Growth comes before the probe, because growing afterwards would move the empty slot that
  // find_slot returned.
  if ((count_ + 1) * 2 > slots_.size()) grow_probed_slots<&Slot::hash, &Slot::ref>(slots_, kEmpty);
  const std::size_t at = find_slot(text, hash);
  if (slots_[at].ref != kEmpty) return slots_[at].ref;
  const Ref ref = append(text);
  slots_[at] = Slot{hash, ref};
  ++count_;
  return ref;
}

std::uint32_t TextPool::number_of(std::string_view text) const noexcept {
  if (slots_.empty()) return kNoNumber;
  const Slot slot = slots_[find_slot(text, hash_text(text))];
  return slot.ref == kEmpty ? kNoNumber : number(record(slot.ref));
}

TextPool::Ref TextPool::append(std::string_view text) {
  const std::size_t size = kHeader + text.size();
  if (chunks_.empty() || last_capacity_ - last_used_ < size) {
    // A new chunk is as large as everything stored so far, kept between 256 bytes and kChunkBytes,
    // or the record's size if that is larger: with 300 bytes stored, the next chunk holds 300.
    const std::size_t capacity = std::max(std::clamp(total_used_, kFirstChunkBytes, kChunkBytes), size);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(capacity));
    last_capacity_ = capacity;
    last_used_ = 0;
  }
  char* p = chunks_.back().get() + last_used_;
  const std::uint32_t n = std::uint32_t(text.size());
  // count_ is raised only after append returns, so the first text gets number 0.
  const std::uint32_t number = std::uint32_t(count_);
  std::memcpy(p, &n, sizeof n);
  std::memcpy(p + 4, &number, sizeof number);
  std::memcpy(p + kHeader, text.data(), text.size());
  // Chunk number in the upper 12 bits, offset in the lower 20: offset 40 of chunk 2 is (2 << 20) |
  // 40.
  const Ref ref = Ref((chunks_.size() - 1) << kOffsetBits) | Ref(last_used_);
  last_used_ += size;
  total_used_ += size;
  return ref;
}

}  // namespace lumivore

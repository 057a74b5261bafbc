#include "kwtally/keyword_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <utility>

#include "core/internal_stop.h"

namespace lumivore::kwtally {
namespace {

using detail::load32;
using detail::load64;

// Byte order (std::string_view's), eight bytes per step: sorting keys that share long prefixes
// spends its time here.
bool key_less(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = load64(a.data() + i);
    std::uint64_t y = load64(b.data() + i);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return std::uint8_t(a[i]) < std::uint8_t(b[i]);
  }
  return a.size() < b.size();
}

// Whether the `n` bytes at `a` and `b` are equal: keys are compared only after their lengths and
// 32-bit hashes matched, so they are nearly always equal and every byte is read; eight at a time,
// the last eight overlapping, without a call.
bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t diff = load64(a + n - 8) ^ load64(b + n - 8);
    for (std::size_t i = 0; i + 8 < n; i += 8) diff |= load64(a + i) ^ load64(b + i);
    return diff == 0;
  }
  if (n >= 4) return ((load32(a) ^ load32(b)) | (load32(a + n - 4) ^ load32(b + n - 4))) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Guards the first computation of any layout's key order; later calls read a published flag only.
std::mutex& order_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The keys and their index.
//
// A key's text lives in the load's TextPool (shared by every layout of the load, each distinct text
// once); the layout keeps, by entry index, the pool reference of its key, and an open-addressing
// index of (hash tag, entry index) pairs. A lookup that finds a slot with the right tag reads the
// key's reference, then its record in the pool (length and bytes), and returns the slot's index.
struct KeywordMap::Layout {
  struct Slot {
    std::uint32_t tag;    // the key's 32-bit hash; its low bits give the home slot
    std::uint32_t index;  // the entry's index, kEmpty for none
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  explicit Layout(std::shared_ptr<TextPool> key_pool) : pool(std::move(key_pool)) {}

  std::shared_ptr<TextPool> pool;
  std::vector<TextPool::Ref> keys;  // by entry index
  std::vector<Slot> slots;          // power-of-two size, at most half full
  // Sorted entry indexes, valid when order_ready is set.
  std::vector<EntryIndex> order;
  std::atomic<bool> order_ready{false};

  std::string_view key_of(EntryIndex index) const noexcept { return pool->text(keys[index]); }

  // The slot that holds `key`, or the empty slot where it would go. The entry of a candidate is
  // prefetched from `entries` (when given) while the key is compared. REQUIRES: slots not empty.
  std::size_t probe(std::string_view key, std::uint32_t tag, const KeywordEntry* entries) const noexcept {
    const std::size_t mask = slots.size() - 1;
    const Slot* table = slots.data();
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
      const Slot slot = table[at];
      if (slot.index == kEmpty) return at;
      if (slot.tag != tag) continue;
      const char* p = pool->record(keys[slot.index]);
      if (TextPool::length(p) != key.size()) continue;
      if (entries != nullptr) __builtin_prefetch(entries + slot.index);
      if (same_bytes(TextPool::bytes(p), key.data(), key.size())) return at;
    }
  }

  // The same for a key given by its pool reference: texts of one pool are equal exactly when their
  // references are.
  std::size_t probe_pooled(TextPool::Ref ref, std::uint32_t tag) const noexcept {
    const std::size_t mask = slots.size() - 1;
    const Slot* table = slots.data();
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
      const Slot slot = table[at];
      if (slot.index == kEmpty) return at;
      if (slot.tag == tag && keys[slot.index] == ref) return at;
    }
  }

  // A copy to add keys to, sharing the pool: the key order is not copied (it is recomputed on demand).
  std::shared_ptr<Layout> clone() const {
    auto copy = std::make_shared<Layout>(pool);
    copy->keys = keys;
    copy->slots = slots;
    return copy;
  }

  void compute_order() {
    order.resize(keys.size());
    std::iota(order.begin(), order.end(), EntryIndex{0});
    std::sort(order.begin(), order.end(),
              [this](EntryIndex a, EntryIndex b) { return key_less(key_of(a), key_of(b)); });
  }
};

// ---------------------------------------------------------------- copies

KeywordMap::KeywordMap(std::shared_ptr<TextPool> key_pool)
    : layout_(std::make_shared<Layout>(key_pool ? std::move(key_pool) : std::make_shared<TextPool>())),
      entries_(std::make_shared<Entries>()) {}

namespace {
// How many ReadingCopy scopes are open on this thread.
thread_local int reading_copies = 0;
}  // namespace

KeywordMap::ReadingCopy::ReadingCopy() noexcept { ++reading_copies; }

KeywordMap::ReadingCopy::~ReadingCopy() { --reading_copies; }

// Within a ReadingCopy, the block of a map counted since the load is copied without taking a
// reference to it; any other is shared and marked lent, so that its map copies it before changing it
// (take_own_entries).
std::shared_ptr<KeywordMap::Entries> KeywordMap::entries_for_copy(const KeywordMap& source) {
  if (reading_copies == 0 || !source.entries_) return source.entries_;
  if (source.counted_) return std::make_shared<Entries>(*source.entries_);
  // Looked at first: copies of a lent map write nothing into it.
  if (!source.lent_.load(std::memory_order_relaxed)) source.lent_.store(true, std::memory_order_relaxed);
  return source.entries_;
}

KeywordMap::KeywordMap(const KeywordMap& other)
    : layout_(other.layout_),
      entries_(entries_for_copy(other)),
      incomplete_keywords_(other.incomplete_keywords_),
      hits_(other.hits_),
      completed_at_(other.completed_at_),
      all_complete_(other.all_complete_) {}

KeywordMap& KeywordMap::operator=(const KeywordMap& other) {
  if (this != &other) *this = KeywordMap(other);
  return *this;
}

KeywordMap::KeywordMap(KeywordMap&& other) noexcept
    : layout_(std::move(other.layout_)),
      entries_(std::move(other.entries_)),
      incomplete_keywords_(std::exchange(other.incomplete_keywords_, 0)),
      hits_(std::exchange(other.hits_, 0)),
      completed_at_(std::exchange(other.completed_at_, 0)),
      all_complete_(std::exchange(other.all_complete_, false)),
      counted_(std::exchange(other.counted_, false)),
      lent_(other.lent_.exchange(false, std::memory_order_relaxed)) {}

KeywordMap& KeywordMap::operator=(KeywordMap&& other) noexcept {
  if (this == &other) return *this;
  layout_ = std::move(other.layout_);
  entries_ = std::move(other.entries_);
  other.layout_.reset();
  other.entries_.reset();
  incomplete_keywords_ = std::exchange(other.incomplete_keywords_, 0);
  hits_ = std::exchange(other.hits_, 0);
  completed_at_ = std::exchange(other.completed_at_, 0);
  all_complete_ = std::exchange(other.all_complete_, false);
  counted_ = std::exchange(other.counted_, false);
  lent_.store(other.lent_.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

// ---------------------------------------------------------------- sharing

void KeywordMap::take_own_entries() {
  if (entries_.use_count() == 1 && !lent_.load(std::memory_order_relaxed)) return;
  entries_ = std::make_shared<Entries>(*entries_);
  lent_.store(false, std::memory_order_relaxed);
}

void KeywordMap::take_counted_entries() {
  take_own_entries();
  counted_ = true;
}

KeywordMap::Layout& KeywordMap::layout_for_adding() {
  if (!layout_) {
    layout_ = std::make_shared<Layout>(std::make_shared<TextPool>());
    entries_ = std::make_shared<Entries>();
    return *layout_;
  }
  own_entries();
  if (layout_.use_count() > 1) {
    layout_ = layout_->clone();
  } else if (layout_->order_ready.load(std::memory_order_relaxed)) {
    layout_->order.clear();
    layout_->order_ready.store(false, std::memory_order_relaxed);
  }
  return *layout_;
}

void KeywordMap::shrink_to_fit() {
  if (!layout_) return;
  // A shared layout is trimmed already (or belongs to a copy as it is): only this map's own is.
  if (layout_.use_count() == 1) {
    layout_->keys.shrink_to_fit();
  }
  if (entries_.use_count() == 1 && !lent_.load(std::memory_order_relaxed)) entries_->shrink_to_fit();
}

// ---------------------------------------------------------------- lookup

void KeywordMap::missing_entry(EntryIndex index) const {
  internal_stop(fmt::format("keyword map has no entry {} (size {})", index, size()));
}

std::string_view KeywordMap::key(EntryIndex index) const {
  // Bounded by the layout, not by size(): key() must not read the entries (see Thread safety).
  if (!layout_ || index >= layout_->keys.size()) missing_entry(index);
  return layout_->key_of(index);
}

std::uint32_t KeywordMap::lookup(std::string_view key) const noexcept {
  if (!layout_ || layout_->slots.empty()) return kNoEntry;
  const Layout& layout = *layout_;
  // No prefetch of the entry: lookups read the layout only, so they may run while another thread counts.
  const Layout::Slot slot = layout.slots[layout.probe(key, hash_text(key), nullptr)];
  return slot.index == Layout::kEmpty ? kNoEntry : slot.index;
}

std::span<const EntryIndex> KeywordMap::ordered() const {
  if (!layout_) return {};
  Layout& layout = *layout_;
  if (!layout.order_ready.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(order_mutex());
    if (!layout.order_ready.load(std::memory_order_relaxed)) {
      layout.compute_order();
      layout.order_ready.store(true, std::memory_order_release);
    }
  }
  return layout.order;
}

// ---------------------------------------------------------------- filling

bool KeywordMap::add_keyword_entry(std::string_view key, KeywordKind kind) {
  const std::uint32_t tag = hash_text(key);
  // The empty slot the probe ends at stays the key's place unless the index grows (a clone of the
  // layout copies the slots as they are).
  std::optional<std::size_t> place;
  if (layout_ && !layout_->slots.empty()) {
    place = layout_->probe(key, tag, nullptr);
    if (layout_->slots[*place].index != Layout::kEmpty) return false;
  }
  if (size() >= std::numeric_limits<EntryIndex>::max() || key.size() > UINT32_MAX - TextPool::kHeader ||
      (layout_ && !layout_->pool->has_room())) {
    internal_stop("Keyword map too large");
  }
  Layout& layout = layout_for_adding();
  append_entry(layout.pool->intern(key, tag), tag, kind, place, [&] { return layout_->probe(key, tag, nullptr); });
  return true;
}

bool KeywordMap::add_pooled_keyword_entry(TextPool::Ref ref, std::uint32_t tag, KeywordKind kind) {
  if (!layout_) internal_stop("Pooled key added to a map without a pool");
  std::optional<std::size_t> place;
  if (!layout_->slots.empty()) {
    place = layout_->probe_pooled(ref, tag);
    if (layout_->slots[*place].index != Layout::kEmpty) return false;
  }
  if (size() >= std::numeric_limits<EntryIndex>::max()) internal_stop("Keyword map too large");
  layout_for_adding();
  append_entry(ref, tag, kind, place, [&] { return layout_->probe_pooled(ref, tag); });
  return true;
}

const TextPool* KeywordMap::key_pool() const noexcept { return layout_ ? layout_->pool.get() : nullptr; }

template <typename Probe>
void KeywordMap::append_entry(TextPool::Ref ref, std::uint32_t tag, KeywordKind kind, std::optional<std::size_t> place,
                              const Probe& probe) {
  Layout& layout = *layout_;
  const EntryIndex index = EntryIndex(layout.keys.size());
  if ((std::size_t{index} + 1) * 2 > layout.slots.size()) {
    grow_probed_slots<&Layout::Slot::tag, &Layout::Slot::index>(layout.slots, Layout::kEmpty);
    place.reset();
  }
  // Probed before the key goes in: the probe compares the keys present.
  const std::size_t at = place ? *place : probe();
  layout.keys.push_back(ref);
  layout.slots[at] = Layout::Slot{tag, index};

  KeywordEntry entry;
  entry.kind = kind;
  entries_->push_back(entry);
  if (counts_as_incomplete_keyword(entry)) ++incomplete_keywords_;
}

void KeywordMap::insert_keyword_entry(std::string_view key, KeywordKind kind) {
  if (add_keyword_entry(key, kind)) return;
  KeywordEntry& entry = own_entries()[*index_of(key)];
  if (counts_as_incomplete_keyword(entry)) --incomplete_keywords_;
  entry = KeywordEntry{};
  entry.kind = kind;
  if (counts_as_incomplete_keyword(entry)) ++incomplete_keywords_;
}

// ---------------------------------------------------------------- counting

void KeywordMap::count(EntryIndex index, EvaluationOutcome outcome, std::uint64_t n) {
  if (index >= size()) missing_entry(index);
  KeywordEntry& entry = counted_entries()[index];
  const bool was_incomplete = counts_as_incomplete_keyword(entry);
  switch (outcome) {
    case EvaluationOutcome::valid:
      entry.valid += n;
      break;
    case EvaluationOutcome::invalid:
      entry.invalid += n;
      break;
    case EvaluationOutcome::not_applicable:
      entry.not_applicable += n;
      break;
  }
  if (was_incomplete && entry.is_complete()) --incomplete_keywords_;
}

void KeywordMap::set_entry_completed_at(EntryIndex index, double at) {
  if (index >= size()) missing_entry(index);
  // A stamped entry keeps its time: no reason to take the map's own entries for it.
  if ((*entries_)[index].completed_at != 0) return;
  counted_entries()[index].completed_at = at;
}

}  // namespace lumivore::kwtally

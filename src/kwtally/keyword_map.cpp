#include "kwtally/keyword_map.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/internal_stop.h"

namespace lumivore::kwtally {

std::size_t KeywordMap::hash_key(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

std::string_view KeywordMap::key(EntryIndex index) const {
  const KeyRef& ref = keys_.at(index);
  return std::string_view(key_arena_).substr(ref.offset, ref.length);
}

std::size_t KeywordMap::probe(std::string_view key, std::size_t hash) const noexcept {
  const std::size_t mask = buckets_.size() - 1;
  const std::uint64_t tag = std::uint64_t(hash) & 0xFFFFFFFF00000000ull;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t bucket = buckets_[at];
    if (bucket == kEmptyBucket) return at;
    if ((bucket & 0xFFFFFFFF00000000ull) == tag) {
      const KeyRef& ref = keys_[EntryIndex(bucket)];
      if (std::string_view(key_arena_.data() + ref.offset, ref.length) == key) return at;
    }
  }
}

void KeywordMap::grow_index() {
  std::size_t capacity = buckets_.empty() ? 16 : buckets_.size() * 2;
  buckets_.assign(capacity, kEmptyBucket);
  const std::size_t mask = capacity - 1;
  for (EntryIndex i = 0; i < entries_.size(); ++i) {
    std::size_t at = hashes_[i] & mask;
    while (buckets_[at] != kEmptyBucket) at = (at + 1) & mask;
    buckets_[at] = bucket_of(hashes_[i], i);
  }
}

std::optional<EntryIndex> KeywordMap::index_of(std::string_view key) const noexcept {
  if (buckets_.empty()) return std::nullopt;
  const std::uint64_t bucket = buckets_[probe(key, hash_key(key))];
  if (bucket == kEmptyBucket) return std::nullopt;
  return EntryIndex(bucket);
}

const KeywordEntry* KeywordMap::find(std::string_view key) const noexcept {
  std::optional<EntryIndex> index = index_of(key);
  return index ? &entries_[*index] : nullptr;
}

bool KeywordMap::add_keyword_entry(std::string_view key, KeywordKind kind) {
  if ((entries_.size() + 1) * 2 > buckets_.size()) grow_index();
  const std::size_t hash = hash_key(key);
  const std::size_t at = probe(key, hash);
  if (buckets_[at] != kEmptyBucket) return false;
  if (entries_.size() >= std::numeric_limits<EntryIndex>::max() ||
      key_arena_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) {
    internal_stop("Keyword map too large");
  }
  const EntryIndex index = EntryIndex(entries_.size());
  keys_.push_back({std::uint32_t(key_arena_.size()), std::uint32_t(key.size())});
  key_arena_.append(key);
  hashes_.push_back(hash);
  KeywordEntry entry;
  entry.kind = kind;
  entries_.push_back(entry);
  buckets_[at] = bucket_of(hash, index);
  if (counts_as_incomplete_keyword(entry)) ++incomplete_keywords_;
  return true;
}

void KeywordMap::insert_keyword_entry(std::string_view key, KeywordKind kind) {
  if (add_keyword_entry(key, kind)) return;
  KeywordEntry& entry = entries_[*index_of(key)];
  if (counts_as_incomplete_keyword(entry)) --incomplete_keywords_;
  entry = KeywordEntry{};
  entry.kind = kind;
  if (counts_as_incomplete_keyword(entry)) ++incomplete_keywords_;
}

std::span<const EntryIndex> KeywordMap::ordered() const {
  if (order_.size() != entries_.size()) {
    order_.resize(entries_.size());
    for (EntryIndex i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [this](EntryIndex a, EntryIndex b) { return key(a) < key(b); });
  }
  return order_;
}

void KeywordMap::count(EntryIndex index, EvaluationOutcome outcome, std::uint64_t n) {
  KeywordEntry& entry = entries_.at(index);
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
  KeywordEntry& entry = entries_.at(index);
  if (entry.completed_at == 0) entry.completed_at = at;
}

bool KeywordMap::update_all_complete() noexcept {
  if (all_complete_ || incomplete_keywords_ != 0) return false;
  all_complete_ = true;
  return true;
}

}  // namespace lumivore::kwtally

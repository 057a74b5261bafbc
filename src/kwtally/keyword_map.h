// KeywordMap: one schema's keyword coverage.
//
// One KeywordEntry per countable location of the schema, keyed by the location's JSON pointer into
// the schema value the model holds ("" is the schema itself; segments escaped "~" -> "~0",
// "/" -> "~1"; array positions in decimal). Keys of locations reached through "$ref" name the
// referenced location. For keywords holding one subschema ("not", "additionalProperties", ...) the
// keyword's key and the subschema's key coincide: one entry serves both.
//
// Lifecycle. The map is filled once while the document loads (marks first with insert_keyword_entry,
// then the schema walk with add_keyword_entry, then propagation and unsupported entries); afterwards
// no entry is added or removed and no kind changes, only counters grow.
//
// Structure. The recording hot path looks entries up by key for every evaluated keyword, and reports
// walk them in key order. Entries live in insertion order in flat vectors (their EntryIndex never
// changes), keys are packed into one text arena, and an open-addressing index over the key hashes
// gives lookups without allocation. ordered() gives the entries sorted by the bytes of their keys
// (computed on the first call after the key set changed); no hash order is ever visible. The map
// keeps the number of incomplete keyword entries, so the all-complete rule costs O(1) per event
// instead of a scan of every entry.
//
// Thread safety: none of its own. A map is touched by the loading thread and afterwards only by the
// thread that holds its coverage map exclusively; ordered() mutates a cache and must not race with
// any other call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kwtally/keyword_entry.h"

namespace lumivore::kwtally {

// Position of an entry in its map, stable for the map's life.
using EntryIndex = std::uint32_t;

class KeywordMap {
 public:
  KeywordMap() = default;

  // ---- filling (load time)

  // Inserts a zeroed entry of `kind` unless `key` already has one, which stays unchanged (kind and
  // payload included). Returns whether the entry was added.
  bool add_keyword_entry(std::string_view key, KeywordKind kind);
  // Inserts a zeroed entry of `kind`, replacing the whole entry (counters included) when `key`
  // already has one.
  void insert_keyword_entry(std::string_view key, KeywordKind kind);

  // ---- lookup

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  std::optional<EntryIndex> index_of(std::string_view key) const noexcept;
  const KeywordEntry* find(std::string_view key) const noexcept;
  // REQUIRES: index < size().
  const KeywordEntry& entry(EntryIndex index) const { return entries_.at(index); }
  std::string_view key(EntryIndex index) const;
  // Every entry's index, in byte order of the keys.
  std::span<const EntryIndex> ordered() const;

  // ---- counting (recording time)

  // Adds `n` evaluations with `outcome` to the entry's counters.
  void count(EntryIndex index, EvaluationOutcome outcome, std::uint64_t n = 1);
  // Stamps the entry's completion time; an entry already stamped keeps its time.
  void set_entry_completed_at(EntryIndex index, double at);

  // The all-complete rule: every entry of kind keyword is complete (other kinds are not considered;
  // a map without keyword entries satisfies it).
  bool all_complete_rule_holds() const noexcept { return incomplete_keywords_ == 0; }
  std::size_t incomplete_keyword_count() const noexcept { return incomplete_keywords_; }
  // Whether all_complete turned true at some evaluation of the rule; it never turns back.
  bool all_complete() const noexcept { return all_complete_; }
  // Evaluates the rule unless all_complete is set already; sets it when the rule holds. Returns
  // whether this call turned all_complete true.
  bool update_all_complete() noexcept;

  // Validations made against the model, raised by the recording side.
  std::uint64_t hits() const noexcept { return hits_; }
  void add_hit(std::uint64_t n = 1) noexcept { hits_ += n; }
  // Seconds since 1970 of the interaction during which all_complete turned true; 0 until then.
  double completed_at() const noexcept { return completed_at_; }
  void set_completed_at(double at) noexcept { completed_at_ = at; }

 private:
  struct KeyRef {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // A bucket holds the upper half of the key's hash beside the entry's index, so that probing
  // rarely touches the keys themselves.
  static constexpr std::uint64_t kEmptyBucket = UINT64_MAX;
  static std::uint64_t bucket_of(std::size_t hash, EntryIndex index) noexcept {
    return (std::uint64_t(hash) & 0xFFFFFFFF00000000ull) | index;
  }

  static std::size_t hash_key(std::string_view key) noexcept;
  // The bucket that holds `key`, or the empty bucket where it would go.
  std::size_t probe(std::string_view key, std::size_t hash) const noexcept;
  void grow_index();
  static bool counts_as_incomplete_keyword(const KeywordEntry& e) noexcept {
    return e.kind.tag == KeywordKindTag::keyword && !e.is_complete();
  }

  std::vector<KeywordEntry> entries_;
  std::vector<KeyRef> keys_;
  std::vector<std::size_t> hashes_;
  std::string key_arena_;
  std::vector<std::uint64_t> buckets_;  // power-of-two size, at most half full
  // Sorted entry indexes; stale exactly when shorter than entries_ (entries are only ever added).
  mutable std::vector<EntryIndex> order_;
  std::size_t incomplete_keywords_ = 0;
  std::uint64_t hits_ = 0;
  double completed_at_ = 0;
  bool all_complete_ = false;
};

}  // namespace lumivore::kwtally

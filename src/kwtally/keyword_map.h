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
// Sharing. A document has far more models than distinct schemas, and most models of a test suite are
// never validated, so a copy of a map costs O(1) and almost no memory: a map is two shared blocks.
//  - The layout (the keys, the lookup index, the key order) is shared by every copy and never changes
//    while shared: a filling call that adds a key to a map whose layout is shared gives that map its
//    own clone first.
//  - The entries (kinds, counters, completion times) are shared by copies until one of them changes
//    an entry (a count, a completion time, a filling call): that map then takes its own copy of the
//    entries first (copy-on-write), so a copy's counting never shows in the original or the other
//    copies.
// The map-level state (hits, completed_at, all_complete, the incomplete-keyword count) is per map.
//
// Structure. Trace bindings look entries up by key once per model, and reports walk them in key
// order. Entries live in insertion order (their EntryIndex never changes). Key texts live in a
// TextPool that the maps of one load share (the same pointers recur across hundreds of maps: each
// text is stored once), the layout holds each key's pool reference, and an open-addressing index of
// (hash tag, entry index) pairs finds a key without allocation: a lookup touches the index, the key's
// reference and bytes, and then the entry. ordered() gives the entries sorted by the bytes of their
// keys, computed once per layout on first use rather than at load (a load need not pay for reports it
// may never write; copies share the result); no hash order is ever visible. The map keeps the number
// of incomplete keyword entries, so the all-complete rule costs O(1) per event instead of a scan of
// every entry.
//
// References. entry() and find() point into the entries block, key() into the key pool: both stay valid
// until the next call that changes this map's entries or keys (a count or completion time may move
// the map to its own entries block; what a reference then shows is the state before that call).
// ordered() stays valid until a key is added.
//
// Thread safety: none of its own, with two exceptions. A map is filled by the loading thread and
// afterwards counted only by the thread that holds its coverage map exclusively; copies that share
// blocks belong to the same coverage map, so that holder is the same for all of them (the use counts
// of the shared blocks decide copy-on-write without further synchronisation). Const calls and
// copying (which changes nothing of its source but an atomic mark, ReadingCopy) may run on several
// threads at once. The exceptions:
// index_of and key read only the layout and its pool, which no call changes once the load's maps are
// filled, so any thread may call them while another counts (tracing does, count_plan.h); and
// ordered(), which may run concurrently with other const calls on maps sharing a layout: it computes
// the key order at most once per layout, under a lock, and publishes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_pool.h"
#include "kwtally/keyword_entry.h"

namespace lumivore::kwtally {

// Position of an entry in its map, stable for the map's life.
using EntryIndex = std::uint32_t;

class KeywordMap {
 public:
  KeywordMap() = default;
  // An empty map whose keys go into `key_pool`, shared with the other maps of a load. A map made
  // without one gets a pool of its own when its first key is added.
  explicit KeywordMap(std::shared_ptr<TextPool> key_pool);
  // Shares `other`'s blocks: O(1). Reads `other` only, so threads may copy one map at once.
  KeywordMap(const KeywordMap& other);
  KeywordMap& operator=(const KeywordMap& other);
  // Leaves `other` empty.
  KeywordMap(KeywordMap&& other) noexcept;
  KeywordMap& operator=(KeywordMap&& other) noexcept;
  ~KeywordMap() = default;

  // While one lives on a thread, the maps that thread copies take their own copy of the entries of a
  // map counted since the load (the one block it counts into in place), and share the block of a map
  // not counted since then: that map takes its own copy at its first count, as copy-on-write does,
  // whatever the use count says by then (the copy may let go of the block on another thread at any
  // time). So a copy of a whole model to read at leisure (reports) copies only the maps that traffic
  // reached, and leaves no copy-on-write pending in them. Copies of one map may be made on several
  // threads at once; the counting thread must not run meanwhile (a coverage map's shared hold).
  class ReadingCopy {
   public:
    ReadingCopy() noexcept;
    ~ReadingCopy();
    ReadingCopy(const ReadingCopy&) = delete;
    ReadingCopy& operator=(const ReadingCopy&) = delete;
  };

  // ---- filling (load time)

  // Inserts a zeroed entry of `kind` unless `key` already has one, which stays unchanged (kind and
  // payload included). Returns whether the entry was added.
  bool add_keyword_entry(std::string_view key, KeywordKind kind);
  // add_keyword_entry for a key already in this map's key pool as `ref`, with `tag` its hash_text:
  // the same entry and result, without hashing the text or finding it in the pool (a load that walks
  // the same definitions for many maps keeps their keys' references, KeywordWalkMemo).
  // REQUIRES: `ref` names the text in key_pool().
  bool add_pooled_keyword_entry(TextPool::Ref ref, std::uint32_t tag, KeywordKind kind);
  // The pool the keys go into (nullptr until the map has one).
  const TextPool* key_pool() const noexcept;
  // Inserts a zeroed entry of `kind`, replacing the whole entry (counters included) when `key`
  // already has one.
  void insert_keyword_entry(std::string_view key, KeywordKind kind);
  // Trims the storage that filling left for growth (the end of the filling is the place to call it).
  // Invalidates the references and views taken before, like a filling call.
  void shrink_to_fit();

  // ---- lookup

  std::size_t size() const noexcept { return entries_ ? entries_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  // Reads the layout only (see Thread safety).
  [[nodiscard]] std::optional<EntryIndex> index_of(std::string_view key) const noexcept {
    // Inline, so that the optional lives in the caller's registers.
    const std::uint32_t index = lookup(key);
    if (index == kNoEntry) return std::nullopt;
    return index;
  }
  [[nodiscard]] const KeywordEntry* find(std::string_view key) const noexcept {
    const std::uint32_t index = lookup(key);
    return index == kNoEntry ? nullptr : entries_->data() + index;
  }
  // REQUIRES: index < size() (an internal stop otherwise, like every index taken below).
  [[nodiscard]] const KeywordEntry& entry(EntryIndex index) const {
    if (index >= size()) missing_entry(index);
    return (*entries_)[index];
  }
  std::string_view key(EntryIndex index) const;
  // Every entry's index, in byte order of the keys.
  std::span<const EntryIndex> ordered() const;

  // ---- counting (recording time)

  // Adds `n` evaluations with `outcome` to the entry's counters.
  void count(EntryIndex index, EvaluationOutcome outcome, std::uint64_t n = 1);
  // Adds one evaluation with `outcome`, like count(); returns whether this count completed the entry
  // (the counts that need a completion time ask, and one look at the entry serves both).
  [[gnu::always_inline]] bool count_one(EntryIndex index, EvaluationOutcome outcome) {
    if (index >= size()) missing_entry(index);
    return count_entry(counted_entries()[index], outcome);
  }
  // The entries block that counts go into, as count_one() takes it (this map's own, marked counted),
  // for a caller that counts many entries in a row (CountPlan::apply): the ownership check is made once
  // instead of per count. It stays this map's block until the map is copied, moved or filled; `index`
  // must lie in it (an internal stop otherwise).
  [[nodiscard]] std::span<KeywordEntry> counted_block(EntryIndex index) {
    if (index >= size()) missing_entry(index);
    return counted_entries();
  }
  // count_entry()'s valid case for an entry counted valid before, which only counts (nothing completes);
  // false, counting nothing, for an entry not counted valid yet. For a caller that counts a run of
  // valid evaluations (CountPlan::apply).
  [[gnu::always_inline]] static bool count_valid_again(KeywordEntry& entry) noexcept {
    if (entry.valid == 0) return false;
    ++entry.valid;
    return true;
  }
  // count_one() for an entry of counted_block().
  [[gnu::always_inline]] bool count_entry(KeywordEntry& entry, EvaluationOutcome outcome) {
    // Completion reads only whether valid and invalid are above 0, so only the first evaluation of
    // either kind can complete an entry; every later count leaves it as it was.
    // Most evaluations are valid: that case is looked at first.
    if (outcome == EvaluationOutcome::valid) [[likely]] {
      if (entry.valid++ != 0) return false;
    } else if (outcome == EvaluationOutcome::invalid) {
      if (entry.invalid++ != 0) return false;
    } else {
      ++entry.not_applicable;
      return false;
    }
    if (!entry.is_complete()) return false;
    // Was it complete before this first evaluation of its kind?
    const KeywordEntry before{outcome == EvaluationOutcome::valid ? 0 : entry.valid,
                              outcome == EvaluationOutcome::invalid ? 0 : entry.invalid, 0, 0, entry.kind};
    if (before.is_complete()) return false;
    if (entry.kind.tag == KeywordKindTag::keyword) --incomplete_keywords_;
    return true;
  }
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
  bool update_all_complete() noexcept {
    if (all_complete_ || incomplete_keywords_ != 0) return false;
    all_complete_ = true;
    return true;
  }

  // Validations made against the model, raised by the recording side.
  std::uint64_t hits() const noexcept { return hits_; }
  void add_hit(std::uint64_t n = 1) noexcept { hits_ += n; }
  // Seconds since 1970 of the interaction during which all_complete turned true; 0 until then.
  double completed_at() const noexcept { return completed_at_; }
  void set_completed_at(double at) noexcept { completed_at_ = at; }

 private:
  struct Layout;
  using Entries = std::vector<KeywordEntry>;

  static bool counts_as_incomplete_keyword(const KeywordEntry& e) noexcept {
    return e.kind.tag == KeywordKindTag::keyword && !e.is_complete();
  }

  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  // The index of `key`'s entry, or kNoEntry.
  [[nodiscard]] std::uint32_t lookup(std::string_view key) const noexcept;
  // An index past the entries is a broken invariant of the caller: an internal stop naming it.
  [[noreturn]] void missing_entry(EntryIndex index) const;
  // The layout and entries, this map's own and ready for a filling call that adds a key.
  Layout& layout_for_adding();
  // Adds the entry of a key not in the map yet, `place` its empty slot when the index stays as probed.
  // REQUIRES: layout_for_adding() called.
  template <typename Probe>
  void append_entry(TextPool::Ref ref, std::uint32_t tag, KeywordKind kind, std::optional<std::size_t> place,
                    const Probe& probe);
  // This map's own entries block, copied from the shared one when a copy still holds it. The use
  // count sits beside the block's vector, in the line the entry's address is read from anyway.
  Entries& own_entries() {
    if (entries_.use_count() != 1 || lent_.load(std::memory_order_relaxed)) take_own_entries();
    return *entries_;
  }
  // The same for a count, which marks the map counted; a map's first count always looks at its block
  // (lent to a reading copy?), later ones only at the use count.
  Entries& counted_entries() {
    if (!counted_ || entries_.use_count() != 1) [[unlikely]]
      take_counted_entries();
    return *entries_;
  }
  void take_own_entries();
  void take_counted_entries();
  // What a copy of `source` holds as its entries (ReadingCopy).
  static std::shared_ptr<Entries> entries_for_copy(const KeywordMap& source);

  // Both blocks are created together by the first added key, and both are null in an empty map.
  std::shared_ptr<Layout> layout_;
  std::shared_ptr<Entries> entries_;
  std::size_t incomplete_keywords_ = 0;
  std::uint64_t hits_ = 0;
  double completed_at_ = 0;
  bool all_complete_ = false;
  // Counted since the load (not a copy's): its block is its own, counted into in place, so reading
  // copies copy it. Changed only by the counting thread.
  bool counted_ = false;
  // A reading copy shares this map's block (its map not counted since the load): the next change
  // copies the block. Set by copying threads, read and cleared by the counting thread.
  mutable std::atomic<bool> lent_{false};
};

}  // namespace lumivore::kwtally

// TraceBinding: what tracing needs to know of one model (its keyword map, schema and validator),
// worked out once so that an event costs no hashing of its location text and no walk of the schema.
//
// Per entry it holds the entry's kind; for a schema-node entry the valid_only keyword entries that a
// valid evaluation of the node credits (the ten-keyword rule, keyword_tracer.h), found by trying the
// names of kVacuousKeywords below its key; for an "enum" or "type" keyword entry with members, the schema's array and
// the entry of each element. Kinds and keys never change once the map is filled, so the binding stays
// right for the map's life, whatever is counted.
//
// Event locations are bound lazily: the validator reports each keyword with a view of a text that its
// compiled tree owns and never changes (keyword_event.h), so the address and length of that text name
// the location. A small lock-free table maps them to entry indexes; a location met for the first time
// is looked up by its text once and remembered. Locations under a dynamic reference ("/$dynamicRef/",
// "/$recursiveRef/") are built per event in a scratch buffer and are never remembered: tracing ignores
// them anyway.
//
// A location whose text the validator's pool numbers (keyword_event.h) is found without its text when
// the map's keys live in that same pool: a key is the same pooled text as the location it names, so
// the binding indexes the words of its entries by their keys' numbers once, when it is built (a table
// of pages of numbers, only the pages holding a key allocated).
//
// Thread safety: const members may be called by any number of threads at once (the location table is
// the only state that changes, atomically). Building one reads the map's kinds and keys: it must not run
// while another thread counts into that same map (TraceBindingCell arranges this: the first traced
// validation of a model builds it before anything of that model is counted).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/text_pool.h"
#include "kwtally/keyword_map.h"

namespace lumivore::kwtally {

// The keywords that compile to no check when they cannot fail, so never report themselves: a valid
// evaluation of the schema node holding them credits them instead (the ten-keyword rule).
inline constexpr std::array<std::string_view, 10> kVacuousKeywords = {
    "additionalProperties", "additionalItems",   "unevaluatedItems", "unevaluatedProperties",
    "uniqueItems",          "exclusiveMaximum",  "exclusiveMinimum", "allOf",
    "properties",           "patternProperties",
};

class TraceBinding {
 public:
  // What a location resolves to: an entry index, or one of these.
  static constexpr EntryIndex kIgnored = UINT32_MAX;      // under a dynamic reference: no count
  static constexpr EntryIndex kMissing = UINT32_MAX - 1;  // no entry: the recording stops

  // The members of an "enum" or "type" keyword entry: the schema's array and each element's entry
  // (kMissing where the map has none).
  struct Members {
    const JsonValue* array = nullptr;
    std::uint32_t first = 0;  // into member_entries_
    std::uint32_t count = 0;
    bool is_enum = false;
  };

  // `schema` is the value the map's keys point into; the binding keeps pointers into it, so it must
  // outlive the binding unchanged.
  TraceBinding(const KeywordMap& map, const JsonValue& schema);
  ~TraceBinding();
  TraceBinding(const TraceBinding&) = delete;
  TraceBinding& operator=(const TraceBinding&) = delete;

  // The entry of an event's keyword location (kIgnored, kMissing). `map` is the map the binding was
  // built from.
  EntryIndex entry_of(const KeywordMap& map, std::string_view location) const {
    const EntryIndex bound = bound_entry(location);
    return bound != kMissing ? bound : bind(map, location);
  }
  // The entry of a location met before (or of the root), without a call; kMissing for any other
  // location (entry_of then tells).
  EntryIndex bound_entry(std::string_view location) const noexcept {
    if (location.empty()) return root_;
    const std::uint32_t word = bound(location);
    return word == kNotBound ? kMissing : EntryIndex(word & kIndexBits);
  }

  // The tracer's fast path: a location met before (or the root) as one word, kNotBound for any other.
  // The word holds the entry (bound_index) and what a valid evaluation of it changes, so that most
  // events read nothing but their slot.
  static constexpr std::uint32_t kNotBound = UINT32_MAX >> 2;
  std::uint32_t bound(std::string_view location) const noexcept {
    // Relaxed: a slot's key and value are each written once and the value is self-contained (an
    // unset value reads as a miss), so nothing is published through them.
    std::size_t at = slot_hash(location.data()) & slot_mask_;
    for (std::size_t probe = 0; probe < kMaxProbes; ++probe, at = (at + 1) & slot_mask_) {
      const Slot& slot = slots_[at];
      const char* held = slot.key.load(std::memory_order_relaxed);
      if (held == location.data()) {
        const std::uint64_t value = slot.value.load(std::memory_order_relaxed);
        if (std::uint32_t(value >> 32) == location.size()) return std::uint32_t(value);
        break;
      }
      if (held == nullptr) break;
    }
    return location.empty() ? root_word_ : kNotBound;
  }
  // The same for the location numbered `number` in numbered_pool(). REQUIRES: number < numbered_limit().
  std::uint32_t bound_number(std::uint32_t number) const noexcept {
    return number_words_[number_pages_[number >> kPageBits] + (number & (kPageSize - 1))];
  }
  // The pool that numbers the map's keys, and the numbers it had given when the binding was built
  // (a later text's number is not in the table: bound() tells).
  const TextPool* numbered_pool() const noexcept { return numbered_pool_; }
  std::uint32_t numbered_limit() const noexcept { return numbered_limit_; }
  static EntryIndex bound_index(std::uint32_t word) noexcept { return word & kIndexBits; }
  // Whether a valid evaluation of the entry changes that entry only (counts_alone).
  static bool bound_alone(std::uint32_t word) noexcept { return (word & kAloneBit) != 0; }
  // Whether the entry has no members to count (members() is nullptr).
  static bool bound_without_members(std::uint32_t word) noexcept { return (word & kNoMembersBit) != 0; }

  KeywordKind kind(EntryIndex index) const noexcept { return kinds_[index]; }
  // The entries a valid evaluation of the schema node `index` credits (empty for other entries).
  std::span<const EntryIndex> credits(EntryIndex index) const noexcept {
    const std::uint32_t begin = credit_starts_[index];
    return std::span<const EntryIndex>(credits_.data() + begin, credit_starts_[index + 1] - begin);
  }
  // The members of an "enum" or "type" keyword entry; nullptr for every other entry.
  const Members* members(EntryIndex index) const noexcept {
    const std::uint32_t at = member_of_[index];
    return at == 0 ? nullptr : &members_[at - 1];
  }
  // Whether a valid evaluation of the entry changes that entry only: no members to count, no
  // keywords to credit (then every evaluation of it does).
  bool counts_alone(EntryIndex index) const noexcept { return counts_alone_[index] != 0; }
  EntryIndex member_entry(const Members& members, std::size_t element) const noexcept {
    return member_entries_[members.first + element];
  }

 private:
  struct Slot {
    std::atomic<const char*> key{nullptr};
    std::atomic<std::uint64_t> value{kUnset};  // length << 32 | the word bound() returns
  };
  // The word of a bound entry: its index below kIndexBits (a larger one is never bound), two flags.
  static constexpr std::uint32_t kIndexBits = UINT32_MAX >> 2;
  static constexpr std::uint32_t kAloneBit = 1u << 31;
  static constexpr std::uint32_t kNoMembersBit = 1u << 30;
  // The word of `index` (below kIndexBits).
  std::uint32_t word_of(EntryIndex index) const noexcept {
    return index | (counts_alone_[index] != 0 ? kAloneBit : 0) | (member_of_[index] == 0 ? kNoMembersBit : 0);
  }
  static constexpr std::uint64_t kUnset = UINT64_MAX;
  static constexpr std::size_t kMaxProbes = 16;

  static std::size_t slot_hash(const char* key) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    return std::size_t((std::uint64_t(bits) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  // The slow path: looks the text up, remembers it unless it is dynamic.
  EntryIndex bind(const KeywordMap& map, std::string_view location) const;
  // Fills the table by key number (built once, with the rest).
  void number_keys(const KeywordMap& map);

  EntryIndex root_ = kMissing;
  std::uint32_t root_word_ = kNotBound;
  std::vector<KeywordKind> kinds_;
  std::vector<std::uint32_t> credit_starts_;  // size() + 1 offsets into credits_
  std::vector<EntryIndex> credits_;
  std::vector<std::uint32_t> member_of_;  // 0: none, else 1 + index into members_
  std::vector<Members> members_;
  std::vector<EntryIndex> member_entries_;
  std::vector<std::uint8_t> counts_alone_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t slot_mask_ = 0;
  // The words by key number: number_pages_[number >> kPageBits] is where the page of `number` starts
  // in number_words_; the pages without a key all share the first one, of kNotBound words.
  static constexpr unsigned kPageBits = 6;
  static constexpr std::uint32_t kPageSize = 1u << kPageBits;
  const TextPool* numbered_pool_ = nullptr;
  std::uint32_t numbered_limit_ = 0;
  std::vector<std::uint32_t> number_pages_;
  std::vector<std::uint32_t> number_words_;
};

// A model's binding, built on first use and shared by every thread after that. A copy of the cell
// starts empty (the copy's map and schema are other objects).
class TraceBindingCell {
 public:
  TraceBindingCell() = default;
  TraceBindingCell(const TraceBindingCell&) noexcept {}
  TraceBindingCell(TraceBindingCell&&) noexcept {}
  TraceBindingCell& operator=(const TraceBindingCell&) noexcept {
    reset();
    return *this;
  }
  TraceBindingCell& operator=(TraceBindingCell&&) noexcept {
    reset();
    return *this;
  }
  ~TraceBindingCell() { reset(); }

  // The binding of (`map`, `schema`), built by the first caller; later callers (any thread) wait for
  // that build and share it. REQUIRES: the same map and schema on every call; no thread counts into
  // `map` before the first call returned (counting follows tracing, which calls this first).
  const TraceBinding& get(const KeywordMap& map, const JsonValue& schema) const {
    const TraceBinding* binding = binding_.load(std::memory_order_acquire);
    return binding != nullptr ? *binding : build(map, schema);
  }

 private:
  const TraceBinding& build(const KeywordMap& map, const JsonValue& schema) const;
  void reset() noexcept { delete binding_.exchange(nullptr, std::memory_order_acq_rel); }

  mutable std::atomic<const TraceBinding*> binding_{nullptr};
};

}  // namespace lumivore::kwtally

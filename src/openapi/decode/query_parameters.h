// QueryParameters: the query of one request, taken apart once for all parameter checks.
//
// The query text (after "?", before "#") is split as application/x-www-form-urlencoded: pieces at
// "&" (empty ones skipped), each split at its first "=" (no "=": the value is empty), "+" read as a
// space, percent-escapes decoded, bytes that are not UTF-8 replaced by U+FFFD; exactly what
// url::parse_form_urlencoded gives. Every value is kept under its decoded name, in query order.
//
// deepObject grouping: when asked for (the operation has an OpenAPI 3 query parameter of style
// deepObject), a pair whose decoded name has the shape base[key] is also kept under base and key:
// base is the text before the first "[" and must not be empty, the name must end with "]", and key
// (everything between that first "[" and the final "]", so "a[b][c]" gives key "b][c") must not be
// empty. A grouped pair stays under its full name as well.
//
// Lookups: values(name) and group(base) are hash lookups for large queries and short scans for the
// usual handful of names. The hash is seeded per instance, so a crafted query cannot force
// collisions. The order in which names() and groups() list their entries is the order of first
// appearance in the query, but consumers build JSON objects (ordered by key) and must not depend on
// it; the values under one name or key are always in query order.
//
// Memory: all decoded text lives in one buffer; names, values and groups are views into it and
// into the object's own tables. Every view and span handed out stays valid until the next parse,
// clear() or destruction (moving the object keeps them valid). A cleared object keeps its buffers,
// so a batch reuses one object for all its interactions without allocating again.
//
// Not thread-safe; one object per recording (or per batch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "openapi/model/interaction.h"

namespace lumivore::openapi {

// One distinct name of the query with its raw values in query order.
struct QueryName {
  std::string_view name;
  std::span<const std::string_view> values;
};

// One key of a deepObject group (the "key" of base[key]) with its raw values in query order.
struct QueryGroupKey {
  std::string_view key;
  std::span<const std::string_view> values;
};

// The pairs grouped under one base name.
struct QueryGroup {
  std::string_view base;
  std::span<const QueryGroupKey> keys;  // each key once
};

class QueryParameters {
 public:
  // Names (and group bases) up to this many are found by a scan; beyond, by a hash index.
  static constexpr std::size_t kMaxLinearEntries = 16;

  QueryParameters();
  QueryParameters(QueryParameters&&) noexcept = default;
  QueryParameters& operator=(QueryParameters&&) noexcept = default;
  QueryParameters(const QueryParameters&) = delete;  // views would point into the source
  QueryParameters& operator=(const QueryParameters&) = delete;

  // The values under `name` (decoded, compared byte for byte), in query order; empty when the
  // query does not have the name.
  [[nodiscard]] std::span<const std::string_view> values(std::string_view name) const noexcept;
  // The first value under `name`, or nullopt.
  [[nodiscard]] std::optional<std::string_view> first(std::string_view name) const noexcept;
  bool contains(std::string_view name) const noexcept { return find_name(name) != kNotFound; }
  // Every distinct name (see the order note above).
  std::span<const QueryName> names() const noexcept { return names_; }

  // The deepObject group of `base`, or nullptr. Always nullptr when grouping was not asked for.
  [[nodiscard]] const QueryGroup* group(std::string_view base) const noexcept;
  std::span<const QueryGroup> groups() const noexcept { return groups_; }

  // Number of pairs parsed.
  std::size_t pair_count() const noexcept { return pairs_.size(); }
  bool empty() const noexcept { return pairs_.empty(); }

  // Forgets every pair and group; keeps the buffers for reuse.
  void clear() noexcept;
  // The storage clear() keeps, in bytes. Summed when a parse ends rather than here: every recorded
  // exchange asks, mostly of a query never parsed, whose buffers it need not read.
  [[nodiscard]] std::size_t kept_bytes() const noexcept { return kept_bytes_; }
  // Forgets every pair and group and gives the buffers back.
  void release() noexcept;

 private:
  friend void parse_query_string(QueryParameters& query, std::string_view text, bool deep_object);

  static constexpr std::uint32_t kNotFound = UINT32_MAX;

  explicit QueryParameters(std::uint64_t seed) noexcept;

  struct RawPair {
    std::size_t name_offset;
    std::size_t name_size;
    std::size_t value_offset;
    std::size_t value_size;
    bool groupable;  // added by a parse that asked for deepObject grouping
  };

  // Distinct texts (names, group bases, or keys within a base) given small dense ids in order of
  // first appearance. Scanned while small; hashed (open addressing over id + 1) once larger.
  class Table {
   public:
    struct Entry {
      std::uint32_t parent;  // the base id of a group key; kNotFound otherwise
      std::string_view text;
      std::uint64_t hash;
      std::uint32_t count;  // values (or, for bases, nothing) counted while building
      std::uint32_t start;  // first slot in the grouped output
    };
    std::uint32_t find(std::uint32_t parent, std::string_view text, std::uint64_t hash) const noexcept;
    std::uint32_t find_or_add(std::uint32_t parent, std::string_view text, std::uint64_t hash);
    std::vector<Entry>& entries() noexcept { return entries_; }
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    void clear() noexcept;
    std::size_t kept_bytes() const noexcept {
      return entries_.capacity() * sizeof(Entry) + index_.capacity() * sizeof(std::uint32_t);
    }

   private:
    void rebuild_index();
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> index_;  // empty while entries_.size() <= kMaxLinearEntries
  };

  std::uint64_t hash(std::string_view text) const noexcept;
  std::uint32_t find_name(std::string_view name) const noexcept;
  // Rebuilds every view from arena_ and pairs_ (after a parse appended pairs).
  void build_views();
  void build_groups();
  std::size_t sum_kept_bytes() const noexcept;

  std::uint64_t seed_;
  std::size_t kept_bytes_ = 0;  // sum_kept_bytes() as the last parse left it
  std::vector<char> arena_;     // decoded names and values; a vector so that moves keep views valid
  std::vector<RawPair> pairs_;
  bool any_groupable_ = false;

  Table name_table_;
  std::vector<std::string_view> values_;  // grouped by name, query order within a name
  std::vector<QueryName> names_;

  Table base_table_;
  Table key_table_;
  std::vector<std::string_view> group_values_;  // grouped by key
  std::vector<QueryGroupKey> group_keys_;       // grouped by base
  std::vector<QueryGroup> groups_;

  std::vector<std::uint32_t> scratch_;  // per-pair ids while building
};

// Appends the pairs of the interaction's URL query (none when the URL has no "?") to `query`;
// with `deep_object`, also groups the base[key] pairs. The URL's fragment never contributes.
void parse_query_parameters(QueryParameters& query, const Interaction& interaction, bool deep_object);

// The same for a query text given directly (the text after "?", without the fragment).
void parse_query_string(QueryParameters& query, std::string_view text, bool deep_object);

}  // namespace lumivore::openapi

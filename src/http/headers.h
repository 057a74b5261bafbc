// Headers: an HTTP header map whose names compare by Unicode full case folding.
//
// Two names are the same key when the full case foldings of their characters are equal (for ASCII
// names that is ASCII case-insensitive equality, so Content-Type and content-type are one key; "ß"
// matches "ss", the micro sign matches Greek mu, the Kelvin sign matches "k"). The map holds one value
// per key: a later insert of an equal name replaces the value and keeps the name as first spelled.
// Values are stored unchanged. Bytes of a name that are not valid UTF-8 compare as themselves.
//
// Built once per recorded exchange and read a few times ("content-type", "cookie", header
// parameters), so it is laid out for that: all names and values live in one text buffer, entries are
// a flat array in first-insertion order carrying the hash of their folded name, and a small map is
// searched linearly; a hash index appears only past kMaxLinearEntries entries. ASCII names never
// reach the Unicode tables, and a small map compares them without hashing them (most maps are small
// and all ASCII: hashing each name inserted and each name asked for cost more than the comparisons).
//
// Not thread-safe. Views returned by get() stay valid until the next insert or until the map is moved
// or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivore::http {

class Headers {
 public:
  // Maps with more entries than this keep a hash index; smaller ones are scanned.
  static constexpr std::size_t kMaxLinearEntries = 16;

  Headers() = default;

  // Room for `count` entries whose names and values take `text_bytes` bytes together.
  void reserve(std::size_t count, std::size_t text_bytes);

  // Sets the value of `name`'s key. A key already present keeps its first spelling and takes the new
  // value; otherwise the pair is added. `name` and `value` may view this map's own texts.
  void insert(std::string_view name, std::string_view value);

  // The value stored under the key equal to `name`, or nullopt. Never modifies the map.
  std::optional<std::string_view> get(std::string_view name) const noexcept;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // The bytes its names and values take.
  std::size_t text_bytes() const noexcept { return text_.size(); }

  // The pairs (name as first spelled, current value) in first-insertion order, for handing a map back
  // to Python.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Entry& e : entries_) visit(name_of(e), value_of(e));
  }

 private:
  struct Entry {
    std::size_t name_offset;
    std::size_t name_size;
    std::size_t value_offset;
    std::size_t value_size;
    std::uint64_t hash;  // of the folded name; 0 for an ASCII name while the map has no index
    bool ascii;          // the name is all ASCII
  };

  std::string_view name_of(const Entry& e) const noexcept { return {text_.data() + e.name_offset, e.name_size}; }
  std::string_view value_of(const Entry& e) const noexcept { return {text_.data() + e.value_offset, e.value_size}; }

  // The folded hash of `name` where find() needs it, else 0: see Entry::hash.
  std::uint64_t hash_if_needed(std::string_view name, bool ascii) const noexcept;
  // Index of the entry whose name equals `name` (with hash_if_needed's hash), or npos.
  std::size_t find(std::string_view name, std::uint64_t hash, bool ascii) const noexcept;
  void index_entry(std::size_t entry);
  void rebuild_index();
  // insert()'s rarer cases, out of its line: texts inside text_, a name already there, a map
  // large enough for an index.
  [[gnu::noinline]] void insert_copies(std::string_view name, std::string_view value);
  [[gnu::noinline]] void replace_value(Entry& e, std::string_view value);
  [[gnu::noinline]] void index_last_entry();

  std::string text_;
  std::vector<Entry> entries_;
  // Open addressing over entry numbers + 1 (0 = free); empty while size() <= kMaxLinearEntries.
  std::vector<std::uint32_t> index_;
};

}  // namespace lumivore::http

// Query splitting and grouping.
//
// A parse decodes every pair into one byte buffer (url::FormPairReader splits, decode_form_component
// decodes, so that a pair costs no string of its own), then groups the values by name with a
// counting sort: each distinct name gets a dense id, the values are laid out name after name in query
// order, and each name's values become one span. deepObject groups are built the same way one level
// deeper (base, then key within base). Rebuilding every view after each parse keeps the code to one
// path; a recording parses once per interaction.
#include "openapi/decode/query_parameters.h"

#include <atomic>
#include <cstring>
#include <random>
#include <string>

#include "url/form_urlencoded.h"

namespace lumivore::openapi {

namespace {

// splitmix64's finaliser: a bijection that spreads every input bit over the output.
std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// A different seed for every instance: a random base drawn once per process, stepped by a counter.
std::uint64_t next_seed() {
  static const std::uint64_t base = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  return mix(base + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

// Appends the form decoding of `raw` to `out`; returns the decoded size. `scratch` holds the decoded
// text only when decoding changed it.
std::size_t append_form_text(std::vector<char>& out, std::string_view raw, std::string& scratch) {
  const std::string_view decoded = url::decode_form_component(raw, scratch);
  out.insert(out.end(), decoded.begin(), decoded.end());
  return decoded.size();
}

}  // namespace

// ---- Table

std::uint32_t QueryParameters::Table::find(std::uint32_t parent, std::string_view text,
                                           std::uint64_t hash) const noexcept {
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.hash == hash && e.parent == parent && e.text == text) return static_cast<std::uint32_t>(i);
    }
    return kNotFound;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = index_[slot];
    if (held == 0) return kNotFound;
    const Entry& e = entries_[held - 1];
    if (e.hash == hash && e.parent == parent && e.text == text) return held - 1;
  }
}

std::uint32_t QueryParameters::Table::find_or_add(std::uint32_t parent, std::string_view text, std::uint64_t hash) {
  const std::uint32_t found = find(parent, text, hash);
  if (found != kNotFound) return found;
  const auto id = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{parent, text, hash, 0, 0});
  if (entries_.size() > kMaxLinearEntries) {
    if (entries_.size() * 2 > index_.size()) {
      rebuild_index();
    } else {
      const std::size_t mask = index_.size() - 1;
      std::size_t slot = hash & mask;
      while (index_[slot] != 0) slot = (slot + 1) & mask;
      index_[slot] = id + 1;
    }
  }
  return id;
}

void QueryParameters::Table::rebuild_index() {
  std::size_t size = 64;
  while (size < entries_.size() * 4) size *= 2;
  index_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void QueryParameters::Table::clear() noexcept {
  entries_.clear();
  index_.clear();
}

// ---- QueryParameters

QueryParameters::QueryParameters() : seed_(next_seed()) {}
QueryParameters::QueryParameters(std::uint64_t seed) noexcept : seed_(seed) {}

std::uint64_t QueryParameters::hash(std::string_view text) const noexcept {
  std::uint64_t h = seed_ ^ (text.size() * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + i, 8);
    h = mix(h ^ chunk);
  }
  if (i < text.size()) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, text.data() + i, text.size() - i);
    h = mix(h ^ chunk);
  }
  return h;
}

std::uint32_t QueryParameters::find_name(std::string_view name) const noexcept {
  if (names_.empty()) return kNotFound;
  return name_table_.find(kNotFound, name, hash(name));
}

std::span<const std::string_view> QueryParameters::values(std::string_view name) const noexcept {
  const std::uint32_t id = find_name(name);
  if (id == kNotFound) return {};
  return names_[id].values;
}

std::optional<std::string_view> QueryParameters::first(std::string_view name) const noexcept {
  const std::span<const std::string_view> found = values(name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

const QueryGroup* QueryParameters::group(std::string_view base) const noexcept {
  if (groups_.empty()) return nullptr;
  const std::uint32_t id = base_table_.find(kNotFound, base, hash(base));
  return id == kNotFound ? nullptr : &groups_[id];
}

void QueryParameters::clear() noexcept {
  // Every other buffer is built from the pairs: with none (most exchanges have no query), nothing
  // else need be read. kept_bytes_ and these two lie together.
  if (arena_.empty() && pairs_.empty()) return;
  arena_.clear();
  pairs_.clear();
  any_groupable_ = false;
  name_table_.clear();
  values_.clear();
  names_.clear();
  base_table_.clear();
  key_table_.clear();
  group_values_.clear();
  group_keys_.clear();
  groups_.clear();
}

std::size_t QueryParameters::sum_kept_bytes() const noexcept {
  const auto bytes = [](const auto& vector) { return vector.capacity() * sizeof(vector[0]); };
  return bytes(arena_) + bytes(pairs_) + name_table_.kept_bytes() + bytes(values_) + bytes(names_) +
         base_table_.kept_bytes() + key_table_.kept_bytes() + bytes(group_values_) + bytes(group_keys_) +
         bytes(groups_) + bytes(scratch_);
}

void QueryParameters::release() noexcept {
  const std::uint64_t seed = seed_;
  *this = QueryParameters(seed);
}

void QueryParameters::build_views() {
  name_table_.clear();
  values_.clear();
  names_.clear();
  const std::size_t n = pairs_.size();
  scratch_.resize(n);
  const char* text = arena_.data();
  std::vector<Table::Entry>& entries = name_table_.entries();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name(text + pairs_[i].name_offset, pairs_[i].name_size);
    const std::uint32_t id = name_table_.find_or_add(kNotFound, name, hash(name));
    ++entries[id].count;
    scratch_[i] = id;
  }
  std::uint32_t start = 0;
  for (Table::Entry& e : entries) {
    e.start = start;
    start += e.count;
    e.count = 0;  // becomes the fill cursor
  }
  values_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Table::Entry& e = entries[scratch_[i]];
    values_[e.start + e.count++] = std::string_view(text + pairs_[i].value_offset, pairs_[i].value_size);
  }
  names_.reserve(entries.size());
  for (const Table::Entry& e : entries) {
    names_.push_back(QueryName{e.text, std::span<const std::string_view>(values_.data() + e.start, e.count)});
  }
  if (any_groupable_) build_groups();
}

void QueryParameters::build_groups() {
  base_table_.clear();
  key_table_.clear();
  group_values_.clear();
  group_keys_.clear();
  groups_.clear();
  const std::size_t n = pairs_.size();
  scratch_.resize(n);  // now: the key id of each pair, or kNotFound
  const char* text = arena_.data();
  std::vector<Table::Entry>& bases = base_table_.entries();
  std::vector<Table::Entry>& keys = key_table_.entries();
  std::size_t grouped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    scratch_[i] = kNotFound;
    if (!pairs_[i].groupable) continue;
    const std::string_view name(text + pairs_[i].name_offset, pairs_[i].name_size);
    const std::size_t open = name.find('[');
    if (open == std::string_view::npos || open == 0 || name.back() != ']') continue;
    if (open + 2 >= name.size()) continue;  // "a[]" (or the "[" being the final "]"'s only partner)
    const std::string_view base = name.substr(0, open);
    const std::string_view key = name.substr(open + 1, name.size() - open - 2);
    const std::uint32_t b = base_table_.find_or_add(kNotFound, base, hash(base));
    const std::uint32_t k = key_table_.find_or_add(b, key, hash(key) ^ mix(b + 1));
    ++keys[k].count;
    scratch_[i] = k;
    ++grouped;
  }
  if (grouped == 0) return;
  // Keys laid out base after base, each base's keys in order of first appearance.
  for (const Table::Entry& k : keys) ++bases[k.parent].count;
  std::uint32_t start = 0;
  for (Table::Entry& b : bases) {
    b.start = start;
    start += b.count;
    b.count = 0;
  }
  // Values laid out key after key.
  std::uint32_t value_start = 0;
  for (Table::Entry& k : keys) {
    k.start = value_start;
    value_start += k.count;
    k.count = 0;
  }
  group_values_.resize(grouped);
  for (std::size_t i = 0; i < n; ++i) {
    if (scratch_[i] == kNotFound) continue;
    Table::Entry& k = keys[scratch_[i]];
    group_values_[k.start + k.count++] = std::string_view(text + pairs_[i].value_offset, pairs_[i].value_size);
  }
  group_keys_.resize(keys.size());
  for (const Table::Entry& k : keys) {
    Table::Entry& b = bases[k.parent];
    group_keys_[b.start + b.count++] =
        QueryGroupKey{k.text, std::span<const std::string_view>(group_values_.data() + k.start, k.count)};
  }
  groups_.reserve(bases.size());
  for (const Table::Entry& b : bases) {
    groups_.push_back(QueryGroup{b.text, std::span<const QueryGroupKey>(group_keys_.data() + b.start, b.count)});
  }
}

void parse_query_string(QueryParameters& query, std::string_view text, bool deep_object) {
  try {
    std::vector<char>& arena = query.arena_;
    arena.reserve(arena.size() + text.size());
    bool added = false;
    std::string scratch;
    url::FormPairReader reader(text);
    while (const std::optional<url::FormPairReader::Pair> encoded = reader.next_encoded()) {
      QueryParameters::RawPair pair{};
      pair.name_offset = arena.size();
      pair.name_size = append_form_text(arena, encoded->name, scratch);
      pair.value_offset = arena.size();
      pair.value_size = append_form_text(arena, encoded->value, scratch);
      pair.groupable = deep_object;
      query.pairs_.push_back(pair);
      added = true;
    }
    if (added) {
      query.any_groupable_ |= deep_object;
      query.build_views();
    }
  } catch (...) {
    query.kept_bytes_ = query.sum_kept_bytes();  // what grew before the failure is kept all the same
    throw;
  }
  query.kept_bytes_ = query.sum_kept_bytes();
}

void parse_query_parameters(QueryParameters& query, const Interaction& interaction, bool deep_object) {
  const std::optional<std::string_view> text = interaction.url.query();
  if (!text || text->empty()) return;
  parse_query_string(query, *text, deep_object);
}

}  // namespace lumivore::openapi

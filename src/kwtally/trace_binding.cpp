#include "kwtally/trace_binding.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <string>

#include "core/json_pointer.h"
#include "kwtally/keyword_tracer.h"

namespace lumivore::kwtally {
namespace {

constexpr KeywordKind kValidOnlyKeyword = KeywordKind::keyword(ExpectedOutcomes::valid_only);

std::string child_key(std::string_view base, std::string_view segment) {
  std::string key;
  key.reserve(base.size() + 1 + segment.size());
  key.append(base);
  key.push_back('/');
  key.append(segment);
  return key;
}

// Serialises the first builds: a build reads a map that no thread counts into yet (see get()).
std::mutex& build_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

TraceBinding::TraceBinding(const KeywordMap& map, const JsonValue& schema) {
  const std::size_t n = map.size();
  kinds_.reserve(n);
  credit_starts_.reserve(n + 1);
  member_of_.assign(n, 0);
  for (EntryIndex i = 0; i < n; ++i) kinds_.push_back(map.entry(i).kind);
  if (std::optional<EntryIndex> root = map.index_of("")) root_ = *root;

  for (EntryIndex i = 0; i < n; ++i) {
    credit_starts_.push_back(std::uint32_t(credits_.size()));
    const std::string_view key = map.key(i);
    if (kinds_[i].tag == KeywordKindTag::schema_node) {
      for (std::string_view keyword : kVacuousKeywords) {
        const std::optional<EntryIndex> credited = map.index_of(child_key(key, keyword));
        if (credited && kinds_[*credited] == kValidOnlyKeyword) credits_.push_back(*credited);
      }
      continue;
    }
    if (kinds_[i].tag != KeywordKindTag::keyword) continue;
    // Members are counted for keyword entries only: "/properties/enum" may be a property's schema.
    const std::size_t slash = key.rfind('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view last = key.substr(slash + 1);
    if (last != "enum" && last != "type") continue;
    // The builder gives every element of an "enum" or "type" array a member entry: without one at
    // position 0 there is no array (or an empty one) and nothing to count.
    if (!map.index_of(child_key(key, "0"))) continue;
    const JsonValue* array = resolve_pointer(schema, key);
    if (array == nullptr || !array->is_array()) continue;
    Members members{array, std::uint32_t(member_entries_.size()), std::uint32_t(array->size()), last == "enum"};
    for (std::size_t element = 0; element < array->size(); ++element) {
      const std::optional<EntryIndex> entry = map.index_of(child_key(key, std::to_string(element)));
      member_entries_.push_back(entry ? *entry : kMissing);
    }
    members_.push_back(members);
    member_of_[i] = std::uint32_t(members_.size());
  }
  credit_starts_.push_back(std::uint32_t(credits_.size()));
  counts_alone_.resize(n);
  for (EntryIndex i = 0; i < n; ++i) counts_alone_[i] = member_of_[i] == 0 && credits(i).empty();
  if (root_ < kIndexBits) root_word_ = word_of(root_);

  number_keys(map);

  // Room for a few texts per entry (a subschema's location is held by its node and by the keyword
  // that applies it), at most half full.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, n * 4));
  slots_ = std::make_unique<Slot[]>(slots);
  slot_mask_ = slots - 1;
}

TraceBinding::~TraceBinding() = default;

void TraceBinding::number_keys(const KeywordMap& map) {
  const TextPool* pool = map.key_pool();
  if (pool == nullptr) return;
  numbered_pool_ = pool;
  numbered_limit_ = std::uint32_t(std::min<std::size_t>(pool->size(), TextPool::kNoNumber));
  number_pages_.assign((std::size_t(numbered_limit_) + kPageSize - 1) >> kPageBits, 0);
  number_words_.assign(kPageSize, kNotBound);
  for (EntryIndex i = 0; i < kinds_.size() && i < kIndexBits; ++i) {
    const std::string_view key = map.key(i);
    // Dynamic locations are never counted (bind() ignores them), whatever the map holds.
    if (is_dynamic_location(key)) continue;
    const std::uint32_t number = TextPool::number_of_stored(key);
    if (number >= numbered_limit_) continue;
    std::uint32_t& page = number_pages_[number >> kPageBits];
    if (page == 0) {
      page = std::uint32_t(number_words_.size());
      number_words_.resize(number_words_.size() + kPageSize, kNotBound);
    }
    number_words_[page + (number & (kPageSize - 1))] = word_of(i);
  }
}

EntryIndex TraceBinding::bind(const KeywordMap& map, std::string_view location) const {
  if (is_dynamic_location(location)) return kIgnored;
  const std::optional<EntryIndex> found = map.index_of(location);
  if (!found) return kMissing;
  // Remember the text's address; a full table, or a slot taken by another text, leaves it to this slow
  // path next time (as does an empty text, which bound() takes for the root, and an index too large
  // for the word).
  if (location.empty() || *found >= kIndexBits) return *found;
  const std::uint64_t value = std::uint64_t(location.size()) << 32 | word_of(*found);
  std::size_t at = slot_hash(location.data()) & slot_mask_;
  for (std::size_t probe = 0; probe < kMaxProbes; ++probe, at = (at + 1) & slot_mask_) {
    Slot& slot = slots_[at];
    const char* expected = nullptr;
    if (slot.key.compare_exchange_strong(expected, location.data(), std::memory_order_acq_rel)) {
      slot.value.store(value, std::memory_order_release);
      break;
    }
    if (expected == location.data()) break;  // another thread bound it meanwhile
  }
  return *found;
}

const TraceBinding& TraceBindingCell::build(const KeywordMap& map, const JsonValue& schema) const {
  std::lock_guard<std::mutex> lock(build_mutex());
  const TraceBinding* binding = binding_.load(std::memory_order_acquire);
  if (binding == nullptr) {
    binding = new TraceBinding(map, schema);
    binding_.store(binding, std::memory_order_release);
  }
  return *binding;
}

}  // namespace lumivore::kwtally

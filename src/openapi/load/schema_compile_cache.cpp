// Each memo finds a value in two steps. First by node identity: JsonValue shares nodes on copy, so
// a schema met again through the same definition, or a hydrated value handed on to the compile, has
// the very node already seen, and the lookup costs one hash of a pointer. Then by content: a hash of
// the top few levels only (hydrated schemas differ near their top, and hashing whole schemas cost
// more than it saved), and a full comparison of each candidate, numbers by their text, since the
// marks read texts ("minLength": 0 is not 0.0). A content hit also records the new
// node, so its next lookup takes the first step. Each entry carries a tag that keeps apart what must
// not be shared: the root a schema was hydrated against, the draft and side a schema was compiled
// for.
//
// The trap is that a compile changes its input (preparation strips and drops in place): the memo is
// keyed by the schema as it came in, and a hit hands the caller the prepared schema of the first
// compile, so every model of one definition shares the prepared nodes too. Keyword maps are memoised
// by compile, recipe and draft (the recipe names the marks put in before the walk); the map kept is
// trimmed once, and every model gets a copy that shares its layout and, until counted, its entries.
//
// propagate_valid_only walks up from each keyword entry through its key's "/"-prefixes, marking what
// lies below each ancestor, and stops at an ancestor that already carries the marks: each prefix is
// marked at most twice, so the pass is linear in the keys, not in keys times depth. The step from an
// entry to the nearest prefix that has an entry is looked up by text once per entry and kept: a
// walk up that passes an ancestor again follows the kept steps.
#include "openapi/load/schema_compile_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "jsonschema/pattern_removal.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/schema_preparation.h"

namespace lumivore::openapi {

using kwtally::EntryIndex;
using kwtally::ExpectedOutcomes;
using kwtally::KeywordKind;
using kwtally::KeywordKindTag;
using kwtally::KeywordMap;

namespace {

LoadResult<CompiledSchema> compile_prepared(JsonValue& schema, jsonschema::Draft draft, SchemaSide side,
                                            const jsonschema::DocumentRetriever& retriever,
                                            std::shared_ptr<TextPool> location_pool,
                                            std::shared_ptr<jsonschema::SharedNodes> shared_nodes) {
  kwtally::strip_xml_keywords(schema);
  if (side == SchemaSide::request) kwtally::drop_read_only_from_required(schema);
  kwtally::drop_nested_identifiers(schema, draft);
  jsonschema::ValidatorOptions options;
  options.draft = draft;
  options.check_meta_schema = true;
  options.retriever = retriever;
  options.location_pool = std::move(location_pool);
  options.shared_nodes = std::move(shared_nodes);
  jsonschema::PatternRemovalResult compiled = jsonschema::compile_removing_invalid_patterns(schema, options);
  if (!compiled.ok()) return LoadError{LoadError::Schema{std::move(compiled.take_error().error)}};
  jsonschema::PatternsRemoved& done = compiled.value();
  std::vector<std::string> locations;
  locations.reserve(done.removed.size());
  for (jsonschema::RemovedPattern& removed : done.removed) locations.push_back(std::move(removed.location));
  return CompiledSchema{schema, std::move(done.validator), std::move(locations), 0};
}

// The address of a value's node payload: equal for two values exactly when they share the node.
// Null and booleans have no node.
const void* node_identity(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::object:
      return value.members().data();
    case JsonKind::array:
      return value.elements().data();
    case JsonKind::string:
      return value.as_string().data();
    case JsonKind::number:
      return value.number_text().data();
    default:
      return nullptr;
  }
}

// The memo's content hash: the members and elements of `value` down to kContentHashDepth levels,
// deeper containers by kind and size alone, numbers by their text. Values of the same text hash
// equal, which is all a lookup needs (a candidate is compared in full), and the hydrated schemas of
// a load differ near their top: each collects its definitions by name two levels down. Hashing all
// of each one cost more than the comparisons this saves.
constexpr std::size_t kContentHashDepth = 4;

std::size_t content_hash(const JsonValue& value) {
  auto mix = [](std::size_t h, std::size_t v) { return (h ^ v) * 0x100000001b3ull + (h >> 29); };
  std::vector<std::pair<const JsonValue*, std::size_t>> pending{{&value, 0}};
  std::size_t h = 0;
  while (!pending.empty()) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    if (v->is_number()) {
      h = mix(h, std::hash<std::string_view>{}(v->number_text()));
      continue;
    }
    if (!v->is_array() && !v->is_object()) {
      h = mix(h, json_hash(*v));
      continue;
    }
    h = mix(mix(h, static_cast<std::size_t>(v->kind())), v->size());
    if (depth == kContentHashDepth) continue;
    if (v->is_array()) {
      for (const JsonValue& element : v->elements()) pending.emplace_back(&element, depth + 1);
    } else {
      for (const JsonMember& member : v->members()) {
        h = mix(h, std::hash<std::string_view>{}(member.key));
        pending.emplace_back(&member.value, depth + 1);
      }
    }
  }
  return h;
}

bool is_valid_only(const kwtally::KeywordEntry& entry) {
  return entry.kind.has_expected_outcomes() && entry.kind.expected() == ExpectedOutcomes::valid_only;
}

}  // namespace

template <typename Result>
const Result* SchemaCache::Memo<Result>::find(const JsonValue& key, std::uint64_t tag, std::size_t& hash) {
  hash = 0;
  if (const void* node = node_identity(key)) {
    if (auto it = by_node_.find({node, tag}); it != by_node_.end()) {
      ++hits;
      return &it->second->result;
    }
  }
  hash = content_hash(key);
  auto [first, last] = by_content_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const Entry& entry = *it->second;
    // Same text, not only equal value: the marks and the keyword walk read number texts ("minLength":
    // 0 and 0.0 are marked differently), and a value handed back carries the first one's texts.
    if (entry.tag == tag && json_same_text(entry.key, key)) {
      ++hits;
      // The next lookup of this node finds the entry without hashing.
      if (const void* node = node_identity(key)) {
        entries_.push_back(std::make_unique<Entry>(Entry{key, tag, entry.result}));
        by_node_.emplace(std::pair{node, tag}, entries_.back().get());
      }
      return &entry.result;
    }
  }
  return nullptr;
}

template <typename Result>
void SchemaCache::Memo<Result>::add(const JsonValue& key, std::uint64_t tag, std::size_t hash, Result result) {
  ++misses;
  entries_.push_back(std::make_unique<Entry>(Entry{key, tag, std::move(result)}));
  const Entry* entry = entries_.back().get();
  if (const void* node = node_identity(key)) by_node_.emplace(std::pair{node, tag}, entry);
  by_content_.emplace(hash, entry);
}

template class SchemaCache::Memo<HydrationResult>;
template class SchemaCache::Memo<LoadResult<CompiledSchema>>;
template class SchemaCache::Memo<XmlHints>;

XmlHints collect_model_xml_hints(const JsonValue& hydrated, SchemaCache* cache) {
  if (cache == nullptr) return collect_xml_hints(hydrated);
  std::size_t hash = 0;
  if (const XmlHints* known = cache->xml_hints_.find(hydrated, 0, hash)) return *known;
  XmlHints hints = collect_xml_hints(hydrated);
  cache->xml_hints_.add(hydrated, 0, hash, hints);
  return hints;
}

HydrationResult hydrate_schema(const JsonValue& source, const JsonValue& root, SchemaCache* cache) {
  if (cache == nullptr) return hydrate(source, root);
  const auto tag = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&root));
  std::size_t hash = 0;
  if (const HydrationResult* known = cache->hydrated_.find(source, tag, hash)) return *known;
  HydrationResult result = hydrate(source, root);
  cache->hydrated_.add(source, tag, hash, result);
  return result;
}

LoadResult<CompiledSchema> compile_schema_validator(JsonValue& schema, jsonschema::Draft draft, SchemaSide side,
                                                    SchemaCache* cache) {
  if (cache == nullptr) return compile_prepared(schema, draft, side, {}, nullptr, nullptr);

  const std::uint64_t tag = std::uint64_t(draft) << 8 | static_cast<std::uint64_t>(side);
  std::size_t hash = 0;
  if (const LoadResult<CompiledSchema>* known = cache->compiled_.find(schema, tag, hash)) {
    if (known->ok()) schema = known->value().schema;
    return *known;
  }
  const JsonValue input = schema;
  // The keyword locations are largely the keys of the load's keyword maps: one pool holds both.
  // The definitions they share are compiled once where nothing they reach closes a cycle.
  LoadResult<CompiledSchema> result =
      compile_prepared(schema, draft, side, cache->retriever_, cache->key_pool_, cache->shared_nodes_);
  if (result.ok()) result.value().cache_id = cache->compiled_.misses + 1;
  cache->compiled_.add(input, tag, hash, result);
  return result;
}

void propagate_valid_only(KeywordMap& map) {
  // For each entry: whether some keyword entry lies below it, and whether one of those is not
  // valid_only. Each keyword entry marks the entries whose keys are its "/"-prefixes; a prefix
  // already carrying every mark it would give has had its own prefixes marked the same way, so
  // the walk up stops there.
  constexpr std::uint8_t kKeywordBelow = 1;
  constexpr std::uint8_t kOtherBelow = 2;
  constexpr EntryIndex kNone = ~EntryIndex{0};
  constexpr EntryIndex kNotYet = kNone - 1;
  const std::size_t n = map.size();
  std::vector<std::uint8_t> below(n, 0);
  const auto cut = [](std::string_view key) {
    const void* slash = key.empty() ? nullptr : memrchr(key.data(), '/', key.size());
    return slash == nullptr ? std::string_view() : key.substr(0, static_cast<const char*>(slash) - key.data());
  };
  // Each ancestor met: its nearest ancestor (looked up once, so a walk up that passes it again
  // follows the kept steps) and the length of its key, which is a prefix of every key below it.
  std::vector<EntryIndex> above(n, kNotYet);
  std::vector<std::uint32_t> length(n, 0);
  // The entry of `prefix` or, when it has none, of its longest "/"-prefix that has one ("" included).
  const auto nearest = [&](std::string_view prefix) {
    for (;; prefix = cut(prefix)) {
      if (const std::optional<EntryIndex> found = map.index_of(prefix)) {
        length[*found] = static_cast<std::uint32_t>(prefix.size());
        return *found;
      }
      if (prefix.empty()) return kNone;
    }
  };
  // Keyword entries of one schema object mostly follow each other, and the walk comes back to an
  // object after its subschemas: the parent is mostly the last one's or one of its ancestors, found
  // by comparing with the last key (the ancestors' keys get shorter going up), which costs less than
  // a lookup (keys stay put while the pass reads).
  std::string_view last_key;
  EntryIndex last_first = kNone;
  for (EntryIndex i = 0; i < n; ++i) {
    const kwtally::KeywordEntry& entry = map.entry(i);
    if (entry.kind.tag != KeywordKindTag::keyword) continue;
    const std::uint8_t marks = is_valid_only(entry) ? kKeywordBelow : kKeywordBelow | kOtherBelow;
    const std::string_view key = map.key(i);
    if (key.empty()) continue;
    const std::string_view parent = cut(key);
    EntryIndex first = kNone;
    bool known = false;
    for (EntryIndex a = last_first; a != kNone && a != kNotYet; a = above[a]) {
      if (length[a] < parent.size()) break;
      if (length[a] == parent.size()) {
        known = last_key.substr(0, parent.size()) == parent;
        if (known) first = a;
        break;
      }
    }
    if (!known) first = nearest(parent);
    last_key = key;
    last_first = first;
    for (EntryIndex ancestor = first; ancestor != kNone; ancestor = above[ancestor]) {
      if ((below[ancestor] & marks) == marks) break;
      below[ancestor] |= marks;
      if (above[ancestor] == kNotYet) {
        // Its key is that prefix of this one; "" has nothing above it.
        above[ancestor] = length[ancestor] == 0 ? kNone : nearest(cut(key.substr(0, length[ancestor])));
      }
    }
  }
  std::vector<EntryIndex> promoted;
  for (EntryIndex i = 0; i < n; ++i) {
    const KeywordKind kind = map.entry(i).kind;
    if (kind.tag != KeywordKindTag::keyword && kind.tag != KeywordKindTag::schema_node) continue;
    if (kind.expected() != ExpectedOutcomes::both) continue;
    if (below[i] == kKeywordBelow) promoted.push_back(i);
  }
  for (EntryIndex i : promoted) {
    const KeywordKind kind = map.entry(i).kind;
    map.insert_keyword_entry(map.key(i), KeywordKind{kind.tag, std::uint8_t(ExpectedOutcomes::valid_only)});
  }
}

void add_invalid_pattern_entries(const CompiledSchema& compiled, KeywordMap& map) {
  for (const std::string& location : compiled.invalid_patterns) {
    map.insert_keyword_entry(location, KeywordKind::unsupported(kwtally::UnsupportedReason::invalid_pattern));
  }
}

KeywordMap build_marked_keyword_map(const CompiledSchema& compiled, jsonschema::Draft draft,
                                    const std::function<void(KeywordMap&)>& marks, SchemaCache* cache,
                                    MarkRecipe recipe) {
  const bool cacheable = cache != nullptr && recipe != MarkRecipe::none && compiled.cache_id != 0;
  const SchemaCache::MapKey key{compiled.cache_id, recipe, draft};
  if (cacheable) {
    if (auto it = cache->maps_.find(key); it != cache->maps_.end()) {
      ++cache->map_hits_;
      return it->second;
    }
  }
  KeywordMap map(cache != nullptr ? cache->key_pool_ : nullptr);
  if (marks) marks(map);
  if (!kwtally::build_keyword_map(compiled.schema, draft, map, cache != nullptr ? &cache->walk_memo_ : nullptr)) {
    map = KeywordMap(cache->key_pool_);
    if (marks) marks(map);
    kwtally::build_keyword_map(compiled.schema, draft, map);
  }
  propagate_valid_only(map);
  // Trimmed once here: every model of the same schema and recipe shares this map's keys and, until
  // it is counted, its entries.
  map.shrink_to_fit();
  if (!cacheable) return map;
  ++cache->maps_built_;
  const KeywordMap& kept = cache->maps_.emplace(key, std::move(map)).first->second;
  return kept;
}

}  // namespace lumivore::openapi

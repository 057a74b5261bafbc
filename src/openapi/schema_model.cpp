/*
 * Compiles schemas into validators and builds their keyword maps. An optional SchemaCache keeps
 * both results. Compiling first prepares the schema in place and drops invalid patterns, recording
 * where they were. A fresh compile numbers its result with the cache's compile count, and that
 * number, with a recipe and the draft, keys the cached keyword maps. propagate_valid_only then
 * marks an entry valid_only when every keyword beneath it is.
 */
#include "openapi/schema_model.h"

#include <algorithm>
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

// Modifies `schema` in place: XML keywords are stripped, and on the request side
// drop_read_only_from_required is applied. The result holds this prepared schema and cache_id 0.
LoadResult<CompiledSchema> compile_prepared(JsonValue& schema, std::uint8_t draft, SchemaSide side) {
  kwtally::strip_xml_keywords(schema);
  if (side == SchemaSide::request) kwtally::drop_read_only_from_required(schema);
  jsonschema::ValidatorOptions options;
  options.draft = static_cast<jsonschema::Draft>(draft);
  options.check_meta_schema = true;
  jsonschema::PatternRemovalResult compiled = jsonschema::compile_removing_invalid_patterns(schema, options);
  if (!compiled.ok()) {
    // A failed compile must carry an error to report.
    if (!compiled.error) internal_stop("Compile failed without an error");
    return LoadError{LoadError::Schema{std::move(*compiled.error)}};
  }
  std::vector<std::string> locations;
  locations.reserve(compiled.removed.size());
  for (jsonschema::RemovedPattern& removed : compiled.removed) locations.push_back(std::move(removed.location));
  return CompiledSchema{schema, std::move(*compiled.validator), std::move(locations), 0};
}

bool is_valid_only(const kwtally::KeywordEntry& entry) {
  return entry.kind.has_expected_outcomes() && entry.kind.expected() == ExpectedOutcomes::valid_only;
}

}  // namespace

const SchemaCache::Compiled* SchemaCache::find(const JsonValue& input, std::size_t hash, std::uint8_t draft,
                                               SchemaSide side) const {
  // Entries sharing a hash are told apart by draft, side and input. same_node is tried before the
  // deep comparison.
  auto [first, last] = compiled_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const Compiled& entry = it->second;
    if (entry.draft == draft && entry.side == side && (entry.input.same_node(input) || entry.input == input)) {
      return &entry;
    }
  }
  return nullptr;
}

LoadResult<CompiledSchema> compile_schema_validator(JsonValue& schema, std::uint8_t draft, SchemaSide side,
                                                    SchemaCache* cache) {
  if (cache == nullptr) return compile_prepared(schema, draft, side);

  // The hash and `input` are taken before compile_prepared changes `schema`, so the cache is keyed
  // by the unprepared schema.
  const std::size_t hash = json_hash(schema);
  if (const SchemaCache::Compiled* entry = cache->find(schema, hash, draft, side)) {
    ++cache->compile_hits_;
    // On a hit, the caller's schema is replaced with the prepared one, as a fresh compile would
    // leave it.
    if (entry->result->ok()) schema = entry->result->value().schema;
    return *entry->result;
  }
  JsonValue input = schema;
  ++cache->compiles_;
  LoadResult<CompiledSchema> result = compile_prepared(schema, draft, side);
  // compiles_ has just been incremented, so ids start at 1 and 0 marks a result that did not come
  // from a cache. Failed results are cached too.
  if (result.ok()) result.value().cache_id = cache->compiles_;
  auto shared = std::make_shared<const LoadResult<CompiledSchema>>(result);
  cache->compiled_.emplace(hash, SchemaCache::Compiled{std::move(input), draft, side, std::move(shared)});
  return result;
}

// Promotes each keyword or schema_node entry expecting both outcomes to valid_only. This happens
// when its subtree holds at least one keyword entry and all of them are valid_only; non-keyword
// entries below it are ignored. The counts are taken before any promotion.
void propagate_valid_only(KeywordMap& map) {
  // Keys in byte order: the keys below a key K (K + "/" + ...) form one run, which two prefix counts
  // over that order judge in O(log n) per entry.
  const std::span<const EntryIndex> order = map.ordered();
  const std::size_t n = order.size();
  std::vector<std::uint32_t> keywords(n + 1, 0);      // keyword entries among the first i keys
  std::vector<std::uint32_t> not_valid_only(n + 1, 0);  // of those, the ones not valid_only
  for (std::size_t i = 0; i < n; ++i) {
    const kwtally::KeywordEntry& entry = map.entry(order[i]);
    const bool keyword = entry.kind.tag == KeywordKindTag::keyword;
    keywords[i + 1] = keywords[i] + (keyword ? 1 : 0);
    not_valid_only[i + 1] = not_valid_only[i] + (keyword && !is_valid_only(entry) ? 1 : 0);
  }
  auto key_at = [&](std::size_t i) { return map.key(order[i]); };
  // First position whose key is not below `bound` in byte order.
  auto lower = [&](std::string_view bound) {
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (key_at(mid) < bound) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };

  std::vector<std::pair<EntryIndex, KeywordKind>> promoted;
  std::string prefix;
  for (std::size_t i = 0; i < n; ++i) {
    const kwtally::KeywordEntry& entry = map.entry(order[i]);
    if (entry.kind.tag != KeywordKindTag::keyword && entry.kind.tag != KeywordKindTag::schema_node) continue;
    if (entry.kind.expected() != ExpectedOutcomes::both) continue;
    const std::string_view key = key_at(i);
    std::size_t begin = 0;
    std::size_t end = 0;
    if (key.empty()) {
      // The root: every other key.
      begin = i + 1;
      end = n;
    } else {
      // For key "a": begin is the first key not below "a/", and end is the first not below "a0"
      // ('/' + 1 is '0'). "a/b" and "a/c/d" fall between, while "a-x" sorts before and "ab" after.
      prefix.assign(key);
      prefix.push_back('/');
      begin = lower(prefix);
      prefix.back() = '/' + 1;  // the first text after every key with the prefix
      end = lower(prefix);
    }
    if (begin >= end) continue;
    if (keywords[end] - keywords[begin] == 0) continue;
    if (not_valid_only[end] - not_valid_only[begin] != 0) continue;
    promoted.emplace_back(order[i], KeywordKind{entry.kind.tag, std::uint8_t(ExpectedOutcomes::valid_only)});
  }
  // Promotions are applied only after the scan, so the map does not change while its order and
  // counts are being read.
  for (const auto& [index, kind] : promoted) map.insert_keyword_entry(map.key(index), kind);
}

// Each pattern dropped at compile time is recorded as unsupported at its location.
void add_invalid_pattern_entries(const CompiledSchema& compiled, KeywordMap& map) {
  for (const std::string& location : compiled.invalid_patterns) {
    map.insert_keyword_entry(location, KeywordKind::unsupported(kwtally::UnsupportedReason::invalid_pattern));
  }
}

KeywordMap build_marked_keyword_map(const CompiledSchema& compiled, std::uint8_t draft,
                                    const std::function<void(KeywordMap&)>& marks, SchemaCache* cache,
                                    std::uint32_t recipe) {
  // The marks function is not part of the key, so only a nonzero recipe tells the mark sets apart.
  // A cache_id of 0 means the schema was not compiled through a cache.
  const bool cacheable = cache != nullptr && recipe != 0 && compiled.cache_id != 0;
  const SchemaCache::MapKey key{compiled.cache_id, recipe, draft};
  if (cacheable) {
    if (auto it = cache->maps_.find(key); it != cache->maps_.end()) {
      ++cache->map_hits_;
      return it->second;
    }
  }
  KeywordMap map;
  // The marks go into the map before the schema's own entries are built and before valid_only
  // propagation.
  if (marks) marks(map);
  kwtally::build_keyword_map(compiled.schema, draft, map);
  propagate_valid_only(map);
  if (cacheable) {
    ++cache->maps_built_;
    cache->maps_.emplace(key, map);
  }
  return map;
}

}  // namespace lumivore::openapi

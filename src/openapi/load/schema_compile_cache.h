// The schema compile cache: the steps that every model builder shares, and the per-load memory that
// makes each distinct schema hydrated, compiled and mapped once.
//
// Loading compiles each distinct schema once: a SchemaCache, one per load, remembers every compile
// by the schema's content, so a definition that many operations share (a "$ref"'d parameter, the
// same response body under many statuses) is prepared and compiled once, and its models share the
// prepared schema's nodes and the compiled tree. Keyword maps are per model (their counters are), but
// a map built once for a schema and a set of marks is copied for the next model that needs the same,
// and a map's walk of a definition that an earlier map of the load walked is replayed
// (kwtally::KeywordWalkMemo). Distinct schemas that reach the same definitions share those
// definitions' compiled nodes where nothing they reach closes a cycle (jsonschema::SharedNodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json_value.h"
#include "jsonschema/shared_nodes.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map.h"
#include "kwtally/keyword_map_builder.h"
#include "openapi/load/hydration.h"
#include "openapi/load/xml_hints_builder.h"
#include "openapi/model/load_error.h"
#include "openapi/model/schema_model.h"

namespace lumivore::openapi {

// Which preparation a schema gets: read-only properties are dropped from request-side schemas
// (parameters and request bodies) only; a response carries them.
enum class SchemaSide : std::uint8_t { request, response };

// A compiled schema: the validator and the locations of the "pattern" members it had to leave out
// (each ending in "/pattern").
struct CompiledSchema {
  JsonValue schema;  // prepared, patterns in place
  jsonschema::Validator validator;
  std::vector<std::string> invalid_patterns;
  // Names the compile within its SchemaCache (0: compiled without a cache).
  std::uint64_t cache_id = 0;
};

class SchemaCache;

// `hydrate` of a copy of `source` against `root`; with a cache, an equal source hydrated before in
// the same load gives the same value again (sharing its nodes) without walking it.
HydrationResult hydrate_schema(const JsonValue& source, const JsonValue& root, SchemaCache* cache);

// collect_xml_hints of a hydrated schema; with a cache, remembered like a compile.
XmlHints collect_model_xml_hints(const JsonValue& hydrated, SchemaCache* cache);

// Prepares `schema` in place (strip_xml_keywords; on the request side also
// drop_read_only_from_required) and compiles it with `draft` (0 draft 4, 4 draft 2020-12), leaving
// out "pattern" values the validator refuses (and retrying other failures, five attempts in all;
// through the cache's retriever a retry does not fetch again).
// A failure is the LoadError `schema` carrying the last compile error. With a cache, an equal schema
// compiled before in the same load is not compiled again: `schema` becomes the prepared value of that
// compile (sharing its nodes) and the validator is shared.
LoadResult<CompiledSchema> compile_schema_validator(JsonValue& schema, jsonschema::Draft draft, SchemaSide side,
                                                    SchemaCache* cache = nullptr);

// The pass after the schema walk: a keyword or schema_node entry whose flag is both becomes
// valid_only when it has keyword entries below it (keys beginning with its key and "/"; for the root
// every other keyword entry) and every one of them is valid_only. Members never count. Decisions use
// the flags as they were when the pass began, so a flag set by the pass never decides another entry.
void propagate_valid_only(kwtally::KeywordMap& map);

// Puts each location of `compiled.invalid_patterns` into `map` as a zeroed entry of kind unsupported
// with reason invalid_pattern, replacing what was there.
void add_invalid_pattern_entries(const CompiledSchema& compiled, kwtally::KeywordMap& map);

// Names the marks a builder puts into a keyword map before the walk, so that a map built for one
// schema is reused only for the same marks.
enum class MarkRecipe : std::uint8_t {
  none = 0,  // never reused
  path,
  plain,            // query, header, cookie
  form_data,        // string marks, then the structured type
  form_data_file,   // exactly {"type": "file"}
  form_data_typed,  // "type": "file" put back beside other members
  swagger2_body_urlencoded,
  swagger2_body_multipart,
  swagger2_body_text,
  swagger2_body_other,
  request_body_text,
  request_body_urlencoded,
  request_body_multipart,
  request_body_other,
  response_body,
};

// The keyword map of `compiled` after the builder's `marks`, the walk with `draft` and
// propagate_valid_only. With a cache and a recipe other than none, a map built before for the same
// compile and recipe is copied instead.
kwtally::KeywordMap build_marked_keyword_map(const CompiledSchema& compiled, jsonschema::Draft draft,
                                             const std::function<void(kwtally::KeywordMap&)>& marks, SchemaCache* cache,
                                             MarkRecipe recipe);

// The per-load memory of hydrated and compiled schemas and of built keyword maps. A value is found
// by the identity of its nodes first (a schema met again through the same definition, or a hydrated
// value handed on from the hydration cache), then by its content: the same members and the same
// texts, numbers included ("minLength": 0 and 0.0 are two schemas, as their marks differ).
// Single-threaded, like the load.
class SchemaCache {
 public:
  // `retriever` fetches what the load's schemas reference remotely (make_load_retriever); empty
  // means the validator's own, unbounded one.
  explicit SchemaCache(jsonschema::DocumentRetriever retriever = {}) : retriever_(std::move(retriever)) {}
  SchemaCache(const SchemaCache&) = delete;
  SchemaCache& operator=(const SchemaCache&) = delete;

  // Counters for measurements and tests.
  std::size_t hydrations() const noexcept { return hydrated_.misses; }
  std::size_t hydration_hits() const noexcept { return hydrated_.hits; }
  std::size_t compiles() const noexcept { return compiled_.misses; }
  std::size_t compile_hits() const noexcept { return compiled_.hits; }
  std::size_t xml_hint_collections() const noexcept { return xml_hints_.misses; }
  std::size_t maps_built() const noexcept { return maps_built_; }
  std::size_t map_hits() const noexcept { return map_hits_; }
  std::size_t walk_replays() const noexcept { return walk_memo_.replays(); }

  // Results remembered by a JsonValue key and a small tag (the side, the root's address). Each entry
  // keeps its key alive, so a node's address names one content for the cache's life.
  template <typename Result>
  class Memo {
   public:
    // The remembered result for (`key`, `tag`), or nullptr. `hash` is set to the content hash of
    // `key` when the content had to be hashed (0 otherwise).
    const Result* find(const JsonValue& key, std::uint64_t tag, std::size_t& hash);
    void add(const JsonValue& key, std::uint64_t tag, std::size_t hash, Result result);

    std::size_t hits = 0;
    std::size_t misses = 0;

   private:
    struct Entry {
      JsonValue key;
      std::uint64_t tag;
      Result result;
    };
    struct IdentityHash {
      std::size_t operator()(const std::pair<const void*, std::uint64_t>& k) const noexcept {
        return std::hash<const void*>{}(k.first) ^ (k.second * 0x9E3779B97F4A7C15ull);
      }
    };
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<std::pair<const void*, std::uint64_t>, const Entry*, IdentityHash> by_node_;
    std::unordered_multimap<std::size_t, const Entry*> by_content_;
  };

 private:
  friend HydrationResult hydrate_schema(const JsonValue&, const JsonValue&, SchemaCache*);
  friend XmlHints collect_model_xml_hints(const JsonValue&, SchemaCache*);
  friend LoadResult<CompiledSchema> compile_schema_validator(JsonValue&, jsonschema::Draft, SchemaSide, SchemaCache*);
  friend kwtally::KeywordMap build_marked_keyword_map(const CompiledSchema&, jsonschema::Draft,
                                                      const std::function<void(kwtally::KeywordMap&)>&, SchemaCache*,
                                                      MarkRecipe);

  jsonschema::DocumentRetriever retriever_;
  Memo<HydrationResult> hydrated_;
  Memo<LoadResult<CompiledSchema>> compiled_;
  Memo<XmlHints> xml_hints_;
  // Keyword maps by compile, recipe and draft.
  struct MapKey {
    std::uint64_t compile;
    MarkRecipe recipe;
    jsonschema::Draft draft;
    friend bool operator==(const MapKey&, const MapKey&) = default;
  };
  struct MapKeyHash {
    std::size_t operator()(const MapKey& k) const noexcept {
      return std::hash<std::uint64_t>{}(k.compile * 1000003u + std::uint64_t(k.recipe) * 31u + std::uint64_t(k.draft));
    }
  };
  std::unordered_map<MapKey, kwtally::KeywordMap, MapKeyHash> maps_;
  // The key texts of every map built in this load and the locations of every schema compiled in it,
  // each stored once.
  std::shared_ptr<TextPool> key_pool_ = std::make_shared<TextPool>();
  // The walks of "$ref" targets made by the maps built so far, replayed by the next maps.
  kwtally::KeywordWalkMemo walk_memo_{key_pool_};
  // The compiled definitions that the load's compiles share.
  std::shared_ptr<jsonschema::SharedNodes> shared_nodes_ = std::make_shared<jsonschema::SharedNodes>();
  std::size_t maps_built_ = 0;
  std::size_t map_hits_ = 0;
};

}  // namespace lumivore::openapi

// build_keyword_map: one zeroed KeywordEntry for every location of a schema that the keyword tracer
// can later count.
//
// Entries: each recognised keyword (P/k), each member of an "enum", "type" or "required" array and
// of the arrays of "dependencies" / "dependentRequired" (P/k/i), each "example" and "default"
// (P/k), and each subschema as a whole (its own pointer; "" for the root). Each entry carries what
// the location can show at all (ExpectedOutcomes), decided by the schema analysis: "minLength": 0,
// an always-valid "additionalProperties" or a "pattern" matching everything cannot fail; "not": {}
// or a pattern matching nothing cannot pass.
//
// Entries go in with add_keyword_entry, so whatever is at a key first wins: the type marks made
// before the build, and within the build the entries of a subschema before its parent's keyword
// entry at the same key (a keyword holding one subschema shares its key with it).
//
// Only keywords that the validator of the schema's draft evaluates get entries (an entry nothing can
// reach would stay a gap in every report; jsonschema/keyword_vocabulary.h has the drafts of each
// keyword): under draft 4 none of "const", "contains",
// "propertyNames", "if"/"then"/"else", "prefixItems", "dependentRequired", "dependentSchemas",
// "unevaluated*", "minContains"/"maxContains", "content*", "$dynamicRef", "$recursiveRef"; under
// 2020-12 none of "dependencies", "additionalItems", "$recursiveRef". "format" gets an entry only
// for the formats the validator checks (jsonschema/known_formats.h). Keys the builder does not know
// ("$defs", "definitions", "title", "xml", "x-..." and the like) give nothing and are not walked;
// subschemas under "$defs" / "definitions" get entries only when some "$ref" reaches them.
//
// "$ref": the text, its leading "#" removed and percent-decoded, is a JSON pointer into `root`; the
// target is walked once per build at its own pointer (so its entries are keyed by where it stands,
// e.g. /$defs/Pet/type), and each referring object gets its own P/$ref entry. Before draft 2019-09 a
// "$ref" hides the other keywords of its object. The `visited` set ends reference cycles.
//
// Failures: a "$ref" that does not decode to UTF-8 stops with "Invalid percent encoding: ...", one
// that names nothing in `root` (another document, a plain-name fragment, a missing place) with
// "Failed to resolve {pointer}". Both are internal stops: the models only hold schemas whose local
// references were bundled. Nothing else fails; values of unexpected types give plain entries.
//
// The walk uses an explicit stack (no recursion over schema nesting or reference chains).
//
// A load builds hundreds of maps whose schemas reach the same definitions, each walked again per map.
// A KeywordWalkMemo, one per load, keeps what the walk of each "$ref" target added, in order (keys as
// references into the load's key pool, with their hashes and kinds) and the references it met; the
// next build that walks the same target (the same node, at the same pointer, in the same draft)
// replays that instead of walking, following the references as the walk would. The entries, their
// kinds and their order are the walk's: a target's own entries depend on its node alone, and what a
// reference decides from the rest of the schema (its outcomes, whether its target was walked in this
// build) is decided again at each replay.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "jsonschema/draft.h"
#include "kwtally/keyword_map.h"
#include "kwtally/schema_ref.h"

namespace lumivore::kwtally {

// The walks of "$ref" targets that the builds of one load made, by target node, pointer and draft.
// Holds a reference to each node walked, so that a node's address names one content for the memo's
// life. Only maps whose keys go into `key_pool` use it. Single-threaded, like the load.
class KeywordWalkMemo {
 public:
  explicit KeywordWalkMemo(std::shared_ptr<TextPool> key_pool);
  ~KeywordWalkMemo();
  KeywordWalkMemo(const KeywordWalkMemo&) = delete;
  KeywordWalkMemo& operator=(const KeywordWalkMemo&) = delete;

  // Walks kept, and walks replayed instead of made (for measurements and tests).
  std::size_t walks() const noexcept;
  std::size_t replays() const noexcept;

  struct State;  // the builder's (keyword_map_builder.cpp)
  State& state() noexcept { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Walks `node` (a subschema of `root`, the root itself on the first call) at `pointer`, adding the
// entries to `map`. `visited` holds the "$ref" targets already walked in this build.
void build_keyword_map(const JsonValue& root, const JsonValue& node, jsonschema::Draft draft, SchemaSet& visited,
                       std::string pointer, KeywordMap& map);

// The whole schema: build_keyword_map(schema, schema, draft, a fresh set, "", map). With `memo`
// (used only when its pool is the map's), targets walked by an earlier build are replayed. Returns
// false when a replaying build's analysis ran into one of its caps (no real schema comes near them):
// the map may then differ from the walk's, and must be made again without the memo.
bool build_keyword_map(const JsonValue& schema, jsonschema::Draft draft, KeywordMap& map,
                       KeywordWalkMemo* memo = nullptr);

}  // namespace lumivore::kwtally

// The compiler: turns schema objects into SchemaNodes, finds schema resources and anchors, resolves
// references (fetching remote documents once) and reports the first compile error (internal).
//
// Nodes are cached by document and pointer, so a subschema reached twice (structurally and through a
// "$ref", or by two references) is compiled once. A reference to a node that is still being compiled
// closes a cycle; it is bound to the node all the same (the node is complete before any evaluation)
// and is marked so, because such a reference reports no event of its own.
// Given the load's SharedNodes, a compile takes the definitions that earlier compiles made, where
// they are the same (shared_nodes.h), instead of compiling them again.
//
// Compile errors are values: the first one is kept and everything after it is abandoned.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text_pool.h"
#include "jsonschema/compiled_schema.h"
#include "jsonschema/shared_nodes.h"
#include "jsonschema/validator.h"

namespace lumivore::jsonschema {

// Nesting of schema objects, and of references followed while compiling, that a compile accepts;
// deeper is the compile error "Schema nested too deeply". Compiling recurses once per level (each
// reference to a schema not compiled yet is compiled on the spot, which is what tells a reference
// that closes a cycle), at up to about 1.2 KiB of stack per level, so the cap keeps a compile within
// a few hundred KiB: a thread with a 1 MiB stack must be able to load any document. Real documents
// stay far below it (the deepest in the corpora, Stripe's, needs well under 100 levels).
inline constexpr std::size_t kMaxCompileDepth = 256;
// How deep the scan for identifiers and anchors looks into a document (iterative, so not bound by
// the stack): as deep as the document readers go.
inline constexpr std::size_t kMaxResourceScanDepth = 1000;

class Compiler;

// A schema object being compiled.
struct SchemaSite {
  const Document* document = nullptr;
  const JsonValue* value = nullptr;  // the schema (an object, when keywords are compiled)
  std::string pointer;               // within the document
  const Resource* resource = nullptr;
  const SchemaNode* node = nullptr;  // the node being compiled

  const JsonValue* find(std::string_view keyword) const { return value->find(keyword); }
  Draft draft() const { return document->draft; }
};

struct ResolvedReference {
  const SchemaNode* node = nullptr;
  bool closes_cycle = false;
  bool fragment_is_pointer = false;
  const Resource* resource = nullptr;  // the resource the target lives in
  std::string pointer;                 // the target's pointer in its document
  std::string anchor;                  // the plain-name fragment, if the reference had one
};

// What a keyword factory works with.
class KeywordBuild {
 public:
  // What the factory adds becomes the keywords and annotations of the site's node.
  KeywordBuild(Compiler& compiler, const SchemaSite& site, std::string_view name, const JsonValue& value)
      : compiler_(compiler), site_(site), name_(name), value_(value) {}

  const SchemaSite& site() const { return site_; }
  std::string_view name() const { return name_; }
  const JsonValue& value() const { return value_; }
  const JsonValue* sibling(std::string_view keyword) const { return site_.find(keyword); }
  Draft draft() const { return site_.draft(); }
  Compiler& compiler() { return compiler_; }

  // Texts and objects below live as long as the compiled schema (its `locations` and `arena`).
  // The location of this keyword, or of keyword `keyword` of the same object.
  std::string_view location();
  std::string_view location(std::string_view keyword);
  // The location of member `segment` or item `index` below `base`. (A subschema's location is its
  // node's, SchemaNode::location.)
  std::string_view child_location(std::string_view base, std::string_view segment);
  std::string_view child_location(std::string_view base, std::size_t index);
  // The number of a location kept above in the compile's pool (keyword_event.h), or kNoLocationNumber.
  std::uint32_t location_number(std::string_view location) const;
  // The items of `items`, moved.
  template <class T>
  std::span<const T> take(std::vector<T>& items) {
    return arena().take(std::span<T>(items));
  }

  // The compiled subschema at this keyword's value (or at keyword `keyword` of the same object),
  // with further pointer segments; nullptr after an error.
  const SchemaNode* subschema(const JsonValue& value, std::initializer_list<std::string_view> segments);
  // Records a compile error at `location`.
  void fail(std::string_view location, std::string message);
  bool failed() const;

  // Adds a keyword K made from `args` to the node.
  template <class K, class... Args>
  void add(Args&&... args) {
    add_made(arena().make<K>(std::forward<Args>(args)...));
  }
  // Adds a keyword K that only gives annotations (read by "unevaluated*" in 2020-12; not made in
  // draft 4).
  template <class K, class... Args>
  void annotate(Args&&... args) {
    if (draft() != Draft::draft4) annotate_made(arena().make<K>(std::forward<Args>(args)...));
  }

 private:
  Arena& arena();
  void add_made(const Keyword* keyword);
  void annotate_made(const Keyword* keyword);

  Compiler& compiler_;
  const SchemaSite& site_;
  std::string_view name_;
  const JsonValue& value_;
};

using KeywordFactory = void (*)(KeywordBuild& build);

// Every member of every schema a load compiles is looked up here: names are short, and hash_text
// reads them in one or two multiplies where std::hash takes a byte loop.
struct KeywordNameHash {
  std::size_t operator()(std::string_view name) const noexcept { return hash_text(name); }
};
// Keyword name -> factory, per draft. Families add their keywords (keywords.h).
using KeywordTable = std::unordered_map<std::string_view, KeywordFactory, KeywordNameHash>;
// `openapi` adds "nullable", "x-nullable", "example", "default" and "format"; meta-schemas compile
// without them.
const KeywordTable& keyword_table(Draft draft, bool openapi);

class Compiler {
 public:
  Compiler(CompiledSchema& out, const ValidatorOptions& options, bool openapi_vocabulary = true);

  // Compiles the root schema; nullptr with error() set on failure.
  const SchemaNode* compile_root(const JsonValue& schema);
  // Compiles what "$dynamicRef"s may land on, also in resources loaded after them (compile_root does
  // this itself).
  void finish();
  // Lets plain evaluation follow "allOf" and "$ref" chains directly (SchemaNode::plain_steps); run
  // once every node is compiled (compile_root does this itself).
  void plan_plain_steps();

  // The node of the schema `value` found at `pointer` in `document`, compiled on first request. Its
  // base is the innermost resource of the document that holds `pointer`.
  // `pointer` may view subschema_pointer_: it is read before anything else is compiled.
  const SchemaNode* compile_at(const Document& document, std::string_view pointer, const JsonValue& value);

  // Resolves a reference text met at `site`. On failure records an error at `keyword_location`.
  std::optional<ResolvedReference> resolve(const SchemaSite& site, std::string_view reference,
                                           std::string_view keyword_location);

  // Compiles every schema that carries a "$dynamicAnchor" of `name`, in every resource known.
  void compile_dynamic_anchors(std::string_view name);
  const SchemaNode* node_for(const Resource& resource, std::string_view pointer);

  void fail(std::string location, std::string message);
  bool failed() const { return error_.has_value(); }
  const std::optional<CompileError>& error() const { return error_; }
  CompiledSchema& output() { return out_; }

  // Loads and scans the document named by `uri` (embedded meta-schemas, then the retriever).
  const Resource* load_resource(const std::string& uri);

  // After a compile_root that succeeded: offers the definitions this compile made whose reference
  // closure is acyclic to the load's next compiles (ValidatorOptions::shared_nodes); `self` is this
  // compile's result.
  void share_nodes(const std::shared_ptr<const CompiledSchema>& self);
  // Whether the compile used nodes of an earlier compile.
  bool borrowed() const { return borrowed_; }

 private:
  const Document& add_document(JsonValue root, std::string uri, bool is_root, Draft draft);
  void scan_resources(const Document& document, const std::string& retrieval_uri);
  const Resource* resource_containing(const Document& document, std::string_view pointer) const;
  // `text` kept as long as the compiled schema (in the location pool when there is one).
  std::string_view keep_location(std::string_view text);
  // The keywords made for a node, from `from` on, moved into the arena and dropped from `made`.
  std::span<const Keyword* const> take_made(std::vector<const Keyword*>& made, std::size_t from);

  CompiledSchema& out_;
  const ValidatorOptions& options_;
  bool openapi_vocabulary_;
  std::optional<CompileError> error_;
  std::string fetch_error_;
  std::unordered_set<std::string> dynamic_names_;
  // Compiled nodes by document and pointer; the keys view the nodes' own locations.
  // Pointers are long and share prefixes: hash_text reads them 16 bytes per multiply. The hasher is
  // not noexcept so that the map keeps each node's hash code (a lookup that meets another pointer in
  // its bucket compares the codes first, and a rehash does not hash again).
  struct PointerHash {
    std::size_t operator()(std::string_view pointer) const { return hash_text(pointer); }
  };
  // Each with the tick it was made or taken at (sharing tells by it what a unit's compile made).
  struct Known {
    const SchemaNode* node;
    std::uint64_t tick;
  };
  std::unordered_map<const Document*, std::unordered_map<std::string_view, Known, PointerHash>> nodes_by_pointer_;
  friend class KeywordBuild;
  // Where KeywordBuild::subschema spells the pointer it passes to compile_at, kept for the compile.
  std::string subschema_pointer_;
  // The nodes being compiled, innermost last (at most kMaxCompileDepth).
  std::vector<const SchemaNode*> in_progress_;
  // The keywords and annotations made for the nodes being compiled, innermost node's last: a node
  // takes its own into the arena when it is complete (the nodes it compiles meanwhile take theirs
  // first), so each list is sized exactly once.
  std::vector<const Keyword*> keywords_made_;
  std::vector<const Keyword*> annotations_made_;
  // Where locations are spelled before they are kept.
  std::string location_buffer_;
  std::unordered_set<std::string> failed_fetches_;
  std::size_t depth_ = 0;

  // Sharing definitions with the load's other compiles (shared_nodes.h). A "unit" is a definition
  // compiled as the target of a local "$ref": it can be shared when nothing it reaches closes a
  // cycle, lies in another document or is named by an anchor.
  // The compile of `pointer` in the root document as a unit: the node from an earlier compile of the
  // load when one fits, else compiled here.
  const SchemaNode* compile_unit(const Document& document, const std::string& pointer, const JsonValue& value,
                                 bool local);
  // Notes, for the units being compiled, a node met that this compile has already (or is compiling).
  void note_known(const Known& known);
  // What a node taken from another document, by an anchor or as a closure entry means for the units
  // being compiled: none can be shared.
  void spoil_units();
  // Whether this compile has made none of `entry`'s nodes yet (a closure entry is then taken whole).
  bool none_made(const SharedNodes::Entry& entry, const Document& document);
  // Whether `entry` fits this compile: every definition it reaches is the same value here.
  bool usable(const SharedNodes::Entry& entry);
  // A unit is `clean` when its compile met no node made before it but shareable units: what it made
  // is then what any compile that has made none of it yet makes (a closure entry).
  struct Unit {
    std::uint32_t height = 0;  // as SharedNodes::Entry::height
    bool shareable = true;
    bool clean = false;
    ValueIdentity identity;
    const SharedNodes::Entry* entry = nullptr;  // the entry used or made for it
    std::vector<const SchemaNode*> reaches;     // the units it reaches directly
    // What its compile made, from these indexes of out_.nodes, units_made_ and met_ to where they
    // stood when it was complete (for units_made_, the unit itself).
    std::size_t made_from = 0, made_to = 0, units_from = 0, met_from = 0, met_to = 0;
    std::size_t closures_from = 0, closures_to = 0;  // in closures_taken_
  };
  // A unit being compiled: the depth it was met at, the deepest level reached by what was compiled
  // or met before it, what it has reached so far, and where its compile began.
  struct UnitFrame {
    std::size_t depth = 0;
    std::size_t reach_before = 0;
    bool shareable = true;
    bool clean = true;
    std::vector<const SchemaNode*> reaches;
    std::uint64_t start = 0;  // tick
    std::size_t made_from = 0, units_from = 0, met_from = 0, closures_from = 0;
  };
  SharedNodes* shared_ = nullptr;  // null when this compile does not share
  const Document* root_document_ = nullptr;
  std::uint64_t stamp_ = 0;
  bool borrowed_ = false;
  // The deepest level (depth + height) that the innermost unit's compile has reached.
  std::size_t reach_ = 0;
  std::vector<UnitFrame> unit_frames_;
  std::unordered_map<const SchemaNode*, Unit> units_;
  std::vector<const SchemaNode*> units_made_;              // in the order they were completed
  std::vector<const SchemaNode*> met_;                     // shareable units met or taken, in order
  std::vector<const SharedNodes::Entry*> closures_taken_;  // closure entries taken, in order
  std::uint64_t tick_ = 0;
  std::unordered_set<const CompiledSchema*> lenders_;
};

}  // namespace lumivore::jsonschema

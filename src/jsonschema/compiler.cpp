// How a compile runs, and why in this order.
//
// 1. Documents are scanned before anything is compiled. Adding a document (the root schema, an
//    embedded meta-schema, a retrieved one) walks it once with an explicit stack, following only the
//    draft's subschema keywords (kDraft4Subschemas / kDraft202012Subschemas), so a "const" or
//    "enum" value shaped like a schema is never taken for one. The walk registers every resource
//    ("$id", draft 4's "id") under its absolute URI and every anchor ("$anchor", "$dynamicAnchor",
//    draft 4's "#name" ids) in its resource. A reference may point forward into a part of the
//    document that has not been compiled yet; the scan is what lets it be resolved at once.
// 2. Nodes are made on demand and cached before they are filled. compile_at creates the SchemaNode
//    for (document URI, pointer), stores it, and only then hands each member of the schema object
//    to its draft's keyword factory (keywords/keyword_table.cpp; unknown members are ignored, and in
//    draft 4 a "$ref" hides its siblings). A reference that reaches a node still being filled finds
//    it in the cache and is marked closes_cycle instead of recursing forever; the node is complete
//    long before anything evaluates it. Nesting is capped by kMaxCompileDepth.
// 3. References resolve against the innermost resource's URI. The target document is loaded once
//    (embedded meta-schemas first, then the retriever); a failed fetch is remembered and not tried
//    again. The fragment is a JSON pointer or an anchor of the target resource.
// 4. Dynamic anchors are compiled to a fixed point. A "$dynamicRef" may land on the "$dynamicAnchor"
//    of its name in any resource, also one loaded after it; finish() compiles those anchors again
//    until no new resource, name or node appears, so evaluation never has to compile.
// The first error is kept and every later step returns at once: a broken schema costs no more than
// the work up to its fault.
#include "jsonschema/compiler.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "jsonschema/meta_schemas.h"
#include "jsonschema/trace_planning.h"
#include "jsonschema/uri_reference.h"

namespace lumivore::jsonschema {
namespace {

constexpr std::string_view kDefaultBaseUri = "json-schema:///";

std::string strip_trailing_hashes(std::string_view text) {
  while (text.ends_with('#')) text.remove_suffix(1);
  return std::string(text);
}

// Whether `prefix` is `pointer` or one of its ancestors (segment-wise).
bool pointer_has_prefix(std::string_view pointer, std::string_view prefix) {
  if (!pointer.starts_with(prefix)) return false;
  return pointer.size() == prefix.size() || pointer[prefix.size()] == '/';
}

// The keywords under which a draft keeps subschemas, by shape.
enum class Shape { single, map, array, single_or_array, map_of_schemas_or_arrays };

struct SubschemaKeyword {
  std::string_view name;
  Shape shape;
};

constexpr SubschemaKeyword kDraft4Subschemas[] = {
    {"additionalItems", Shape::single},
    {"additionalProperties", Shape::single},
    {"allOf", Shape::array},
    {"anyOf", Shape::array},
    {"definitions", Shape::map},
    {"dependencies", Shape::map_of_schemas_or_arrays},
    {"items", Shape::single_or_array},
    {"not", Shape::single},
    {"oneOf", Shape::array},
    {"patternProperties", Shape::map},
    {"properties", Shape::map},
};

constexpr SubschemaKeyword kDraft202012Subschemas[] = {
    {"$defs", Shape::map},
    {"additionalProperties", Shape::single},
    {"allOf", Shape::array},
    {"anyOf", Shape::array},
    {"contains", Shape::single},
    {"contentSchema", Shape::single},
    {"dependentSchemas", Shape::map},
    {"else", Shape::single},
    {"if", Shape::single},
    {"items", Shape::single},
    {"not", Shape::single},
    {"oneOf", Shape::array},
    {"patternProperties", Shape::map},
    {"prefixItems", Shape::array},
    {"properties", Shape::map},
    {"propertyNames", Shape::single},
    {"then", Shape::single},
    {"unevaluatedItems", Shape::single},
    {"unevaluatedProperties", Shape::single},
};

Draft draft_of_document(const JsonValue& root, Draft fallback) {
  const JsonValue* schema = root.find("$schema");
  if (schema == nullptr || !schema->is_string()) return fallback;
  std::string_view text = schema->as_string();
  if (text.find("draft-04") != std::string_view::npos) return Draft::draft4;
  if (text.find("2020-12") != std::string_view::npos) return Draft::draft2020_12;
  return fallback;
}

}  // namespace

// ------------------------------------------------------------------ KeywordBuild

const SchemaNode* KeywordBuild::subschema(const JsonValue& value, std::initializer_list<std::string_view> segments) {
  // Spelled in the compiler's buffer: compile_at copies it only for a node it makes.
  std::string& pointer = compiler_.subschema_pointer_;
  pointer.assign(site_.pointer);
  for (std::string_view segment : segments) append_pointer_segment(pointer, segment);
  return compiler_.compile_at(*site_.document, pointer, value);
}

void KeywordBuild::fail(std::string_view location, std::string message) {
  compiler_.fail(std::string(location), std::move(message));
}
bool KeywordBuild::failed() const { return compiler_.failed(); }

std::string_view KeywordBuild::location() { return location(name_); }

std::string_view KeywordBuild::location(std::string_view keyword) {
  std::string& text = compiler_.location_buffer_;
  text.assign(site_.document->location_prefix).append(site_.pointer);
  append_pointer_segment(text, keyword);
  return compiler_.keep_location(text);
}

std::string_view KeywordBuild::child_location(std::string_view base, std::string_view segment) {
  std::string& text = compiler_.location_buffer_;
  text.assign(base);
  append_pointer_segment(text, segment);
  return compiler_.keep_location(text);
}

std::string_view KeywordBuild::child_location(std::string_view base, std::size_t index) {
  std::string& text = compiler_.location_buffer_;
  text.assign(base);
  text.push_back('/');
  text.append(std::to_string(index));
  return compiler_.keep_location(text);
}
Arena& KeywordBuild::arena() { return compiler_.out_.arena; }
std::uint32_t KeywordBuild::location_number(std::string_view location) const {
  const TextPool* pool = compiler_.out_.location_pool.get();
  return pool != nullptr ? pool->number_of(location) : kNoLocationNumber;
}
void KeywordBuild::add_made(const Keyword* keyword) { compiler_.keywords_made_.push_back(keyword); }
void KeywordBuild::annotate_made(const Keyword* keyword) { compiler_.annotations_made_.push_back(keyword); }

// ------------------------------------------------------------------ Compiler

Compiler::Compiler(CompiledSchema& out, const ValidatorOptions& options, bool openapi_vocabulary)
    : out_(out), options_(options), openapi_vocabulary_(openapi_vocabulary) {
  out_.location_pool = options.location_pool;
}

std::string_view Compiler::keep_location(std::string_view text) {
  TextPool* pool = out_.location_pool.get();
  if (pool == nullptr || !pool->has_room() || text.size() > UINT32_MAX - TextPool::kHeader) {
    return out_.locations.keep(text);
  }
  return pool->text(pool->intern(text, hash_text(text)));
}

void Compiler::fail(std::string location, std::string message) {
  if (!error_) error_ = CompileError{std::move(location), std::move(message)};
}

const Document& Compiler::add_document(JsonValue root, std::string uri, bool is_root, Draft draft) {
  Document& document = out_.documents.emplace_back();
  document.root = std::move(root);
  document.uri = uri;
  document.location_prefix = is_root ? std::string() : uri + "#";
  document.draft = draft;
  scan_resources(document, uri);
  return document;
}

void Compiler::scan_resources(const Document& document, const std::string& retrieval_uri) {
  const bool draft4 = document.draft == Draft::draft4;
  std::string_view id_keyword = draft4 ? "id" : "$id";

  auto new_resource = [&](std::string uri, std::string pointer) -> Resource* {
    auto found = out_.resources_by_uri.find(uri);
    if (found != out_.resources_by_uri.end()) return found->second;
    Resource& resource = out_.resources.emplace_back();
    resource.uri = std::move(uri);
    resource.document = &document;
    resource.pointer = std::move(pointer);
    out_.resources_by_uri.emplace(resource.uri, &resource);
    return &resource;
  };

  // The document root is a resource under the URI it was loaded from and under its own identifier.
  Resource* root_resource = new_resource(retrieval_uri, "");
  if (document.root.is_object()) {
    const JsonValue* id = document.root.find(id_keyword);
    if (id != nullptr && id->is_string() && !(draft4 && id->as_string().starts_with('#'))) {
      std::string own = strip_trailing_hashes(resolve_uri_reference(retrieval_uri, id->as_string()));
      if (own != retrieval_uri && !out_.resources_by_uri.contains(own))
        out_.resources_by_uri.emplace(own, root_resource);
    }
  }

  struct Item {
    const JsonValue* value;
    std::string pointer;
    Resource* resource;
    std::size_t depth;
  };
  std::vector<Item> stack;
  stack.push_back({&document.root, "", root_resource, 0});
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const JsonValue& value = *item.value;
    if (!value.is_object() || item.depth > kMaxResourceScanDepth) continue;
    if (draft4) {
      const JsonValue* ref = value.find("$ref");
      if (ref != nullptr && ref->is_string()) continue;  // "$ref" hides its siblings in draft 4
    }
    Resource* resource = item.resource;
    // A draft-4 "#name" identifier is a plain-name anchor; any other identifier below the root starts
    // a resource (the root's was registered above).
    if (const JsonValue* id = value.find(id_keyword); id != nullptr && id->is_string()) {
      std::string_view text = id->as_string();
      if (draft4 && text.starts_with('#')) {
        resource->anchors.emplace(std::string(text.substr(1)), item.pointer);
      } else if (!item.pointer.empty()) {
        UriAndFragment split = split_fragment(resolve_uri_reference(resource->uri, text));
        resource = new_resource(std::move(split.resource), item.pointer);
        if (split.fragment && !split.fragment->empty()) resource->anchors.emplace(*split.fragment, item.pointer);
      }
    }
    if (!draft4) {
      if (const JsonValue* anchor = value.find("$anchor"); anchor != nullptr && anchor->is_string()) {
        resource->anchors.emplace(std::string(anchor->as_string()), item.pointer);
      }
      if (const JsonValue* anchor = value.find("$dynamicAnchor"); anchor != nullptr && anchor->is_string()) {
        resource->anchors.emplace(std::string(anchor->as_string()), item.pointer);
        resource->dynamic_anchors.emplace(std::string(anchor->as_string()), item.pointer);
      }
    }
    auto push = [&](const JsonValue& child, std::string pointer) {
      stack.push_back({&child, std::move(pointer), resource, item.depth + 1});
    };
    std::span<const SubschemaKeyword> keywords = draft4 ? std::span<const SubschemaKeyword>(kDraft4Subschemas)
                                                        : std::span<const SubschemaKeyword>(kDraft202012Subschemas);
    for (const SubschemaKeyword& keyword : keywords) {
      const JsonValue* child = value.find(keyword.name);
      if (child == nullptr) continue;
      std::string base = join_pointer(item.pointer, keyword.name);
      bool as_array = keyword.shape == Shape::array || (keyword.shape == Shape::single_or_array && child->is_array());
      if (as_array) {
        if (!child->is_array()) continue;
        for (std::size_t i = 0; i < child->size(); ++i) push((*child)[i], join_pointer(base, i));
      } else if (keyword.shape == Shape::map || keyword.shape == Shape::map_of_schemas_or_arrays) {
        if (!child->is_object()) continue;
        for (const JsonMember& member : child->members()) push(member.value, join_pointer(base, member.key));
      } else {
        push(*child, std::move(base));
      }
    }
  }
}

const Resource* Compiler::resource_containing(const Document& document, std::string_view pointer) const {
  const Resource* best = nullptr;
  for (const Resource& resource : out_.resources) {
    if (resource.document != &document || !pointer_has_prefix(pointer, resource.pointer)) continue;
    if (best == nullptr || resource.pointer.size() > best->pointer.size()) best = &resource;
  }
  return best;
}

const Resource* Compiler::load_resource(const std::string& uri) {
  if (auto found = out_.resources_by_uri.find(uri); found != out_.resources_by_uri.end()) return found->second;
  if (failed_fetches_.contains(uri)) return nullptr;
  std::optional<std::string> text;
  if (std::optional<std::string_view> embedded = find_embedded_meta_schema(uri)) {
    text = std::string(*embedded);
  } else {
    RetrievedDocument retrieved = options_.retriever ? options_.retriever(uri) : fetch_remote_document(uri);
    if (!retrieved.text) {
      failed_fetches_.insert(uri);
      fetch_error_ = retrieved.error;
      return nullptr;
    }
    text = std::move(retrieved.text);
  }
  JsonReadResult parsed = read_json(*text, kMaxDocumentDepth);
  if (!parsed.ok()) {
    failed_fetches_.insert(uri);
    fetch_error_ = "not JSON: " + parsed.error().text();
    return nullptr;
  }
  Draft draft = draft_of_document(parsed.value(), out_.draft);
  add_document(std::move(parsed.value()), uri, false, draft);
  auto found = out_.resources_by_uri.find(uri);
  return found == out_.resources_by_uri.end() ? nullptr : found->second;
}

const SchemaNode* Compiler::compile_root(const JsonValue& schema) {
  out_.draft = options_.draft;
  std::string uri(kDefaultBaseUri);
  if (schema.is_object()) {
    const JsonValue* id = schema.find(options_.draft == Draft::draft4 ? "id" : "$id");
    if (id != nullptr && id->is_string() && !id->as_string().starts_with('#')) {
      uri = strip_trailing_hashes(resolve_uri_reference(kDefaultBaseUri, id->as_string()));
    }
  }
  const Document& document = add_document(schema, uri, true, options_.draft);
  // Shared definitions are keyed by pointer in a root document of the default base with no other
  // resource in it, where a local reference means the same in every compile.
  if (options_.shared_nodes != nullptr && options_.draft == Draft::draft4 && openapi_vocabulary_ &&
      uri == kDefaultBaseUri && out_.resources.size() == 1) {
    shared_ = options_.shared_nodes.get();
    root_document_ = &document;
    stamp_ = shared_->next_stamp();
  }
  const SchemaNode* root = compile_at(document, "", document.root);
  finish();
  if (failed()) return nullptr;
  plan_plain_steps();
  plan_trace_steps(out_);
  out_.root = root;
  return root;
}

namespace {

// Conjunction chains are followed this many nodes deep, and a node keeps at most this many steps;
// past either, the keyword stays a step of its own (shared subgraphs cannot multiply the work).
constexpr unsigned kMaxPlainChain = 8;
constexpr std::size_t kMaxPlainSteps = 48;

// Whether plain evaluation runs some keyword of `node` (one that can fail).
bool has_plain_keyword(const SchemaNode& node) {
  return std::any_of(node.keywords.begin(), node.keywords.end(),
                     [](const Keyword* keyword) { return !keyword->plain_skips(); });
}

// Appends the steps of `node`, entered `depth` nodes below the node being planned; false when the
// node's steps would pass kMaxPlainSteps.
bool append_plain_steps(const SchemaNode& node, unsigned depth, std::vector<PlainStep>& out) {
  for (const Keyword* keyword : node.keywords) {
    if (keyword->plain_skips()) continue;
    std::span<const SchemaNode* const> parts = keyword->plain_conjunction();
    if (parts.empty() || depth >= kMaxPlainChain) {
      out.push_back(PlainStep{keyword, depth, PlainStep::Kind::keyword});
    } else {
      for (const SchemaNode* part : parts) {
        if (part->is_false) {
          out.push_back(PlainStep{nullptr, depth + 1, PlainStep::Kind::false_schema});
        } else if (has_plain_keyword(*part)) {
          const std::size_t before = out.size();
          if (!append_plain_steps(*part, depth + 1, out)) return false;
          // Entering the node checks the depth cap even when nothing of it remains to run.
          if (out.size() == before) out.push_back(PlainStep{nullptr, depth + 1, PlainStep::Kind::depth_check});
        }
      }
    }
    if (out.size() > kMaxPlainSteps) return false;
  }
  return true;
}

}  // namespace

void Compiler::plan_plain_steps() {
  // The dynamic scope is kept per node entered; with "$dynamicRef" every node must be entered.
  if (out_.has_dynamic_refs) return;
  std::vector<PlainStep> steps;
  for (SchemaNode* node : out_.nodes) {
    const bool chains = std::any_of(node->keywords.begin(), node->keywords.end(), [](const Keyword* keyword) {
      return !keyword->plain_skips() && !keyword->plain_conjunction().empty();
    });
    // Most nodes have no chain to follow: their steps stay as compiled (nothing new in the arena).
    steps.clear();
    // A node left without steps would skip its own depth check: it keeps its keywords as they are.
    if (chains && append_plain_steps(*node, 0, steps) && !steps.empty()) {
      node->plain_steps = out_.arena.take(std::span<PlainStep>(steps));
    }
    // Its own "type" and "nullable": false become the node's precheck.
    auto kept = std::remove_if(node->plain_steps.begin(), node->plain_steps.end(), [&](const PlainStep& step) {
      if (step.depth != 0 || !step.keyword->fold_into(node->precheck)) return false;
      node->precheck.active = true;
      return true;
    });
    node->plain_steps = node->plain_steps.first(static_cast<std::size_t>(kept - node->plain_steps.begin()));
  }
}

void Compiler::finish() {
  for (std::size_t known = 0; !failed();) {
    std::size_t count = out_.resources.size() + dynamic_names_.size() + out_.nodes.size();
    if (count == known) break;
    known = count;
    std::vector<std::string> names(dynamic_names_.begin(), dynamic_names_.end());
    for (const std::string& name : names) compile_dynamic_anchors(name);
  }
}

const SchemaNode* Compiler::node_for(const Resource& resource, std::string_view pointer) {
  const JsonValue* value = resolve_pointer(resource.document->root, pointer);
  if (value == nullptr) return nullptr;
  return compile_at(*resource.document, pointer, *value);
}

void Compiler::compile_dynamic_anchors(std::string_view name) {
  dynamic_names_.insert(std::string(name));
  out_.has_dynamic_refs = true;
  for (Resource& resource : out_.resources) {
    auto anchor = resource.dynamic_anchors.find(std::string(name));
    if (anchor == resource.dynamic_anchors.end() || resource.dynamic_anchor_nodes.contains(anchor->first)) continue;
    const SchemaNode* node = node_for(resource, anchor->second);
    if (node == nullptr) return;
    resource.dynamic_anchor_nodes.emplace(anchor->first, node);
  }
}

const SchemaNode* Compiler::compile_at(const Document& document, std::string_view pointer, const JsonValue& value) {
  if (failed()) return nullptr;
  // Documents have distinct URIs, so a document and a pointer name a node. Most calls find their
  // node (every reference to a definition compiled before) without allocating.
  auto& nodes = nodes_by_pointer_[&document];
  if (auto found = nodes.find(pointer); found != nodes.end()) {
    if (!unit_frames_.empty()) note_known(found->second);
    return found->second.node;
  }

  SchemaNode* node = out_.arena.make<SchemaNode>();
  out_.nodes.push_back(node);
  if (document.location_prefix.empty()) {
    node->location = keep_location(pointer);
  } else {
    location_buffer_.assign(document.location_prefix).append(pointer);
    node->location = keep_location(location_buffer_);
  }
  node->resource = resource_containing(document, pointer);
  // The key views the pointer at the end of the node's own location, which lives as long as the node.
  nodes.emplace(node->location.substr(document.location_prefix.size()), Known{node, ++tick_});

  if (value.is_bool()) {
    node->is_false = !value.as_bool();
    return node;
  }
  if (!value.is_object()) {
    fail(std::string(node->location), "Schema must be an object or a boolean");
    return nullptr;
  }
  if (depth_ >= kMaxCompileDepth) {
    fail(std::string(node->location), "Schema nested too deeply");
    return nullptr;
  }
  reach_ = std::max(reach_, depth_ + 1);
  ++depth_;
  in_progress_.push_back(node);

  SchemaSite site;
  site.document = &document;
  site.value = &value;
  site.pointer = std::string(pointer);
  site.resource = node->resource;
  site.node = node;

  const KeywordTable& table = keyword_table(document.draft, openapi_vocabulary_);
  auto compile_keyword = [&](const JsonMember& member) {
    auto factory = table.find(member.key);
    if (factory == table.end()) return;
    KeywordBuild build(*this, site, member.key, member.value);
    factory->second(build);
  };
  const std::size_t keywords_from = keywords_made_.size();
  const std::size_t annotations_from = annotations_made_.size();
  const JsonValue* ref = value.find("$ref");
  if (document.draft == Draft::draft4 && ref != nullptr && ref->is_string()) {
    compile_keyword(JsonMember{"$ref", *ref});
  } else {
    for (const JsonMember& member : value.members()) {
      compile_keyword(member);
      if (failed()) break;
    }
  }
  node->keywords = take_made(keywords_made_, keywords_from);
  node->annotations = take_made(annotations_made_, annotations_from);

  // Sized once: a load compiles hundreds of thousands of nodes.
  std::size_t plain_count = 0;
  for (const Keyword* keyword : node->keywords) plain_count += keyword->plain_skips() ? 0 : 1;
  node->trace_steps = out_.arena.make_array<TraceStep>(node->keywords.size());
  node->plain_steps = out_.arena.make_array<PlainStep>(plain_count);
  std::size_t plain = 0;
  for (std::size_t i = 0; i < node->keywords.size(); ++i) {
    const Keyword* keyword = node->keywords[i];
    node->trace_steps[i] = keyword_trace_step(*keyword, 0);
    if (!keyword->plain_skips()) node->plain_steps[plain++] = PlainStep{keyword, 0, PlainStep::Kind::keyword};
  }
  in_progress_.pop_back();
  --depth_;
  return failed() ? nullptr : node;
}

std::span<const Keyword* const> Compiler::take_made(std::vector<const Keyword*>& made, std::size_t from) {
  std::span<const Keyword*> mine(made.data() + from, made.size() - from);
  std::span<const Keyword* const> kept = out_.arena.take(mine);
  made.resize(from);
  return kept;
}

std::optional<ResolvedReference> Compiler::resolve(const SchemaSite& site, std::string_view reference,
                                                   std::string_view keyword_location) {
  if (failed()) return std::nullopt;
  const std::string& base = site.resource != nullptr ? site.resource->uri : site.document->uri;
  UriAndFragment target = split_fragment(resolve_uri_reference(base, reference));
  const Resource* resource = load_resource(target.resource);
  if (resource == nullptr) {
    std::string why = fetch_error_.empty() ? std::string() : ": " + fetch_error_;
    fail(std::string(keyword_location), fmt::format("Failed to resolve reference {}{}", reference, why));
    return std::nullopt;
  }
  ResolvedReference out;
  if (!target.fragment || target.fragment->empty()) {
    out.pointer = resource->pointer;
    out.fragment_is_pointer = target.fragment.has_value();
  } else if (target.fragment->starts_with('/')) {
    out.pointer = resource->pointer + *target.fragment;
    out.fragment_is_pointer = true;
  } else {
    auto anchor = resource->anchors.find(*target.fragment);
    if (anchor == resource->anchors.end()) {
      fail(std::string(keyword_location),
           fmt::format("Failed to resolve reference {}: no anchor {}", reference, *target.fragment));
      return std::nullopt;
    }
    out.pointer = anchor->second;
  }
  const JsonValue* value = resolve_pointer(resource->document->root, out.pointer);
  if (value == nullptr) {
    fail(std::string(keyword_location), fmt::format("Failed to resolve reference {}", reference));
    return std::nullopt;
  }
  if (shared_ != nullptr) {
    const bool named = target.fragment && !target.fragment->empty() && !target.fragment->starts_with('/');
    const bool local = resource->document == root_document_ && !named;
    out.node = compile_unit(*resource->document, out.pointer, *value, local);
  } else {
    out.node = compile_at(*resource->document, out.pointer, *value);
  }
  if (out.node == nullptr) return std::nullopt;
  out.closes_cycle = std::find(in_progress_.begin(), in_progress_.end(), out.node) != in_progress_.end();
  out.resource = out.node->resource;
  out.anchor = target.fragment && !target.fragment->empty() && !target.fragment->starts_with('/') ? *target.fragment
                                                                                                  : std::string();
  return out;
}

// ------------------------------------------------------------------ sharing with the load's compiles
//
// Units are tracked on a stack beside the compile: a unit collects the units it reaches (also
// through its subschemas) and the deepest level its compile reached, counting a unit met complete
// at the level it was met plus its height, so a height is the whole closure's however much of it
// was compiled before. A unit that reaches what cannot be shared (a node still being compiled,
// i.e. a cycle; a node of another document; a node met that is no unit) is not shareable as it is,
// nor is anything that reaches it. Such a unit is still clean when its compile met nothing made
// before it began (ticks tell) but shareable units, nothing of another document and no anchor: what
// it made (with the closure entries it took) is then a closure entry.
//
// Why a unit used from an earlier compile gives this compile what compiling it here would: its
// content is the same (the same value node), and so are the definitions it reaches (checked by
// usable()); nothing in its closure closes a cycle, so no compile marks any of its references
// otherwise; and it is used only where its closure fits under kMaxCompileDepth. A closure entry
// is the whole of a compile that asked the same questions of the cache and got the same answers:
// nodes it made are not made here yet (none_made), the shareable units it met are the same, whether
// compiled here or not. A compile that uses shared nodes and fails anyway is made again without
// them (compile_validator), so that its first error is the one its own compile finds.

const SchemaNode* Compiler::compile_unit(const Document& document, const std::string& pointer, const JsonValue& value,
                                         bool local) {
  const ValueIdentity identity = ValueIdentity::of(value);
  if (!local || !identity.shareable) {
    spoil_units();
    return compile_at(document, pointer, value);
  }
  auto& nodes = nodes_by_pointer_[&document];
  if (auto found = nodes.find(pointer); found != nodes.end()) {
    if (!unit_frames_.empty()) note_known(found->second);
    return found->second.node;
  }
  for (const SharedNodes::Entry* entry : shared_->find(pointer, identity)) {
    if (depth_ + entry->height > kMaxCompileDepth || !usable(*entry)) continue;
    if (entry->closure && !none_made(*entry, document)) continue;
    borrowed_ = true;
    const std::shared_ptr<const CompiledSchema>& owner = shared_->owner(*entry);
    if (lenders_.insert(owner.get()).second) out_.lenders.push_back(owner);
    if (entry->closure) {
      // Everything its compile made, as a compile of its own would have it from here on; a unit
      // whose compile takes it has made those nodes as far as its own closure entry goes.
      for (const SchemaNode* made : entry->made) nodes.emplace(made->location, Known{made, ++tick_});
      closures_taken_.push_back(entry);
      if (!unit_frames_.empty()) unit_frames_.back().shareable = false;
    } else {
      nodes.emplace(entry->node->location, Known{entry->node, ++tick_});
      units_.emplace(entry->node, Unit{entry->height, true, false, identity, entry, {}});
      met_.push_back(entry->node);
      if (!unit_frames_.empty()) unit_frames_.back().reaches.push_back(entry->node);
    }
    reach_ = std::max(reach_, depth_ + entry->height);
    return entry->node;
  }
  unit_frames_.push_back(UnitFrame{depth_,
                                   reach_,
                                   true,
                                   true,
                                   {},
                                   ++tick_,
                                   out_.nodes.size(),
                                   units_made_.size(),
                                   met_.size(),
                                   closures_taken_.size()});
  reach_ = 0;
  const SchemaNode* node = compile_at(document, pointer, value);
  UnitFrame frame = std::move(unit_frames_.back());
  unit_frames_.pop_back();
  const std::size_t reached = reach_;
  reach_ = std::max(frame.reach_before, reached);
  if (node == nullptr) return nullptr;
  Unit unit;
  unit.height = static_cast<std::uint32_t>(reached > frame.depth ? reached - frame.depth : 0);
  unit.shareable = frame.shareable;
  unit.clean = frame.clean;
  unit.identity = identity;
  unit.reaches = std::move(frame.reaches);
  unit.made_from = frame.made_from;
  unit.made_to = out_.nodes.size();
  unit.units_from = frame.units_from;
  unit.met_from = frame.met_from;
  unit.met_to = met_.size();
  unit.closures_from = frame.closures_from;
  unit.closures_to = closures_taken_.size();
  units_.emplace(node, std::move(unit));
  units_made_.push_back(node);
  if (!unit_frames_.empty()) {
    unit_frames_.back().reaches.push_back(node);
    if (!frame.shareable) unit_frames_.back().shareable = false;
  }
  return node;
}

void Compiler::note_known(const Known& known) {
  auto unit = units_.find(known.node);
  if (unit != units_.end() && unit->second.shareable) {
    unit_frames_.back().reaches.push_back(known.node);
    reach_ = std::max(reach_, depth_ + unit->second.height);
    met_.push_back(known.node);
    return;
  }
  // A node that reaches a cycle, or that is no unit: what it reaches is not known here.
  unit_frames_.back().shareable = false;
  if (unit != units_.end()) {
    reach_ = std::max(reach_, depth_ + unit->second.height);
    unit_frames_.back().reaches.push_back(known.node);
  }
  // Made before a unit's compile began: that compile's nodes depend on it.
  for (auto frame = unit_frames_.rbegin(); frame != unit_frames_.rend() && frame->start > known.tick; ++frame) {
    frame->clean = false;
  }
}

void Compiler::spoil_units() {
  for (UnitFrame& frame : unit_frames_) {
    frame.shareable = false;
    frame.clean = false;
  }
}

bool Compiler::none_made(const SharedNodes::Entry& entry, const Document& document) {
  const auto& nodes = nodes_by_pointer_[&document];
  return std::none_of(entry.made.begin(), entry.made.end(),
                      [&](const SchemaNode* made) { return nodes.contains(made->location); });
}

bool Compiler::usable(const SharedNodes::Entry& entry) {
  if (entry.checked_in == stamp_) return entry.usable;
  auto same = [&](const SchemaNode* node, const ValueIdentity& identity) {
    const JsonValue* value = resolve_pointer(root_document_->root, node->location);
    return value != nullptr && ValueIdentity::of(*value) == identity;
  };
  bool ok = same(entry.node, entry.identity);
  for (std::size_t i = 0; ok && i < entry.units.size(); ++i) ok = same(entry.units[i].first, entry.units[i].second);
  for (std::size_t i = 0; ok && i < entry.reaches.size(); ++i) ok = usable(*entry.reaches[i]);
  entry.checked_in = stamp_;
  entry.usable = ok;
  return ok;
}

void Compiler::share_nodes(const std::shared_ptr<const CompiledSchema>& self) {
  if (shared_ == nullptr) return;
  bool owned = false;
  auto entry_of = [&](const SchemaNode* node) { return units_.at(node).entry; };
  for (std::size_t index = 0; index < units_made_.size(); ++index) {
    const SchemaNode* node = units_made_[index];
    Unit& unit = units_.at(node);
    if (!unit.shareable && !unit.clean) continue;
    SharedNodes::Entry entry;
    entry.node = node;
    entry.identity = unit.identity;
    entry.height = unit.height;
    if (unit.shareable) {
      for (const SchemaNode* reached : unit.reaches) entry.reaches.push_back(entry_of(reached));
    } else {
      entry.closure = true;
      for (std::size_t i = unit.met_from; i < unit.met_to; ++i) entry.reaches.push_back(entry_of(met_[i]));
      entry.made.assign(out_.nodes.begin() + static_cast<std::ptrdiff_t>(unit.made_from),
                        out_.nodes.begin() + static_cast<std::ptrdiff_t>(unit.made_to));
      for (std::size_t i = unit.closures_from; i < unit.closures_to; ++i) {
        entry.reaches.push_back(closures_taken_[i]);
        entry.made.insert(entry.made.end(), closures_taken_[i]->made.begin(), closures_taken_[i]->made.end());
      }
      for (std::size_t i = unit.units_from; i < index; ++i) {
        entry.units.emplace_back(units_made_[i], units_.at(units_made_[i]).identity);
      }
    }
    if (std::find(entry.reaches.begin(), entry.reaches.end(), nullptr) != entry.reaches.end()) continue;
    std::sort(entry.reaches.begin(), entry.reaches.end());
    entry.reaches.erase(std::unique(entry.reaches.begin(), entry.reaches.end()), entry.reaches.end());
    if (!owned) {
      shared_->add_owner(self);
      owned = true;
    }
    unit.entry = shared_->add(std::move(entry));
  }
}

}  // namespace lumivore::jsonschema

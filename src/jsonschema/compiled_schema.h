// What a compile produces and a Validator shares: the documents read (the root schema, embedded
// meta-schemas and fetched remote documents), the schema resources found in them, and the arena of
// compiled nodes (internal to the validator). Immutable once compiled, so any number of threads may
// evaluate it at once.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/arena.h"
#include "core/json_value.h"
#include "core/text_arena.h"
#include "core/text_pool.h"
#include "jsonschema/draft.h"
#include "jsonschema/schema_node.h"

namespace lumivore::jsonschema {

struct Document {
  JsonValue root;
  std::string uri;              // absolute, without fragment
  std::string location_prefix;  // "" for the root schema document, "<uri>#" for the others
  Draft draft = Draft::draft2020_12;
};

// A schema resource: a document root or a subschema with its own identifier.
struct Resource {
  std::string uri;  // absolute, without fragment
  const Document* document = nullptr;
  std::string pointer;                                                      // the resource's root within its document
  std::unordered_map<std::string, std::string> anchors;                     // name -> pointer in the document
  std::unordered_map<std::string, std::string> dynamic_anchors;             // name -> pointer in the document
  std::unordered_map<std::string, const SchemaNode*> dynamic_anchor_nodes;  // compiled, by name
};

struct CompiledSchema {
  // The earlier compiles of the load whose nodes this one's reach (SharedNodes); declared first, so
  // that they outlive this compile's nodes.
  std::vector<std::shared_ptr<const CompiledSchema>> lenders;
  // The texts of the nodes' and keywords' locations (in the load's pool when the compile was given
  // one, ValidatorOptions::location_pool), and the nodes, keywords and their lists (declared first,
  // so that they outlive everything that points into them).
  std::shared_ptr<TextPool> location_pool;
  TextArena locations;
  Arena arena;
  Draft draft = Draft::draft2020_12;
  std::deque<Document> documents;
  std::deque<Resource> resources;
  std::unordered_map<std::string, Resource*> resources_by_uri;
  std::vector<SchemaNode*> nodes;  // in `arena`
  const SchemaNode* root = nullptr;
  bool has_dynamic_refs = false;
};

}  // namespace lumivore::jsonschema

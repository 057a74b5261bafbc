// SharedNodes: the compiled definitions of a load's compiles that its later compiles may use as they
// are instead of compiling them again (internal to the validator).
//
// A load compiles hundreds of schemas that each carry copies of the same definitions at the same
// pointers ("#/components/schemas/Pet", copied in by hydration and sharing the document's nodes).
// A definition's compiled node depends on its content, its pointer, and what its references reach;
// it does not depend on the compile it was made in, except for one thing: which "$ref" closes a
// cycle (and so reports no event and is not chained) depends on where the compile entered the
// cycle. So a definition whose whole reference closure is acyclic is kept as it is, while one that
// reaches a cycle is kept only as a closure entry: everything the compile of that definition made,
// when that compile met nothing made before it but acyclic definitions. Another compile takes such
// an entry whole, and only while it has made none of those nodes itself: it would then make them
// exactly so, entering the cycle at the same definition.
//
// An entry is keyed by the definition's pointer and the identity of its schema value (JsonValue
// nodes are shared on copy and immutable, so the same node is the same content). It names the
// entries its references reach (directly, from anywhere in its own subschemas); a compile uses an
// entry when the value at each of these pointers in its own document is the very node the entry was
// compiled from (Compiler::borrow checks this once per entry and compile). Each entry keeps the
// compile that made it alive, and a compile that uses an entry keeps that compile alive
// (CompiledSchema::lenders).
//
// Only draft-4 compiles of the OpenAPI vocabulary whose root has no identifier take part (a
// "$dynamicRef" makes evaluation depend on the path, and an identifier changes what references
// resolve to). Single-threaded, like the load that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "jsonschema/schema_node.h"

namespace lumivore::jsonschema {

struct CompiledSchema;

// Names the content of a schema value: the address of its node, or for values without one (true,
// false, the empty object) the kind and value. Equal identities are equal content; a value of
// another kind has none (`shareable` false).
struct ValueIdentity {
  const void* node = nullptr;
  std::uint8_t kind = 0;
  bool shareable = false;

  static ValueIdentity of(const JsonValue& value);
  friend bool operator==(const ValueIdentity&, const ValueIdentity&) = default;
};

class SharedNodes {
 public:
  // A definition that reaches different content in different compiles gets an entry per variant,
  // up to this many: each is checked in turn (the first usable one is taken).
  static constexpr std::size_t kMaxEntriesPerKey = 4;

  struct Entry {
    const SchemaNode* node = nullptr;  // its location is the definition's pointer
    ValueIdentity identity;
    // How many levels of nesting a compile of it goes below the level it is met at (its deepest
    // object node is entered at that level + height - 1): a compile already deep must not use an
    // entry that a compile of its own would refuse as nested too deeply.
    std::uint32_t height = 0;
    std::uint32_t owner = 0;
    // The entries its references reach directly; for a closure entry, every shareable definition
    // that its compile met compiled before it.
    std::vector<const Entry*> reaches;
    // A definition that reaches a cycle, with everything its compile made (closure entry): usable
    // only by a compile that has made none of these nodes yet, where that compile would make them
    // all the same way, and then taken whole. `units` are the definitions among them with their
    // schema values.
    bool closure = false;
    std::vector<const SchemaNode*> made;
    std::vector<std::pair<const SchemaNode*, ValueIdentity>> units;
    // The last compile that checked it (its stamp) and the answer.
    mutable std::uint64_t checked_in = 0;
    mutable bool usable = false;
  };

  // The entries kept for the definition at `pointer` with the schema value `identity`.
  std::span<const Entry* const> find(std::string_view pointer, const ValueIdentity& identity) const;
  // Keeps `compiled` (whose nodes the next entries are) alive for the entries made next.
  void add_owner(std::shared_ptr<const CompiledSchema> compiled);
  // Keeps `entry` (its owner the last one added); the entry kept, or nullptr when its key has
  // kMaxEntriesPerKey already.
  const Entry* add(Entry entry);
  const std::shared_ptr<const CompiledSchema>& owner(const Entry& entry) const { return owners_[entry.owner]; }
  // A fresh stamp for one compile's checks.
  std::uint64_t next_stamp() noexcept { return ++stamps_; }

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Key {
    std::string_view pointer;  // views the node's location
    const void* node;
    std::uint8_t kind;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  std::vector<std::shared_ptr<const CompiledSchema>> owners_;
  std::deque<Entry> entries_;
  // Several entries for one key when the same definition reaches different content elsewhere.
  std::unordered_map<Key, std::vector<const Entry*>, KeyHash> by_key_;
  std::uint64_t stamps_ = 0;
};

}  // namespace lumivore::jsonschema

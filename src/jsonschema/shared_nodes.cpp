/*
 * Keeps compiled definitions so later compiles can reuse them, keyed by pointer and value
 * identity. Entries live in a deque, so their addresses stay fixed while by_key_ holds pointers to
 * them. Each entry records the owner added last, so add_owner must run before add.
 */
#include "jsonschema/shared_nodes.h"

#include <functional>
#include <utility>

#include "core/text_pool.h"

namespace lumivore::jsonschema {

ValueIdentity ValueIdentity::of(const JsonValue& value) {
  // An object is named by its members' storage address, with kind 1; booleans carry no node and
  // use kind 2 for true and 3 for false.
  if (value.is_object()) return ValueIdentity{value.members().data(), 1, true};
  if (value.is_bool()) return ValueIdentity{nullptr, static_cast<std::uint8_t>(value.as_bool() ? 2 : 3), true};
  return ValueIdentity{};
}

std::size_t SharedNodes::KeyHash::operator()(const Key& key) const noexcept {
  return hash_text(key.pointer) ^ (std::hash<const void*>{}(key.node) * 0x9E3779B97F4A7C15ull) ^ key.kind;
}

std::span<const SharedNodes::Entry* const> SharedNodes::find(std::string_view pointer,
                                                             const ValueIdentity& identity) const {
  auto found = by_key_.find(Key{pointer, identity.node, identity.kind});
  if (found == by_key_.end()) return {};
  return found->second;
}

void SharedNodes::add_owner(std::shared_ptr<const CompiledSchema> compiled) { owners_.push_back(std::move(compiled)); }

const SharedNodes::Entry* SharedNodes::add(Entry entry) {
  std::vector<const Entry*>& kept = by_key_[Key{entry.node->location, entry.identity.node, entry.identity.kind}];
  if (kept.size() >= kMaxEntriesPerKey) return nullptr;
  // Indexes the newest owner: owners_.size() - 1.
  entry.owner = static_cast<std::uint32_t>(owners_.size() - 1);
  kept.push_back(&entries_.emplace_back(std::move(entry)));
  return kept.back();
}

}  // namespace lumivore::jsonschema

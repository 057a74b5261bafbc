// The readers' construction path for JsonValue (internal to src/core).
//
// The JSON and YAML readers build values bottom-up on a stack and turn the top `count` entries into
// one array or object node at once, moving the children in. These helpers skip the checks of the
// public builders (the readers have validated number texts already) and the extra vector.
//
// Readers allocate their nodes from a JsonArena: a bump allocator whose memory is returned all at
// once when the last of its nodes is released. A document's hundreds of thousands of nodes then
// cost no malloc/free each (freeing them one by one was the largest cost of reading). The arena
// counts its live nodes; while a reader still builds, the count carries a large bias so that nodes
// released during the build (duplicate keys, a failed parse) never bring it to zero early.
//
// Releasing a whole document node by node was still a fifth of reading one. So the reader names the
// document's root, and as long as nobody took a reference to any other node of the arena (the copy
// constructor and every mutation report one through note_arena_share), every live node hangs below
// that root and nowhere else: releasing the root then frees the arena in one step, after the few
// member keys that own heap memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace lumivore::detail {

class JsonArena {
 public:
  // A new arena, owned by the caller until seal().
  static JsonArena* create();
  // The same with its first chunk in the same allocation: a read of a small document (a recorded
  // body) then makes one allocation and one free for all its nodes. Only the JSON reader uses it: a
  // YAML read under an address-space cap then meets the cap where it did before.
  static JsonArena* create_with_first_chunk();

  // `bytes` of 8-aligned memory for one node; counts the node. Inline: a read takes one per value.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t(7);
    ++allocated_;
    if (static_cast<std::size_t>(limit_ - cursor_) >= bytes) {
      void* p = cursor_;
      cursor_ += bytes;
      return p;
    }
    return allocate_slow(bytes);
  }

  // Ends the build: from here on the arena belongs to its nodes and frees itself with the last
  // one (at once when none is alive). No allocation after this.
  void seal();

  // Records that `count` of this arena's nodes were released.
  void release_nodes(std::size_t count) noexcept;

  // Names the document's root (before seal()); until a share is noted, releasing it frees the arena.
  void set_root(JsonNode* root) noexcept;
  // Keys of this arena's objects that own heap memory, destroyed when the arena goes in one step.
  void note_heap_key(JsonKey* key);
  // A NUL-terminated copy of `text` that lives as long as the arena (object keys).
  const char* copy_text(std::string_view text);
  void note_share() noexcept {
    if (!shared_.load(std::memory_order_relaxed)) shared_.store(true, std::memory_order_relaxed);
  }
  // Whether releasing the root may free everything at once.
  bool whole() const noexcept { return !shared_.load(std::memory_order_acquire); }
  // Frees the arena with every node in it. REQUIRES: the root's last reference is gone and whole().
  void release_whole() noexcept;

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;
  };
  static constexpr std::size_t kBias = std::size_t(1) << 62;
  static constexpr std::size_t kFirstChunk = 64 * 1024;
  static constexpr std::size_t kMaxChunk = 1024 * 1024;

  JsonArena() = default;
  void* allocate_slow(std::size_t bytes);
  void destroy() noexcept;

  std::atomic<std::size_t> live_{kBias};
  std::atomic<bool> shared_{false};
  std::vector<JsonKey*> heap_keys_;
  std::size_t allocated_ = 0;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t next_chunk_ = kFirstChunk;
};

// Seals an arena when the reader's scope ends (after the reader's own stacks are gone).
class ArenaScope {
 public:
  ArenaScope() : arena_(JsonArena::create()) {}
  explicit ArenaScope(JsonArena* arena) : arena_(arena) {}
  ~ArenaScope() { arena_->seal(); }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
  JsonArena* get() const noexcept { return arena_; }

 private:
  JsonArena* arena_;
};

struct JsonBuild {
  // `arena` may be null (heap). Inline: a read makes one per string and number.
  static JsonNode* text_node(JsonKind kind, std::string_view text, JsonArena* arena = nullptr) {
    const std::size_t bytes = sizeof(JsonNode) + text.size() + 1;
    auto* node = static_cast<JsonNode*>(arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes));
    new (&node->refs) std::atomic<std::size_t>(1);
    node->arena = arena;
    node->size = text.size();
    node->capacity = text.size();
    node->kind = kind;
    node->arena_root = false;
    char* copy = reinterpret_cast<char*>(node + 1);
    copy_bytes(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return node;
  }
  static JsonNode* array_node(std::size_t capacity, JsonArena* arena = nullptr);
  static JsonNode* object_node(std::size_t capacity, JsonArena* arena = nullptr);

  static JsonValue* elements_of(JsonNode* node) noexcept { return reinterpret_cast<JsonValue*>(node + 1); }
  static JsonMember* members_of(JsonNode* node) noexcept { return reinterpret_cast<JsonMember*>(node + 1); }

  // REQUIRES: `text` is a JSON number text.
  static JsonValue number_unchecked(std::string_view text, JsonArena* arena = nullptr) {
    return JsonValue(text_node(JsonKind::number, text, arena));
  }
  static JsonValue string(std::string_view text, JsonArena* arena = nullptr) {
    return JsonValue(text_node(JsonKind::string, text, arena));
  }
  // Moves `count` values starting at `first` into a new array (the sources are left null).
  static JsonValue array_from(JsonValue* first, std::size_t count, JsonArena* arena = nullptr);
  // Moves `count` members into a new object, sorting them by key; of equal keys the last is kept.
  static JsonValue object_from(JsonMember* first, std::size_t count, JsonArena* arena = nullptr);

  static void release(JsonNode* node) noexcept;
  static JsonNode* node_of(const JsonValue& value) noexcept { return value.node_; }
};

}  // namespace lumivore::detail

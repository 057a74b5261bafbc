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

#include <algorithm>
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
  // body) then makes at most one allocation and one free for all its nodes, and none when the thread
  // kept the block of an arena gone before (one block per thread, freed when the thread ends). Only
  // the JSON reader uses it: a YAML read under an address-space cap then meets the cap where it did
  // before.
  static JsonArena* create_with_first_chunk();

  // `bytes` of 8-aligned memory for one node; counts the node once it has the memory (a count without
  // a node would keep the arena alive for good). Inline: a read takes one per value.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t(7);
    void* p;
    if (static_cast<std::size_t>(limit_ - cursor_) >= bytes) [[likely]] {
      p = cursor_;
      cursor_ += bytes;
    } else {
      p = allocate_slow(bytes);
    }
    ++allocated_;
    return p;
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
  bool own_block_ = false;  // lives in a first chunk of its own (create_with_first_chunk)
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
  // An empty array or object node with room for `capacity` slots. Inline: a read makes one per
  // container.
  static JsonNode* container_node(JsonKind kind, std::size_t capacity, JsonArena* arena = nullptr) {
    const std::size_t bytes =
        sizeof(JsonNode) + capacity * (kind == JsonKind::object ? sizeof(JsonMember) : sizeof(JsonValue));
    auto* node = static_cast<JsonNode*>(arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes));
    new (&node->refs) std::atomic<std::size_t>(1);
    node->arena = arena;
    node->size = 0;
    node->capacity = capacity;
    node->kind = kind;
    node->arena_root = false;
    return node;
  }
  static JsonNode* array_node(std::size_t capacity, JsonArena* arena = nullptr) {
    return container_node(JsonKind::array, capacity, arena);
  }
  static JsonNode* object_node(std::size_t capacity, JsonArena* arena = nullptr) {
    return container_node(JsonKind::object, capacity, arena);
  }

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

  // A value of `kind` made of its parts, taking over the reference `node` holds (none for null and
  // booleans): the JSON reader keeps pending values as plain parts and places them at once.
  static JsonValue adopt(JsonNode* node, JsonKind kind, bool flag) noexcept {
    JsonValue value;
    value.node_ = node;
    value.kind_ = kind;
    value.bool_ = flag;
    return value;
  }

  // A member key's 16 bytes as its JsonKey keeps them, made when the key is read: the JSON reader
  // keeps each pending member's key so and places the member with one copy of them. Never a heap
  // key, so nothing is lost when the bytes are dropped.
  struct KeyBytes {
    alignas(8) char bytes[16];
  };
  // A key of at most JsonKey::kInlineBytes bytes, kept inline. `wide`: 16 bytes may be read at
  // text.data(), copied at once (those past the key are never read as the key).
  static void inline_key(KeyBytes& to, std::string_view text, bool wide) noexcept {
    if (wide) {
      std::memcpy(to.bytes, text.data(), sizeof to.bytes);
    } else {
      copy_bytes(to.bytes, text.data(), text.size());
    }
    to.bytes[text.size()] = '\0';
    to.bytes[15] = static_cast<char>(text.size());
  }
  // A key viewing `text`, which must outlive it (a long key copied into the reader's arena).
  static void borrowed_key(KeyBytes& to, std::string_view text) noexcept {
    const JsonKey key = JsonKey::borrowed(text);
    std::memcpy(to.bytes, key.bytes_, sizeof to.bytes);
  }
  static std::string_view key_text(const KeyBytes& key) noexcept { return JsonKey::view_of(key.bytes); }
  static JsonKey key_of(const KeyBytes& key) noexcept { return JsonKey(JsonKey::FromBytes{}, key.bytes); }

  static void release(JsonNode* node) noexcept;
  static JsonNode* node_of(const JsonValue& value) noexcept { return value.node_; }
};

// Byte order of two keys; most neighbours differ in their first byte, so that is compared inline.
inline bool key_bytes_less(std::string_view x, std::string_view y) noexcept {
  if (!x.empty() && !y.empty() && x[0] != y[0])
    return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
  return x < y;
}

// Sorts `count` items by the bytes of key_of(item) and keeps the last of equal keys (document order),
// shrinking `count`; `drop(item)` is called on each item left out, before its place is taken. Small
// objects (the usual case) take an insertion sort, which is stable and fast for a few dozen members.
template <typename Item, typename KeyOf, typename Drop>
void sort_by_key_last_wins(Item* first, std::size_t& count, KeyOf key_of, Drop drop) {
  if (count < 2) return;
  auto less = [&](const Item& a, const Item& b) { return key_bytes_less(key_of(a), key_of(b)); };
  std::size_t i = 1;
  while (i < count && less(first[i - 1], first[i])) ++i;
  if (i == count) return;
  if (count <= 32) {
    for (; i < count; ++i) {
      if (!less(first[i], first[i - 1])) continue;
      Item moving = std::move(first[i]);
      std::size_t j = i;
      while (j > 0 && less(moving, first[j - 1])) {
        first[j] = std::move(first[j - 1]);
        --j;
      }
      first[j] = std::move(moving);
    }
  } else {
    std::stable_sort(first, first + count, less);
  }
  std::size_t out = 0;
  for (i = 0; i < count; ++i) {
    if (i + 1 < count && key_of(first[i]) == key_of(first[i + 1])) {
      drop(first[i]);
      continue;
    }
    if (out != i) first[out] = std::move(first[i]);
    ++out;
  }
  count = out;
}

}  // namespace lumivore::detail

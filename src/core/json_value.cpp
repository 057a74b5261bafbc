// Node layout and lifetime of JsonValue.
//
// A node is one allocation: the JsonNode header followed by either the text bytes (string, number;
// NUL-terminated) or `capacity` slots of JsonValue / JsonMember. One allocation per string and per
// container keeps parsing fast and memory compact. Containers are immutable while shared; the
// mutation helpers first give this value a private node (unshare), then change it in place.
//
// Releasing a node never recurses: children whose count drops to zero are put on an explicit stack.
#include "core/json_value.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <new>
#include <ostream>

#include "core/internal_stop.h"
#include "core/json_value_build.h"
#include "core/number_text.h"

namespace lumivore {

std::string_view json_kind_name(JsonKind kind) noexcept {
  switch (kind) {
    case JsonKind::null:
      return "null";
    case JsonKind::boolean:
      return "boolean";
    case JsonKind::number:
      return "number";
    case JsonKind::string:
      return "string";
    case JsonKind::array:
      return "array";
    case JsonKind::object:
      return "object";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const JsonKey& key) { return out << key.view(); }

void JsonKey::assign(std::string_view text) {
  if (text.size() <= kInline) {
    set_inline(text);
    return;
  }
  // Sizes are kept in 32 bits; no reader accepts a key of 4 GB (their inputs are capped far below).
  if (text.size() > UINT32_MAX) internal_stop("JSON object key longer than 4 GB");
  char* copy = static_cast<char*>(::operator new(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  set_external(copy, text.size(), kHeap);
}

namespace detail {

void json_kind_mismatch(JsonKind want, JsonKind have) {
  internal_stop(fmt::format("JSON value is {} where {} was required", json_kind_name(have), json_kind_name(want)));
}

void json_index_out_of_range(std::size_t index, std::size_t size) {
  internal_stop(fmt::format("JSON array index {} out of range (size {})", index, size));
}

// ------------------------------------------------------------------ arena

JsonArena* JsonArena::create() { return new (::operator new(sizeof(JsonArena))) JsonArena(); }

namespace {

// One block of JsonArena::kFirstChunk bytes kept per thread, from the arena that went last to the
// next one made, so that reading a body after body costs no malloc and free of the block (a free
// of 64 KB may also trim the heap). The slot is plain data, valid for the thread's whole life; the
// keeper frees the block when the thread ends and closes the slot, so an arena that goes after it
// (a thread_local or static value released later) frees its block as before.
struct SpareBlock {
  void* block = nullptr;
  bool kept = false;    // the keeper is registered
  bool closed = false;  // the keeper has run
};
thread_local SpareBlock spare_block;

struct SpareBlockKeeper {
  ~SpareBlockKeeper() {
    ::operator delete(spare_block.block);
    spare_block.block = nullptr;
    spare_block.closed = true;
  }
};

void* take_spare_block(std::size_t bytes) {
  if (void* block = spare_block.block) {
    spare_block.block = nullptr;
    return block;
  }
  return ::operator new(bytes);
}

void give_back_block(void* block) noexcept {
  SpareBlock& spare = spare_block;
  if (spare.block != nullptr || spare.closed) {
    ::operator delete(block);
    return;
  }
  if (!spare.kept) {
    thread_local SpareBlockKeeper keeper;  // registered with the thread's exit on first use
    spare.kept = true;
  }
  spare.block = block;
}

}  // namespace

JsonArena* JsonArena::create_with_first_chunk() {
  constexpr std::size_t kOwnBytes = (sizeof(JsonArena) + 15) & ~std::size_t(15);
  static_assert(kOwnBytes < kFirstChunk / 4);
  char* block = static_cast<char*>(take_spare_block(kFirstChunk));
  auto* arena = new (block) JsonArena();
  arena->cursor_ = block + kOwnBytes;
  arena->limit_ = block + kFirstChunk;
  arena->next_chunk_ = std::min(kFirstChunk * 2, kMaxChunk);
  arena->own_block_ = true;
  return arena;
}

void* JsonArena::allocate_slow(std::size_t bytes) {
  std::size_t header = (sizeof(Chunk) + 15) & ~std::size_t(15);
  if (bytes > next_chunk_ / 4) {
    // A large node gets a chunk of its own; the current chunk keeps serving small ones.
    auto* chunk = static_cast<Chunk*>(::operator new(header + bytes));
    chunk->next = chunks_;
    chunk->size = header + bytes;
    chunks_ = chunk;
    return reinterpret_cast<char*>(chunk) + header;
  }
  std::size_t size = next_chunk_;
  next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
  auto* chunk = static_cast<Chunk*>(::operator new(size));
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  cursor_ = reinterpret_cast<char*>(chunk) + header;
  limit_ = reinterpret_cast<char*>(chunk) + size;
  void* p = cursor_;
  cursor_ += bytes;
  return p;
}

void JsonArena::seal() {
  // live = bias - released so far; adding (allocated - bias) leaves the number of live nodes.
  std::size_t delta = allocated_ - kBias;
  if (live_.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) destroy();
}

void JsonArena::release_nodes(std::size_t count) noexcept {
  // A node released on its own (a duplicate key while reading, a detached part) may have taken a
  // noted heap key with it: the one-step release would free that key again.
  note_share();
  if (live_.fetch_sub(count, std::memory_order_acq_rel) == count) destroy();
}

void JsonArena::set_root(JsonNode* root) noexcept {
  if (root->arena == this) root->arena_root = true;
}

void JsonArena::note_heap_key(JsonKey* key) { heap_keys_.push_back(key); }

const char* JsonArena::copy_text(std::string_view text) {
  // Raw bytes, not a node: the live count is untouched.
  std::size_t bytes = (text.size() + 1 + 7) & ~std::size_t(7);
  auto* copy = static_cast<char*>(allocate(bytes));
  --allocated_;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void JsonArena::release_whole() noexcept {
  for (JsonKey* key : heap_keys_) key->~JsonKey();
  destroy();
}

void JsonArena::destroy() noexcept {
  Chunk* chunk = chunks_;
  while (chunk != nullptr) {
    Chunk* next = chunk->next;
    ::operator delete(chunk);
    chunk = next;
  }
  const bool own_block = own_block_;
  this->~JsonArena();
  if (own_block) {
    give_back_block(this);
  } else {
    ::operator delete(static_cast<void*>(this));
  }
}

// ------------------------------------------------------------------ nodes

JsonValue JsonBuild::array_from(JsonValue* first, std::size_t count, JsonArena* arena) {
  JsonNode* node = array_node(count, arena);
  JsonValue* slots = elements_of(node);
  for (std::size_t i = 0; i < count; ++i) new (&slots[i]) JsonValue(std::move(first[i]));
  node->size = count;
  return JsonValue(node);
}

JsonValue JsonBuild::object_from(JsonMember* first, std::size_t count, JsonArena* arena) {
  // Members left out are released when the caller's stack lets them go.
  sort_by_key_last_wins(
      first, count, [](const JsonMember& m) { return m.key.view(); }, [](JsonMember&) {});
  JsonNode* node = object_node(count, arena);
  JsonMember* slots = members_of(node);
  for (std::size_t i = 0; i < count; ++i) {
    new (&slots[i]) JsonMember(std::move(first[i]));
    if (arena != nullptr && slots[i].key.owns_heap()) arena->note_heap_key(&slots[i].key);
  }
  node->size = count;
  return JsonValue(node);
}

void JsonBuild::release(JsonNode* node) noexcept {
  if (node->arena_root && node->arena->whole()) {
    node->arena->release_whole();
    return;
  }
  // Children whose last reference goes with this node wait here instead of on the call stack.
  // Releases of arena nodes are counted and handed to their arena in batches.
  std::vector<JsonNode*> pending;
  JsonArena* batch_arena = nullptr;
  std::size_t batch_count = 0;
  auto free_node = [&](JsonNode* n) {
    if (n->arena == nullptr) {
      ::operator delete(n);
      return;
    }
    if (n->arena != batch_arena) {
      if (batch_arena != nullptr) batch_arena->release_nodes(batch_count);
      batch_arena = n->arena;
      batch_count = 0;
    }
    ++batch_count;
  };
  for (;;) {
    auto drop_child = [&](JsonValue& child) {
      JsonNode* c = child.node_;
      // A count of 1 is ours alone (nobody else can copy it meanwhile): skip the atomic write.
      if (c != nullptr &&
          (c->refs.load(std::memory_order_acquire) == 1 || c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
        if (c->kind == JsonKind::array || c->kind == JsonKind::object) {
          pending.push_back(c);
        } else {
          free_node(c);
        }
      }
      child.node_ = nullptr;
    };
    if (node->kind == JsonKind::array) {
      JsonValue* items = elements_of(node);
      for (std::size_t i = 0; i < node->size; ++i) drop_child(items[i]);
    } else if (node->kind == JsonKind::object) {
      JsonMember* items = members_of(node);
      for (std::size_t i = 0; i < node->size; ++i) {
        drop_child(items[i].value);
        items[i].key.~JsonKey();
      }
    }
    free_node(node);
    if (pending.empty()) break;
    node = pending.back();
    pending.pop_back();
  }
  if (batch_arena != nullptr) batch_arena->release_nodes(batch_count);
}

void release_json_node(JsonNode* node) noexcept { JsonBuild::release(node); }

void note_arena_share(JsonNode* node) noexcept { node->arena->note_share(); }

}  // namespace detail

using detail::JsonBuild;

JsonValue JsonValue::boolean(bool b) noexcept {
  JsonValue v;
  v.kind_ = JsonKind::boolean;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::number(std::string_view text) {
  if (!is_json_number_text(text)) internal_stop(fmt::format("Invalid JSON number text: {}", text));
  return JsonBuild::number_unchecked(text);
}

JsonValue JsonValue::integer(std::int64_t n) { return JsonBuild::number_unchecked(fmt::format("{}", n)); }

JsonValue JsonValue::unsigned_integer(std::uint64_t n) { return JsonBuild::number_unchecked(fmt::format("{}", n)); }

JsonValue JsonValue::from_double(double d) {
  if (d != d || d - d != 0) return JsonValue();
  return JsonBuild::number_unchecked(shortest_double_text(d));
}

JsonValue JsonValue::string(std::string_view text) { return JsonBuild::string(text); }

JsonValue JsonValue::array() { return JsonValue(JsonBuild::array_node(0)); }

JsonValue JsonValue::array(std::vector<JsonValue> elements) {
  return JsonBuild::array_from(elements.data(), elements.size());
}

JsonValue JsonValue::object() { return JsonValue(JsonBuild::object_node(0)); }

JsonValue JsonValue::object(std::vector<JsonMember> members) {
  return JsonBuild::object_from(members.data(), members.size());
}

std::size_t JsonValue::use_count() const noexcept {
  return node_ == nullptr ? 1 : node_->refs.load(std::memory_order_relaxed);
}

const JsonValue* JsonValue::find(std::string_view key) const noexcept {
  if (kind_ != JsonKind::object) return nullptr;
  const JsonMember* first = JsonBuild::members_of(node_);
  std::size_t lo = 0;
  std::size_t hi = node_->size;
  // Most probes of a search differ in their first byte, which decides the order without a call to
  // memcmp (byte order is unsigned, as std::string_view compares).
  const int key_first = key.empty() ? -1 : static_cast<unsigned char>(key[0]);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const std::string_view probe = first[mid].key.view();
    const int probe_first = probe.empty() ? -1 : static_cast<unsigned char>(probe[0]);
    int c = probe_first - key_first;
    if (c == 0) c = probe.compare(key);
    if (c == 0) return &first[mid].value;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Gives this value a node of its own with room for `extra_capacity` more slots. A node shared with
// other copies is copied (children shared, one reference more each); a private node that lacks room
// is moved into a larger one.
void JsonValue::unshare(std::size_t extra_capacity) {
  detail::JsonNode* old = node_;
  // Children may be moved out or handed out for writing: the arena can no longer go in one step.
  if (old->arena != nullptr) old->arena->note_share();
  bool unique = old->refs.load(std::memory_order_acquire) == 1;
  std::size_t size = old->size;
  if (unique && old->capacity - size >= extra_capacity) return;
  std::size_t capacity = size + extra_capacity;
  if (extra_capacity > 0) capacity = std::max(capacity, size * 2);
  detail::JsonNode* fresh = nullptr;
  if (kind_ == JsonKind::array) {
    fresh = JsonBuild::array_node(capacity);
    JsonValue* from = JsonBuild::elements_of(old);
    JsonValue* to = JsonBuild::elements_of(fresh);
    for (std::size_t i = 0; i < size; ++i) {
      if (unique) {
        new (&to[i]) JsonValue(std::move(from[i]));
      } else {
        new (&to[i]) JsonValue(from[i]);
      }
    }
  } else {
    fresh = JsonBuild::object_node(capacity);
    JsonMember* from = JsonBuild::members_of(old);
    JsonMember* to = JsonBuild::members_of(fresh);
    for (std::size_t i = 0; i < size; ++i) {
      if (unique && old->arena != nullptr) {
        // A key may view the old node's arena, which can go with that node: copy it.
        new (&to[i]) JsonMember{from[i].key, std::move(from[i].value)};
      } else if (unique) {
        new (&to[i]) JsonMember(std::move(from[i]));
      } else {
        new (&to[i]) JsonMember(from[i]);
      }
    }
  }
  fresh->size = size;
  node_ = fresh;
  if (old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::release_json_node(old);
}

void JsonValue::push_back(JsonValue element) {
  require(JsonKind::array);
  unshare(1);
  new (&JsonBuild::elements_of(node_)[node_->size]) JsonValue(std::move(element));
  ++node_->size;
}

std::span<JsonValue> JsonValue::elements_mut() {
  require(JsonKind::array);
  unshare(0);
  return {JsonBuild::elements_of(node_), node_->size};
}

JsonValue& JsonValue::element_mut(std::size_t index) {
  std::span<JsonValue> items = elements_mut();
  if (index >= items.size()) detail::json_index_out_of_range(index, items.size());
  return items[index];
}

void JsonValue::erase_element(std::size_t index) {
  std::span<JsonValue> items = elements_mut();
  if (index >= items.size()) detail::json_index_out_of_range(index, items.size());
  std::move(items.begin() + static_cast<std::ptrdiff_t>(index) + 1, items.end(),
            items.begin() + static_cast<std::ptrdiff_t>(index));
  items.back().~JsonValue();
  --node_->size;
}

void JsonValue::set(std::string_view key, JsonValue value) {
  require(JsonKind::object);
  const JsonMember* first = JsonBuild::members_of(node_);
  const JsonMember* pos =
      std::lower_bound(first, first + node_->size, key,
                       [](const JsonMember& m, std::string_view k) { return std::string_view(m.key) < k; });
  std::size_t index = static_cast<std::size_t>(pos - first);
  if (index < node_->size && pos->key == key) {
    unshare(0);
    JsonBuild::members_of(node_)[index].value = std::move(value);
    return;
  }
  unshare(1);
  JsonMember* items = JsonBuild::members_of(node_);
  std::size_t size = node_->size;
  if (index == size) {
    new (&items[size]) JsonMember{JsonKey(key), std::move(value)};
  } else {
    new (&items[size]) JsonMember(std::move(items[size - 1]));
    for (std::size_t i = size - 1; i > index; --i) items[i] = std::move(items[i - 1]);
    items[index] = JsonMember{JsonKey(key), std::move(value)};
  }
  ++node_->size;
}

bool JsonValue::erase(std::string_view key) {
  require(JsonKind::object);
  const JsonValue* found = find(key);
  if (found == nullptr) return false;
  std::size_t index = static_cast<std::size_t>(
      reinterpret_cast<const JsonMember*>(reinterpret_cast<const char*>(found) - offsetof(JsonMember, value)) -
      JsonBuild::members_of(node_));
  unshare(0);
  JsonMember* items = JsonBuild::members_of(node_);
  std::size_t size = node_->size;
  for (std::size_t i = index; i + 1 < size; ++i) items[i] = std::move(items[i + 1]);
  items[size - 1].~JsonMember();
  --node_->size;
  return true;
}

JsonValue* JsonValue::find_mut(std::string_view key) {
  const JsonValue* found = find(key);
  if (found == nullptr) return nullptr;
  std::size_t index = static_cast<std::size_t>(
      reinterpret_cast<const JsonMember*>(reinterpret_cast<const char*>(found) - offsetof(JsonMember, value)) -
      JsonBuild::members_of(node_));
  unshare(0);
  return &JsonBuild::members_of(node_)[index].value;
}

JsonValue& JsonValue::member_value_mut(std::size_t index) {
  require(JsonKind::object);
  if (index >= node_->size) detail::json_index_out_of_range(index, node_->size);
  unshare(0);
  return JsonBuild::members_of(node_)[index].value;
}

// ------------------------------------------------------------------ equality and hashing

namespace {

enum class NumberEquality : bool { value, text };

bool scalar_equal(const JsonValue& a, const JsonValue& b, NumberEquality numbers) {
  switch (a.kind()) {
    case JsonKind::null:
      return true;
    case JsonKind::boolean:
      return a.as_bool() == b.as_bool();
    case JsonKind::number:
      // The same text is the same number; only differing texts need the numeric comparison.
      if (a.number_text() == b.number_text()) return true;
      return numbers == NumberEquality::value && compare_number_texts(a.number_text(), b.number_text()) == 0;
    case JsonKind::string:
      return a.as_string() == b.as_string();
    default:
      return false;
  }
}

bool equal_values(const JsonValue& a, const JsonValue& b, NumberEquality numbers) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> pending;
  const JsonValue* x = &a;
  const JsonValue* y = &b;
  for (;;) {
    if (x->kind() != y->kind()) return false;
    if (!x->same_node(*y)) {
      if (x->is_array()) {
        std::span<const JsonValue> xs = x->elements();
        std::span<const JsonValue> ys = y->elements();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
      } else if (x->is_object()) {
        std::span<const JsonMember> xs = x->members();
        std::span<const JsonMember> ys = y->members();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].key != ys[i].key) return false;
          pending.emplace_back(&xs[i].value, &ys[i].value);
        }
      } else if (!scalar_equal(*x, *y, numbers)) {
        return false;
      }
    }
    if (pending.empty()) return true;
    x = pending.back().first;
    y = pending.back().second;
    pending.pop_back();
  }
}

}  // namespace

bool json_equal(const JsonValue& a, const JsonValue& b) { return equal_values(a, b, NumberEquality::value); }

bool json_same_text(const JsonValue& a, const JsonValue& b) { return equal_values(a, b, NumberEquality::text); }

namespace {

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::size_t number_hash(std::string_view text) {
  std::optional<ExactDecimal> d = parse_exact_decimal(text);
  if (!d) return 0;
  std::size_t h = std::hash<std::string>{}(d->digits);
  h = mix(h, static_cast<std::size_t>(d->exponent));
  return mix(h, d->negative ? 1 : 0);
}

}  // namespace

std::size_t json_hash(const JsonValue& value) {
  // A scalar, the common case of "enum" lookups, without the stack below (the same hash).
  switch (value.kind()) {
    case JsonKind::null:
      return mix(0, static_cast<std::size_t>(JsonKind::null));
    case JsonKind::boolean:
      return mix(mix(0, static_cast<std::size_t>(JsonKind::boolean)), value.as_bool() ? 1 : 0);
    case JsonKind::number:
      return mix(mix(0, static_cast<std::size_t>(JsonKind::number)), number_hash(value.number_text()));
    case JsonKind::string:
      return mix(mix(0, static_cast<std::size_t>(JsonKind::string)), std::hash<std::string_view>{}(value.as_string()));
    case JsonKind::array:
    case JsonKind::object:
      break;
  }
  std::vector<const JsonValue*> pending{&value};
  std::size_t h = 0;
  while (!pending.empty()) {
    const JsonValue* v = pending.back();
    pending.pop_back();
    h = mix(h, static_cast<std::size_t>(v->kind()));
    switch (v->kind()) {
      case JsonKind::null:
        break;
      case JsonKind::boolean:
        h = mix(h, v->as_bool() ? 1 : 0);
        break;
      case JsonKind::number:
        h = mix(h, number_hash(v->number_text()));
        break;
      case JsonKind::string:
        h = mix(h, std::hash<std::string_view>{}(v->as_string()));
        break;
      case JsonKind::array:
        h = mix(h, v->size());
        for (const JsonValue& e : v->elements()) pending.push_back(&e);
        break;
      case JsonKind::object:
        h = mix(h, v->size());
        for (const JsonMember& m : v->members()) {
          h = mix(h, std::hash<std::string_view>{}(m.key));
          pending.push_back(&m.value);
        }
        break;
    }
  }
  return h;
}

}  // namespace lumivore

// JsonValue: the one JSON value model of the system.
//
// Every document, schema, body and report is held as a JsonValue. Three properties matter to the
// rest of the code:
//
// - Numbers are kept as their source text ("1.50" stays "1.50", a 400-digit integer stays exact).
//   Numeric comparison goes through json_equal / number_text.h, which compare exact decimal values.
// - Object members are kept sorted by the bytes of their UTF-8 keys (memcmp order, which is also
//   code-point order), never in document order; keys are unique (builders keep the last of
//   duplicate keys).
// - Copies are O(1): strings, numbers, arrays and objects live in immutable, reference-counted nodes
//   that copies share. The mutation helpers copy a shared node first (copy-on-write, one level
//   deep: the children stay shared), so a mutation is never visible through another copy.
//
// Destruction is iterative: releasing a value nested a million levels deep does not recurse.
// The readers place a document's nodes in one memory block that is freed with the last of them:
// keeping a part of a document alive (a copied schema) keeps that block, about twice the size of
// the document's text. A document of which no part was ever copied or changed is freed in one step
// with its root, without visiting its nodes.
// Reference counts are atomic, so distinct JsonValue objects that share nodes may be copied and
// destroyed on different threads at once. A single JsonValue object is not synchronised: mutating
// one while another thread reads that same object is a data race, as with any standard container.
//
// Accessors check the kind: asking a string for its elements is a broken invariant and throws
// InternalStop. Query with kind() / is_*() or find() first when the kind is not known.
#pragma once

#include <atomic>
#include <compare>
#include <cstring>
#include <iosfwd>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_text.h"

namespace lumivore {

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

// "null", "boolean", "number", "string", "array", "object".
std::string_view json_kind_name(JsonKind kind) noexcept;

class JsonValue;
struct JsonMember;

namespace detail {

// The n bytes at `from` (sizeof(Word) <= n <= 2 * sizeof(Word)) as two words that may overlap.
template <typename Word>
inline void copy_two_words(char* to, const char* from, std::size_t n) noexcept {
  Word head, tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// memcpy, with texts of up to sixteen bytes (numbers, names, keys) copied as two overlapping words
// instead of through a library call.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_two_words<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_two_words<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    // One to three bytes: first, middle and last cover them all.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

class JsonArena;

// Header of every heap node. Strings and numbers keep their bytes right after the header (plus a
// terminating NUL); arrays and objects keep `capacity` JsonValue / JsonMember slots there, of which
// the first `size` are live. Nodes made by the readers live in a per-document arena (freed with its
// last node); all others come from the heap (arena null).
struct JsonNode {
  std::atomic<std::size_t> refs;
  JsonArena* arena;
  std::size_t size;
  std::size_t capacity;
  JsonKind kind;
  bool arena_root;  // the root of a reader's document (JsonArena::release_root)
};

void release_json_node(JsonNode* node) noexcept;
// A reference to an arena node other than the document's root was taken: from now on the arena's
// nodes are released one by one.
void note_arena_share(JsonNode* node) noexcept;
[[noreturn]] void json_kind_mismatch(JsonKind want, JsonKind have);
[[noreturn]] void json_index_out_of_range(std::size_t index, std::size_t size);
struct JsonBuild;  // the readers' fast construction path (json_value.cpp)

}  // namespace detail

class JsonValue {
 public:
  // ---- construction
  JsonValue() noexcept = default;  // null
  JsonValue(std::nullptr_t) noexcept {}
  static JsonValue null() noexcept { return JsonValue(); }
  static JsonValue boolean(bool b) noexcept;
  // A number from its JSON text (RFC 8259 grammar: "-0", "1.50", "1e400", any number of digits).
  // REQUIRES: is_json_number_text(text); otherwise throws InternalStop.
  static JsonValue number(std::string_view text);
  static JsonValue integer(std::int64_t n);
  static JsonValue unsigned_integer(std::uint64_t n);
  // The shortest text that reads back as `d` (shortest_double_text: "1.0", "0.1", "1e-7");
  // NaN and the infinities give null.
  static JsonValue from_double(double d);
  static JsonValue string(std::string_view text);
  static JsonValue array();
  static JsonValue array(std::vector<JsonValue> elements);
  static JsonValue object();
  // Members in any order; they are sorted by key and, for a repeated key, the last one is kept.
  static JsonValue object(std::vector<JsonMember> members);

  JsonValue(const JsonValue& other) noexcept;
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // ---- kind queries
  JsonKind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == JsonKind::null; }
  bool is_bool() const noexcept { return kind_ == JsonKind::boolean; }
  bool is_number() const noexcept { return kind_ == JsonKind::number; }
  bool is_string() const noexcept { return kind_ == JsonKind::string; }
  bool is_array() const noexcept { return kind_ == JsonKind::array; }
  bool is_object() const noexcept { return kind_ == JsonKind::object; }
  // A number whose exact value is a whole number: "1", "1.0", "1e2", "-0", "1.5e1". Inline: "type":
  // "integer" asks it of every number it sees.
  bool is_integral_number() const noexcept;

  // ---- accessors (each REQUIRES its kind)
  bool as_bool() const;
  std::string_view number_text() const;
  std::string_view as_string() const;
  // Array elements, in order.
  std::span<const JsonValue> elements() const;
  // Object members, in byte order of their keys.
  std::span<const JsonMember> members() const;
  // Number of elements of an array or members of an object. REQUIRES: array or object.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Array element `index`. REQUIRES: array, index < size().
  const JsonValue& operator[](std::size_t index) const;
  // The value of member `key` (binary search), or nullptr when absent or when this is not an object.
  const JsonValue* find(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // ---- mutation (copy-on-write: a node shared with other copies is copied first)
  // REQUIRES: array.
  void push_back(JsonValue element);
  std::span<JsonValue> elements_mut();
  JsonValue& element_mut(std::size_t index);  // REQUIRES: index < size()
  void erase_element(std::size_t index);      // REQUIRES: index < size()
  // REQUIRES: object. set inserts in key order or replaces the value of an existing key.
  void set(std::string_view key, JsonValue value);
  bool erase(std::string_view key);                // true when the key was present
  JsonValue* find_mut(std::string_view key);       // nullptr when absent or not an object
  JsonValue& member_value_mut(std::size_t index);  // value of members()[index]

  // Asks the processor to start loading this value's node (and the first slots of an array or
  // object): a loop over many values calls it a little ahead of the one it works on.
  void prefetch() const noexcept {
    if (node_ != nullptr) {
      __builtin_prefetch(node_);
      __builtin_prefetch(reinterpret_cast<const char*>(node_) + 64);
      __builtin_prefetch(reinterpret_cast<const char*>(node_) + 128);
    }
  }

  // Asks the processor to start loading the memory between `previous`'s node and the end of this
  // value's node (this node's header must be loaded already: prefetch() it a step earlier). The
  // readers lay a document out bottom-up, each container after its children, so for consecutive
  // elements of a read array that is this element's whole subtree, which a validation then visits
  // in key order rather than in memory order. For values laid out otherwise the range is other
  // memory or empty; a prefetch never faults, and ranges past kMaxPrefetchedBytes are left alone.
  void prefetch_after(const JsonValue& previous) const noexcept;

  // ---- identity
  // True when both hold the same node (then they are equal); scalars without a node never share.
  bool same_node(const JsonValue& other) const noexcept { return node_ != nullptr && node_ == other.node_; }
  // How many JsonValue objects share this node (1 for scalars without a node); for tests and asserts.
  std::size_t use_count() const noexcept;

 private:
  friend struct detail::JsonBuild;
  explicit JsonValue(detail::JsonNode* node) noexcept : node_(node), kind_(node->kind) {}
  void require(JsonKind kind) const {
    if (kind_ != kind) detail::json_kind_mismatch(kind, kind_);
  }
  void unshare(std::size_t extra_capacity);

  detail::JsonNode* node_ = nullptr;
  JsonKind kind_ = JsonKind::null;
  bool bool_ = false;
};

// An object member's key: its UTF-8 bytes. Keys of up to 14 bytes (most keys of real documents) are
// kept inline; a longer key is a heap copy, or, in a document made by a reader, a view of bytes in
// that document's arena (which lives as long as the node that holds the key). Copies are always
// inline or heap, so a copied key never depends on an arena.
class JsonKey {
 public:
  static constexpr std::size_t kInlineBytes = 14;

  JsonKey() noexcept { set_inline_size(0); }
  JsonKey(std::string_view text) { assign(text); }  // NOLINT: keys are built from texts everywhere
  JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
  JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
  JsonKey(const JsonKey& other) { assign(other.view()); }
  JsonKey(JsonKey&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  JsonKey& operator=(const JsonKey& other) {
    if (this != &other) *this = JsonKey(other);
    return *this;
  }
  JsonKey& operator=(JsonKey&& other) noexcept {
    if (this != &other) {
      free_heap();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_inline_size(0);
    }
    return *this;
  }
  ~JsonKey() { free_heap(); }

  // A key viewing `text`, which must outlive it (the readers' arena bytes).
  static JsonKey borrowed(std::string_view text) noexcept {
    JsonKey key;
    if (text.size() <= kInline) {
      key.set_inline(text);
    } else {
      key.set_external(text.data(), text.size(), kBorrowed);
    }
    return key;
  }

  const char* data() const noexcept { return tag() <= kInline ? bytes_ : external_data(bytes_); }
  std::size_t size() const noexcept { return tag() <= kInline ? tag() : external_size(bytes_); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: a key reads as its text
  std::string str() const { return std::string(view()); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
  // Whether this key owns heap memory (freed by its destructor).
  bool owns_heap() const noexcept { return tag() == kHeap; }

  friend bool operator==(const JsonKey& a, const JsonKey& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const JsonKey& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const JsonKey& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const JsonKey& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const JsonKey& a, const JsonKey& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const JsonKey& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const JsonKey& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonKey& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const JsonKey& key);

 private:
  friend struct detail::JsonBuild;  // makes a reader's keys from their bytes
  static constexpr std::size_t kInline = kInlineBytes;
  static constexpr unsigned char kBorrowed = 0x80;
  static constexpr unsigned char kHeap = 0x81;

  unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[15]); }
  void set_inline_size(std::size_t n) noexcept {
    bytes_[n] = '\0';
    bytes_[15] = static_cast<char>(n);
  }
  void set_inline(std::string_view text) noexcept {
    detail::copy_bytes(bytes_, text.data(), text.size());
    set_inline_size(text.size());
  }
  void set_external(const char* data, std::size_t size, unsigned char tag) noexcept {
    const auto size32 = static_cast<std::uint32_t>(size);
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + 8, &size32, sizeof size32);
    bytes_[15] = static_cast<char>(tag);
  }
  static const char* external_data(const char* bytes) noexcept {
    const char* data;
    std::memcpy(&data, bytes, sizeof data);
    return data;
  }
  static std::size_t external_size(const char* bytes) noexcept {
    std::uint32_t size;
    std::memcpy(&size, bytes + 8, sizeof size);
    return size;
  }
  // The text of the key whose 16 bytes are at `bytes`.
  static std::string_view view_of(const char* bytes) noexcept {
    const auto tag = static_cast<unsigned char>(bytes[15]);
    if (tag <= kInline) return {bytes, tag};
    return {external_data(bytes), external_size(bytes)};
  }
  // A key from the 16 bytes of another (the readers' pending members; never a heap key).
  struct FromBytes {};
  JsonKey(FromBytes, const char* bytes) noexcept { std::memcpy(bytes_, bytes, sizeof bytes_); }

  void assign(std::string_view text);
  void free_heap() noexcept {
    if (tag() == kHeap) ::operator delete(const_cast<char*>(external_data(bytes_)));
  }

  alignas(8) char bytes_[16];
};

struct JsonMember {
  JsonKey key;
  JsonValue value;
};

// Value equality used wherever JSON values are compared: numbers by exact decimal value
// (1 == 1.0 == 1e0 == 10e-1, "-0" == "0", big integers and long decimals exact), strings by bytes,
// arrays element-wise, objects by equal key sets with equal values. Iterative (no recursion).
bool json_equal(const JsonValue& a, const JsonValue& b);
inline bool operator==(const JsonValue& a, const JsonValue& b) { return json_equal(a, b); }

// json_equal, except that numbers are equal only when their texts are the same bytes (1 and 1.0
// differ, as do 0 and -0): for callers that read a number's text, not only its value.
bool json_same_text(const JsonValue& a, const JsonValue& b);

// A hash consistent with json_equal (equal values hash equal, so 1 and 1.0 hash alike).
std::size_t json_hash(const JsonValue& value);

// ------------------------------------------------------------------ inline definitions

inline JsonValue::JsonValue(const JsonValue& other) noexcept
    : node_(other.node_), kind_(other.kind_), bool_(other.bool_) {
  if (node_ != nullptr) {
    node_->refs.fetch_add(1, std::memory_order_relaxed);
    if (node_->arena != nullptr && !node_->arena_root) detail::note_arena_share(node_);
  }
}

inline JsonValue::JsonValue(JsonValue&& other) noexcept : node_(other.node_), kind_(other.kind_), bool_(other.bool_) {
  other.node_ = nullptr;
  other.kind_ = JsonKind::null;
  other.bool_ = false;
}

inline JsonValue::~JsonValue() {
  if (node_ != nullptr && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    detail::release_json_node(node_);
  }
}

inline JsonValue& JsonValue::operator=(const JsonValue& other) noexcept {
  JsonValue copy(other);
  return *this = std::move(copy);
}

inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    detail::JsonNode* old = node_;
    node_ = other.node_;
    kind_ = other.kind_;
    bool_ = other.bool_;
    other.node_ = nullptr;
    other.kind_ = JsonKind::null;
    other.bool_ = false;
    if (old != nullptr && old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      detail::release_json_node(old);
    }
  }
  return *this;
}

inline bool JsonValue::as_bool() const {
  require(JsonKind::boolean);
  return bool_;
}

inline bool JsonValue::is_integral_number() const noexcept {
  return kind_ == JsonKind::number && number_text_is_integral({reinterpret_cast<const char*>(node_ + 1), node_->size});
}

inline std::string_view JsonValue::number_text() const {
  require(JsonKind::number);
  return {reinterpret_cast<const char*>(node_ + 1), node_->size};
}

inline std::string_view JsonValue::as_string() const {
  require(JsonKind::string);
  return {reinterpret_cast<const char*>(node_ + 1), node_->size};
}

inline std::span<const JsonValue> JsonValue::elements() const {
  require(JsonKind::array);
  return {reinterpret_cast<const JsonValue*>(node_ + 1), node_->size};
}

inline std::span<const JsonMember> JsonValue::members() const {
  require(JsonKind::object);
  return {reinterpret_cast<const JsonMember*>(node_ + 1), node_->size};
}

inline std::size_t JsonValue::size() const {
  if (kind_ != JsonKind::array && kind_ != JsonKind::object) detail::json_kind_mismatch(JsonKind::array, kind_);
  return node_->size;
}

inline void JsonValue::prefetch_after(const JsonValue& previous) const noexcept {
  constexpr std::size_t kMaxPrefetchedBytes = 16 * 1024;
  constexpr std::size_t kLine = 64;
  if (node_ == nullptr || previous.node_ == nullptr) return;
  auto end_of = [](const detail::JsonNode* node) {
    std::size_t slot = node->kind == JsonKind::object  ? sizeof(JsonMember)
                       : node->kind == JsonKind::array ? sizeof(JsonValue)
                                                       : 1;
    return reinterpret_cast<std::uintptr_t>(node + 1) + node->size * slot;
  };
  const std::uintptr_t first = end_of(previous.node_);
  const std::uintptr_t last = end_of(node_);
  if (last <= first || last - first > kMaxPrefetchedBytes) return;
  for (std::uintptr_t at = first & ~std::uintptr_t(kLine - 1); at < last; at += kLine) {
    // g++ counts __builtin_prefetch as no effect and drops a loop of nothing else.
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(at)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(at));
#endif
  }
}

inline const JsonValue& JsonValue::operator[](std::size_t index) const {
  std::span<const JsonValue> items = elements();
  if (index >= items.size()) detail::json_index_out_of_range(index, items.size());
  return items[index];
}

}  // namespace lumivore

#include "openapi/load/hydration.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/utf8.h"
#include "url/percent_encoding.h"

namespace lumivore::openapi {

namespace {

// The copy being collected, as a tree of slots whose containers become JsonValues once, at the end:
// a container gathers its members in key order here and is made in one go, where setting them one by
// one into a JsonValue object would move every later member for each definition that lands before
// them (a large document's definitions arrive in no order).
class Collected {
 public:
  using Index = std::uint32_t;
  static constexpr Index kRoot = 0;

  Collected() { slots_.emplace_back(); }

  // A slot below `parent`'s object member `key` or array element `index`, made as `kind_of`'s kind
  // (an array for an array, an object for anything else) when absent.
  Index member(Index parent, std::string_view key, const JsonValue& kind_of) {
    auto found = slots_[parent].members.find(key);
    if (found != slots_[parent].members.end()) return found->second;
    const Index child = add(kind_of.is_array());
    slots_[parent].members.emplace(std::string(key), child);
    return child;
  }
  Index element(Index parent, std::size_t index, const JsonValue& kind_of) {
    std::vector<Index>& elements = slots_[parent].elements;
    // Fillers that nothing passes through stay marks, not slots (an array may be long).
    if (elements.size() <= index) elements.resize(index + 1, kind_of.is_array() ? kArrayFiller : kObjectFiller);
    const Index at = elements[index];
    if (at != kArrayFiller && at != kObjectFiller) return at;
    const Index child = add(at == kArrayFiller);
    slots_[parent].elements[index] = child;
    return child;
  }

  bool is_whole(Index slot) const { return slots_[slot].whole; }
  bool is_array(Index slot) const { return slots_[slot].array; }
  // Makes `slot` an empty container of the other kind.
  void make_container(Index slot, bool array) {
    Slot& s = slots_[slot];
    s.array = array;
    s.members.clear();
    s.elements.clear();
  }
  // Makes `slot` the document's value `value`, whatever was below it.
  void make_whole(Index slot, const JsonValue& value) {
    Slot& s = slots_[slot];
    s.whole = true;
    s.value = value;
    s.members.clear();
    s.elements.clear();
  }

  // The tree as a value. Slots only ever come after the slot they are made below, so building them
  // from the last to the first has every child ready before its parent, without recursion; slots left
  // behind by a container made whole or of the other kind are skipped.
  JsonValue build() {
    std::vector<char> reachable(slots_.size(), 0);
    reachable[kRoot] = 1;
    for (Index i = 0; i < slots_.size(); ++i) {
      if (!reachable[i]) continue;
      for (const auto& [key, child] : slots_[i].members) reachable[child] = 1;
      for (Index child : slots_[i].elements) {
        if (child != kArrayFiller && child != kObjectFiller) reachable[child] = 1;
      }
    }
    for (Index i = Index(slots_.size()); i-- > 0;) {
      Slot& s = slots_[i];
      if (!reachable[i] || s.whole) continue;
      if (s.array) {
        std::vector<JsonValue> elements;
        elements.reserve(s.elements.size());
        for (Index child : s.elements) {
          if (child == kArrayFiller || child == kObjectFiller) {
            elements.push_back(child == kArrayFiller ? JsonValue::array() : JsonValue::object());
          } else {
            elements.push_back(std::move(slots_[child].value));
          }
        }
        s.value = JsonValue::array(std::move(elements));
      } else {
        std::vector<JsonMember> members;
        members.reserve(s.members.size());
        for (const auto& [key, child] : s.members)
          members.push_back(JsonMember{JsonKey(key), std::move(slots_[child].value)});
        s.value = JsonValue::object(std::move(members));
      }
    }
    return std::move(slots_[kRoot].value);
  }

 private:
  struct Slot {
    JsonValue value;  // whole: the document's value; a container: its value once built
    bool whole = false;
    bool array = false;
    std::map<std::string, Index, std::less<>> members;
    std::vector<Index> elements;
  };

  static constexpr Index kArrayFiller = UINT32_MAX;
  static constexpr Index kObjectFiller = UINT32_MAX - 1;

  Index add(bool array) {
    if (slots_.size() >= kObjectFiller) internal_stop("Hydration collected too many values");
    slots_.emplace_back().array = array;
    return Index(slots_.size() - 1);
  }

  std::vector<Slot> slots_;
};

// Copies the document's value at `pointer` (decoded, beginning with "/") into `collected` at the same
// place, creating the containers on the way. Returns the document's value, or nullptr when the
// pointer names nothing.
//
// The containers made on the way for earlier references take the kind of the document's value at
// their place, so they are always of the right kind, except fillers of an array extended past
// several indexes whose elements differ in kind; such a filler holds nothing yet and is replaced by
// a container of the right kind when a later reference passes through it. Below a value copied
// whole the copy already holds what the document does: only the document is walked there.
const JsonValue* copy_target(std::string_view pointer, const JsonValue& root, Collected& collected) {
  const JsonValue* doc = &root;
  Collected::Index copy = Collected::kRoot;
  bool inside_whole = false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = pointer.find('/', start);
    std::optional<std::string> segment = unescape_pointer_segment(
        pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!segment) return nullptr;
    inside_whole = inside_whole || collected.is_whole(copy);
    if (doc->is_object()) {
      const JsonValue* child = doc->find(*segment);
      if (child == nullptr) return nullptr;
      if (!inside_whole) {
        if (collected.is_array(copy)) collected.make_container(copy, false);
        copy = collected.member(copy, *segment, *child);
      }
      doc = child;
    } else if (doc->is_array()) {
      const std::optional<std::size_t> index = parse_pointer_index(*segment);
      if (!index || *index >= doc->size()) return nullptr;
      const JsonValue& child = (*doc)[*index];
      if (!inside_whole) {
        if (!collected.is_array(copy)) collected.make_container(copy, true);
        copy = collected.element(copy, *index, child);
      }
      doc = &child;
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The whole definition, whatever it is: an object replaces what deeper references put there (all
  // of it members of this very object), anything else is copied as the value itself.
  if (!inside_whole) collected.make_whole(copy, *doc);
  return doc;
}

}  // namespace

HydrationResult hydrate(JsonValue schema, const JsonValue& root) {
  // Nodes still to examine: values of `schema` (left untouched until the end) or of `root`.
  std::vector<const JsonValue*> work;
  work.push_back(&schema);
  Collected collected;
  std::unordered_set<std::string> seen;
  std::string decoded;

  auto push_children = [&work](const JsonValue& node) {
    if (node.is_array()) {
      for (const JsonValue& element : node.elements()) {
        if (element.is_array() || element.is_object()) work.push_back(&element);
      }
    } else {
      for (const JsonMember& member : node.members()) {
        if (member.value.is_array() || member.value.is_object()) work.push_back(&member.value);
      }
    }
  };

  while (!work.empty()) {
    const JsonValue* node = work.back();
    work.pop_back();
    if (node->is_object()) {
      const JsonValue* ref = node->find("$ref");
      if (ref != nullptr && ref->is_string()) {
        const std::string_view text = ref->as_string();
        if (!text.starts_with("#/")) {
          return HydrationError{HydrationError::NonLocalReference{std::string(text)}};
        }
        // Only the set of texts already copied decides: skipping a reference that points back into
        // the definition being walked would leave that definition half copied when the walk began
        // inside it.
        if (!seen.contains(std::string(text))) {
          seen.emplace(text);
          std::string_view pointer = text.substr(1);
          if (pointer.find('%') != std::string_view::npos) {
            decoded = url::percent_decode(pointer);
            if (std::optional<std::size_t> bad = find_invalid_utf8(decoded)) {
              return HydrationError{HydrationError::InvalidPercentEncoding{*bad}};
            }
            pointer = decoded;
          }
          const JsonValue* target = copy_target(pointer, root, collected);
          if (target == nullptr) return HydrationError{HydrationError::ReferenceNotFound{std::string(text)}};
          if (target->is_array() || target->is_object()) work.push_back(target);
        }
      }
    }
    if (node->is_array() || node->is_object()) push_children(*node);
  }

  if (seen.empty() || !schema.is_object()) return schema;
  const JsonValue definitions = collected.build();
  for (const JsonMember& member : definitions.members()) schema.set(member.key, member.value);
  return schema;
}

}  // namespace lumivore::openapi

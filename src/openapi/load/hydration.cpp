#include "openapi/load/hydration.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json_pointer.h"
#include "core/utf8.h"
#include "url/percent_encoding.h"

namespace lumivore::openapi {

namespace {

// The empty container that stands in the copy where the document holds `like`: an array for an
// array, an object for anything else.
JsonValue empty_like(const JsonValue& like) { return like.is_array() ? JsonValue::array() : JsonValue::object(); }

// Copies the document's value at `pointer` (decoded, beginning with "/") into `collected` at the same
// place, creating the containers on the way. Returns the document's value, or nullptr when the
// pointer names nothing.
//
// The containers made on the way for earlier references take the kind of the document's value at
// their place, so they are always of the right kind, except fillers of an array extended past
// several indexes whose elements differ in kind; such a filler holds nothing yet and is replaced by
// a container of the right kind when a later reference passes through it.
const JsonValue* copy_target(std::string_view pointer, const JsonValue& root, JsonValue& collected) {
  const JsonValue* doc = &root;
  JsonValue* copy = &collected;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = pointer.find('/', start);
    std::optional<std::string> segment = unescape_pointer_segment(
        pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!segment) return nullptr;
    if (doc->is_object()) {
      const JsonValue* child = doc->find(*segment);
      if (child == nullptr) return nullptr;
      if (!copy->is_object()) *copy = JsonValue::object();
      JsonValue* copy_child = copy->find_mut(*segment);
      if (copy_child == nullptr) {
        copy->set(*segment, empty_like(*child));
        copy_child = copy->find_mut(*segment);
      }
      doc = child;
      copy = copy_child;
    } else if (doc->is_array()) {
      const std::optional<std::size_t> index = parse_pointer_index(*segment);
      if (!index || *index >= doc->size()) return nullptr;
      const JsonValue& child = (*doc)[*index];
      if (!copy->is_array()) *copy = JsonValue::array();
      while (copy->size() <= *index) copy->push_back(empty_like(child));
      doc = &child;
      copy = &copy->element_mut(*index);
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The whole definition, whatever it is: an object replaces what deeper references put there (all
  // of it members of this very object), anything else is copied as the value itself.
  *copy = *doc;
  return doc;
}

}  // namespace

HydrationResult hydrate(JsonValue schema, const JsonValue& root) {
  // Nodes still to examine: values of `schema` (left untouched until the end) or of `root`.
  std::vector<const JsonValue*> work;
  work.push_back(&schema);
  JsonValue collected = JsonValue::object();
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
  for (const JsonMember& member : collected.members()) schema.set(member.key, member.value);
  return schema;
}

}  // namespace lumivore::openapi

#include "kwtally/keyword_tracer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "core/internal_stop.h"
#include "core/json_pointer.h"

namespace lumivore::kwtally {
namespace {

// The decimal text of an array index.
class Digits {
 public:
  explicit Digits(std::size_t n) noexcept
      : size_(std::size_t(std::to_chars(text_.data(), text_.data() + text_.size(), n).ptr - text_.data())) {}
  std::string_view view() const noexcept { return std::string_view(text_.data(), size_); }

 private:
  std::array<char, 24> text_;
  std::size_t size_;
};

// base + "/" + segment, on the stack when it fits: the recording hot path composes keys for valid
// events and must not allocate for them.
class ChildKey {
 public:
  ChildKey(std::string_view base, std::string_view segment) {
    const std::size_t size = base.size() + 1 + segment.size();
    char* out;
    if (size <= inline_.size()) {
      out = inline_.data();
    } else {
      heap_.resize(size);
      out = heap_.data();
    }
    // std::copy, not memcpy: an empty view may hold a null pointer.
    std::copy(base.begin(), base.end(), out);
    out[base.size()] = '/';
    std::copy(segment.begin(), segment.end(), out + base.size() + 1);
    view_ = std::string_view(out, size);
  }
  // The digits live until the delegated constructor has copied them.
  ChildKey(std::string_view base, std::size_t index) : ChildKey(base, Digits(index).view()) {}
  ChildKey(const ChildKey&) = delete;
  ChildKey& operator=(const ChildKey&) = delete;

  std::string_view view() const noexcept { return view_; }

 private:
  std::array<char, kInlineKeyBytes> inline_;
  std::string heap_;
  std::string_view view_;
};

[[noreturn]] void entry_missing(std::string_view key) {
  internal_stop(fmt::format("Coverage entry missing for: {}", key));
}

EntryIndex member_entry(const KeywordMap& map, std::string_view keyword_location, std::size_t index) {
  ChildKey key(keyword_location, index);
  std::optional<EntryIndex> entry = map.index_of(key.view());
  if (!entry) entry_missing(key.view());
  return *entry;
}

EvaluationOutcome to_outcome(jsonschema::EvaluationOutcome outcome) noexcept {
  switch (outcome) {
    case jsonschema::EvaluationOutcome::valid:
      return EvaluationOutcome::valid;
    case jsonschema::EvaluationOutcome::invalid:
      return EvaluationOutcome::invalid;
    case jsonschema::EvaluationOutcome::not_applicable:
      return EvaluationOutcome::not_applicable;
  }
  return EvaluationOutcome::not_applicable;
}

// The keywords that compile to no check when they cannot fail; a valid evaluation of their object
// credits them. Sorted by bytes, for the search below.
constexpr std::array<std::string_view, 10> kVacuousKeywords = {
    "additionalItems",       "additionalProperties", "allOf",      "exclusiveMaximum",
    "exclusiveMinimum",      "patternProperties",    "properties", "unevaluatedItems",
    "unevaluatedProperties", "uniqueItems",
};

bool is_vacuous_keyword(std::string_view key) noexcept {
  // Most members of a schema object are other keywords; their first byte or length rules them out.
  if (key.size() < 5 || key.size() > 21) return false;
  switch (key[0]) {
    case 'a':
    case 'e':
    case 'p':
    case 'u':
      return std::binary_search(kVacuousKeywords.begin(), kVacuousKeywords.end(), key);
    default:
      return false;
  }
}

constexpr KeywordKind kValidOnlyKeyword = KeywordKind::keyword(ExpectedOutcomes::valid_only);

// Whether the location has a "/$dynamicRef/" or "/$recursiveRef/" segment. Looks only at the "$"
// characters, of which most keys have none or few.
bool is_dynamic_location(std::string_view location) noexcept {
  for (std::size_t at = location.find('$'); at != std::string_view::npos; at = location.find('$', at + 1)) {
    if (at == 0 || location[at - 1] != '/') continue;
    std::string_view rest = location.substr(at + 1);
    if (rest.starts_with("dynamicRef/") || rest.starts_with("recursiveRef/")) return true;
  }
  return false;
}

// `members` is the "enum" array found at `keyword_location`.
void count_enum_member(KeywordMap& map, const JsonValue& members, std::string_view keyword_location,
                       const JsonValue* value) {
  if (value == nullptr) internal_stop("Matched value not found");
  std::span<const JsonValue> elements = members.elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (json_equal(elements[i], *value)) {
      map.count(member_entry(map, keyword_location, i), EvaluationOutcome::valid);
      return;
    }
  }
  internal_stop("Matched value does not exist in `enum`");
}

// `members` is the "type" array found at `keyword_location`.
void count_type_members(KeywordMap& map, const JsonValue& members, std::string_view keyword_location,
                        const JsonValue* value) {
  if (value == nullptr) return;
  std::array<std::string_view, 2> names{};
  std::size_t count = 1;
  switch (value->kind()) {
    case JsonKind::null:
      names[0] = "null";
      break;
    case JsonKind::boolean:
      names[0] = "boolean";
      break;
    case JsonKind::string:
      names[0] = "string";
      break;
    case JsonKind::array:
      names[0] = "array";
      break;
    case JsonKind::object:
      names[0] = "object";
      break;
    case JsonKind::number:
      if (value->is_integral_number()) {
        names = {"integer", "number"};
        count = 2;
      } else {
        names[0] = "number";
      }
      break;
  }
  std::span<const JsonValue> elements = members.elements();
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].is_string() || elements[i].as_string() != names[n]) continue;
      const EntryIndex entry = member_entry(map, keyword_location, i);
      map.count(entry, EvaluationOutcome::valid);
      map.count(entry, EvaluationOutcome::invalid);
    }
  }
}

}  // namespace

void count_enum_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value) {
  const JsonValue* members = resolve_pointer(schema, keyword_location);
  if (members != nullptr && members->is_array()) count_enum_member(map, *members, keyword_location, value);
}

void count_type_member_hit(KeywordMap& map, const JsonValue& schema, std::string_view keyword_location,
                           const JsonValue* value) {
  const JsonValue* members = resolve_pointer(schema, keyword_location);
  if (members != nullptr && members->is_array()) count_type_members(map, *members, keyword_location, value);
}

void KeywordTracer::record_keyword_evaluation(const jsonschema::KeywordEvent& event) {
  const std::string_view location = event.keyword_location;
  if (is_dynamic_location(location)) return;
  const std::optional<EntryIndex> found = map_.index_of(location);
  if (!found) entry_missing(location);
  const EntryIndex index = *found;
  const bool was_complete = map_.entry(index).is_complete();
  const EvaluationOutcome outcome = to_outcome(event.outcome);
  map_.count(index, outcome);
  if (outcome == EvaluationOutcome::valid) count_valid_extras(event, index);
  if (!was_complete && map_.entry(index).is_complete()) map_.set_entry_completed_at(index, timestamp_);
  map_.update_all_complete();
}

void KeywordTracer::count_valid_extras(const jsonschema::KeywordEvent& event, EntryIndex index) {
  const std::string_view location = event.keyword_location;
  const KeywordKindTag tag = map_.entry(index).kind.tag;
  if (tag == KeywordKindTag::keyword) {
    // Members are counted for keyword entries only: a location ending in "enum" or "type" may also
    // be a property's schema ("/properties/enum") or a dependency list ("/dependencies/type").
    const std::size_t slash = location.rfind('/');
    if (slash == std::string_view::npos) return;
    const std::string_view last = location.substr(slash + 1);
    if (last != "enum" && last != "type") return;
    // The builder gives every element of an "enum" or "type" array a member entry: without one at
    // position 0 there is no array (or an empty one) and nothing to count, which this lookup tells
    // more cheaply than a walk of the schema.
    if (!map_.index_of(ChildKey(location, std::size_t{0}).view())) return;
    const JsonValue* members = resolve_pointer(schema_, location);
    if (members == nullptr || !members->is_array()) return;
    const JsonValue* value = event.value;
    if (value == nullptr && event.instance_location != nullptr) {
      value = jsonschema::find_instance_value(instance_, *event.instance_location);
    }
    if (last == "enum") {
      count_enum_member(map_, *members, location, value);
    } else {
      count_type_members(map_, *members, location, value);
    }
    return;
  }

  // The ten-keyword rule. Only an incomplete keyword entry can be credited, so a map without one
  // needs no look below. The credited entries sit below a subschema, whose key is a schema-node
  // entry (the builder walks a subschema before it adds anything else at its key); and the builder
  // keys keyword entries by the members of the object at their parent location, so that object's
  // member names are the only candidates: looking those up gives the same result as trying all ten
  // names, with fewer lookups.
  if (tag != KeywordKindTag::schema_node || map_.incomplete_keyword_count() == 0) return;
  const JsonValue* object = resolve_pointer(schema_, location);
  if (object == nullptr || !object->is_object()) return;
  for (const JsonMember& member : object->members()) {
    if (!is_vacuous_keyword(member.key)) continue;
    ChildKey key(location, member.key);
    const std::optional<EntryIndex> credited = map_.index_of(key.view());
    if (!credited) continue;
    const KeywordEntry& entry = map_.entry(*credited);
    if (entry.kind != kValidOnlyKeyword || entry.valid != 0) continue;
    map_.count(*credited, EvaluationOutcome::valid);
    map_.set_entry_completed_at(*credited, timestamp_);
  }
}

}  // namespace lumivore::kwtally

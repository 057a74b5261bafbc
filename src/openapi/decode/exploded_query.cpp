/*
 * Rebuilds one JSON value from several query keys, coercing each leaf text under the schema found
 * at its place. nest and insert recurse into each other: nest reads the schema's "type", cuts the
 * first segment off every pair's rest, and groups the pairs by that segment (for_each_group).
 * insert then turns each group into either a leaf or a deeper nest. The depth grows by one per
 * level, so recursion stops at kMaxDottedKeyDepth. decode_value_list and collect_exploded_object
 * are flat and call coerce_value directly.
 */
#include "openapi/decode/exploded_query.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kwtally/schema_ref.h"
#include "openapi/decode/scalar_coercion.h"
#include "openapi/model/schema_inspection.h"

namespace lumivore::openapi {

namespace {

// A leaf text under `schema`, read after its local references.
JsonValue coerce_leaf(std::string_view text, const JsonValue& schema, const JsonValue& root) {
  // References are followed first, so the hints come from the schema a "$ref" names rather than
  // from the wrapper holding it.
  const JsonValue& resolved = kwtally::follow_local_refs(schema, root);
  return coerce_value(text, hints_for_schema(resolved, root), resolved, root);
}

// "object", "array", or empty for any other "type" (a list, a "$ref" without "type", none).
std::string_view single_type_name(const JsonValue& schema) {
  const JsonValue* type = schema.find("type");
  return type != nullptr && type->is_string() ? type->as_string() : std::string_view();
}

// An optional "+" and one or more ASCII digits whose value fits 32 bits.
std::optional<std::uint32_t> read_index(std::string_view segment) noexcept {
  // A single leading "+" is accepted, so "+7" and "7" name the same index and fall into one group.
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value never exceeds UINT32_MAX*10+9; "4294967296"
    // is rejected at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Declared ahead because insert and nest call each other.
JsonValue nest(std::span<const DottedPair> pairs, const JsonValue& schema, const JsonValue& root, std::size_t depth);

// The value of one member or item whose pairs share their first segment (the rests are what
// follows it): a nested value when some rest is not empty (pairs with an empty rest then dropped),
// else the first pair's value coerced under `schema`. REQUIRES: pairs is not empty.
JsonValue insert(std::span<const DottedPair> pairs, const JsonValue& schema, const JsonValue& root, std::size_t depth) {
  const bool nested = std::any_of(pairs.begin(), pairs.end(), [](const DottedPair& p) { return !p.rest.empty(); });
  // When several pairs share the key with empty rests (items "0" and "+0"), only the first in the
  // given order is used.
  if (!nested) return coerce_leaf(pairs.front().value, schema, root);
  std::vector<DottedPair> deeper;
  deeper.reserve(pairs.size());
  for (const DottedPair& p : pairs) {
    // A pair ending at this segment is lost when a sibling goes deeper: "f=1" beside "f.min=2"
    // keeps only min.
    if (!p.rest.empty()) deeper.push_back(p);
  }
  return nest(deeper, schema, root, depth);
}

// One pair placed under its first segment (or index), with the remainder as its new rest.
template <typename Key>
struct Placed {
  Key key;
  DottedPair pair;
};

// Calls `visit(key, pairs)` for each run of equal keys of `placed` (sorted stably by key first, so
// each run keeps the order given).
template <typename Key, typename Visit>
void for_each_group(std::vector<Placed<Key>>& placed, Visit&& visit) {
  // A stable sort keeps equal keys in query order, which is what makes "first pair wins" in insert
  // hold.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed<Key>& a, const Placed<Key>& b) { return a.key < b.key; });
  std::vector<DottedPair> group;
  for (std::size_t i = 0; i < placed.size();) {
    group.clear();
    std::size_t j = i;
    // group is reused for every run, so the span passed to visit is valid only during that call.
    for (; j < placed.size() && placed[j].key == placed[i].key; ++j) group.push_back(placed[j].pair);
    visit(placed[i].key, std::span<const DottedPair>(group));
    i = j;
  }
}

JsonValue nest(std::span<const DottedPair> pairs, const JsonValue& given, const JsonValue& root, std::size_t depth) {
  JsonValue storage;
  const JsonValue& schema = decoding_schema(given, root, storage);
  // At the depth limit the type is treated as unknown, so the remaining pairs are read as one
  // leaf.
  const std::string_view type = depth < kMaxDottedKeyDepth ? single_type_name(schema) : std::string_view();
  if (type == "object") {
    const JsonValue* properties = schema.find("properties");
    // A "properties" that is not an object is ignored, and every member then gets the empty
    // schema.
    if (properties != nullptr && !properties->is_object()) properties = nullptr;
    std::vector<Placed<std::string_view>> placed;
    placed.reserve(pairs.size());
    for (const DottedPair& p : pairs) {
      auto [segment, remainder] = split_dotted_key(p.rest);
      // The segment views the caller's query text; it is copied into a std::string only when the
      // member is built.
      placed.push_back({segment, {remainder, p.value}});
    }
    std::vector<JsonMember> members;
    for_each_group(placed, [&](std::string_view segment, std::span<const DottedPair> group) {
      const JsonValue* property = properties != nullptr ? properties->find(segment) : nullptr;
      members.push_back(
          {std::string(segment), insert(group, property != nullptr ? *property : empty_schema(), root, depth + 1)});
    });
    return JsonValue::object(std::move(members));
  }
  if (type == "array") {
    const JsonValue* items = schema.find("items");
    const JsonValue& items_schema = items != nullptr && items->is_object() ? *items : empty_schema();
    std::vector<Placed<std::uint32_t>> placed;
    placed.reserve(pairs.size());
    for (const DottedPair& p : pairs) {
      auto [segment, remainder] = split_dotted_key(p.rest);
      // Segments that are not indices are dropped. Elements follow index order with gaps closed,
      // so indices 0 and 5 give a two-item Array.
      if (std::optional<std::uint32_t> index = read_index(segment)) placed.push_back({*index, {remainder, p.value}});
    }
    std::vector<JsonValue> elements;
    for_each_group(placed, [&](std::uint32_t, std::span<const DottedPair> group) {
      elements.push_back(insert(group, items_schema, root, depth + 1));
    });
    return JsonValue::array(std::move(elements));
  }
  // No pairs under a leaf schema gives Null; under an object or array schema the result is an
  // empty container.
  if (pairs.empty()) return JsonValue::null();
  return coerce_leaf(pairs.front().value, schema, root);
}

}  // namespace

JsonValue decode_value_list(std::span<const std::string_view> values, const JsonValue& schema, const JsonValue& root) {
  JsonValue storage;
  const JsonValue& resolved = decoding_schema(schema, root, storage);
  const JsonValue* items = resolved.is_object() ? resolved.find("items") : nullptr;
  // The items schema's own "$ref"s are followed here; a missing "items" gives the empty schema and
  // its hints.
  const JsonValue& items_schema = items != nullptr ? kwtally::follow_local_refs(*items, root) : empty_schema();
  const DecodingHints hints = hints_for_schema(items_schema, root);
  std::vector<JsonValue> elements;
  elements.reserve(values.size());
  for (std::string_view value : values) elements.push_back(coerce_value(value, hints, items_schema, root));
  return JsonValue::array(std::move(elements));
}

JsonValue collect_exploded_object(const QueryParameters& query, const JsonValue& properties, const JsonValue& root) {
  std::vector<JsonMember> members;
  for (const JsonMember& property : properties.members()) {
    // Only the exact property name is looked up, and only its first value is used.
    std::optional<std::string_view> value = query.first(property.key);
    if (value) members.push_back({property.key, coerce_leaf(*value, property.value, root)});
  }
  return JsonValue::object(std::move(members));
}

std::vector<DottedPair> find_prefixed_query_keys(const QueryParameters& query, std::string_view name) {
  std::vector<DottedPair> pairs;
  for (const QueryName& key : query.names()) {
    // Names no longer than name + "." are skipped, as are names without values; "filter." leaves
    // no rest.
    if (key.values.empty() || key.name.size() <= name.size() + 1) continue;
    // The prefix must be followed by ".", so "filters.x" does not match the parameter "filter".
    if (key.name.substr(0, name.size()) != name || key.name[name.size()] != '.') continue;
    pairs.push_back({key.name.substr(name.size() + 1), key.values.front()});
  }
  return pairs;
}

JsonValue nest_dotted_keys(std::span<const DottedPair> pairs, const JsonValue& schema, const JsonValue& root) {
  return nest(pairs, schema, root, 0);
}

std::pair<std::string_view, std::string_view> split_dotted_key(std::string_view rest) noexcept {
  const std::size_t dot = rest.find('.');
  // Without a dot, the whole rest is the segment and the remainder is empty, which makes it a leaf
  // in insert.
  if (dot == std::string_view::npos) return {rest, std::string_view()};
  return {rest.substr(0, dot), rest.substr(dot + 1)};
}

}  // namespace lumivore::openapi

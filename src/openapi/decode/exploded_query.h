// Exploded and dotted query values: one JSON value rebuilt from several query keys.
//
// An exploded array repeats its name (id=1&id=2), as does Swagger 2.0's collectionFormat multi; an
// exploded object uses its property names as keys (role=admin&size=5); a nested object may be
// written with dotted keys (filter.size.min=3). These functions rebuild the value from the decoded
// query (QueryParameters), coercing every leaf text with coerce_value and the on-the-spot hints of
// the schema at its place (hints_for_schema: explode true, style form), so a leaf whose schema admits
// an array or object stays a String of its text. Which of them applies to a parameter is the
// parameter check's decision.
//
// `root` is the model's schema that `schema` lies in (the parameter's own schema when the two are
// one): every schema met, the given one, its items, its properties, a leaf's, is read after following
// its local "$ref"s against it (kwtally::follow_local_refs), so a reference reads as what it names.
//
// nest_dotted_keys follows the schema's "type" ("object": members by "properties"; "array": items
// by numeric first segments; anything else: a leaf). It descends one schema level per key segment
// and stops after kMaxDottedKeyDepth levels, where the rest is read as a leaf.
//
// Never fails; pure over the caller's query values.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "openapi/decode/query_parameters.h"

namespace lumivore::openapi {

// Schema levels that dotted keys may descend before the rest of a key is read as a leaf.
inline constexpr std::size_t kMaxDottedKeyDepth = 256;

// A query key of the parameter, after the parameter's name and ".", with the key's first value.
struct DottedPair {
  std::string_view rest;
  std::string_view value;
};

// The Array of `values` coerced in order under the items schema (the schema's "items" when it is an
// object holding one, else {}) with its on-the-spot hints; integers are read also where the items
// admit strings, unlike the items of a split text.
JsonValue decode_value_list(std::span<const std::string_view> values, const JsonValue& schema, const JsonValue& root);

// An Object with a member for each property of `properties` (an Object) that the query names
// exactly, its first value coerced under the property schema; empty when the query names none.
JsonValue collect_exploded_object(const QueryParameters& query, const JsonValue& properties, const JsonValue& root);

// The dotted pairs of the parameter `name`: every key longer than name + ".", beginning with them,
// holding a value. Empty when there is none (then the parameter has no value).
std::vector<DottedPair> find_prefixed_query_keys(const QueryParameters& query, std::string_view name);

// The value built from dotted pairs by `schema` (see above); Null for no pairs under a leaf schema.
JsonValue nest_dotted_keys(std::span<const DottedPair> pairs, const JsonValue& schema, const JsonValue& root);

// The first segment of `rest` (before its first ".") and the remainder after that "." (empty
// without one): "a.b.c" gives "a" and "b.c".
std::pair<std::string_view, std::string_view> split_dotted_key(std::string_view rest) noexcept;

}  // namespace lumivore::openapi

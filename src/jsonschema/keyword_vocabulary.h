// The schema keywords this system knows, one row each: its name, its SchemaKeyword, the drafts whose
// validator evaluates it, and the family by which a keyword map counts it.
//
// The validator registers its keyword factories by these rows (keywords/keyword_table.cpp), and the
// keyword maps name schema members and decide which keywords a draft counts by them, so a keyword's
// name and drafts are written once. A family says what a keyword's locations can show; keywords of
// one family share one rule, and kwtally/keyword_map_builder.cpp holds one function per family.
// Counting a new keyword is a row here (and its enumerator), plus a function when its family is new.
//
// Classification runs for every member of every schema object a load walks: it looks only at the
// few rows whose name has the member's length, found by an index laid out at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "jsonschema/draft.h"

namespace lumivore::jsonschema {

enum class SchemaKeyword : std::uint8_t {
  other,
  ref,
  type,
  enum_,
  required,
  additional_properties,
  unevaluated_properties,
  additional_items,
  unevaluated_items,
  properties,
  pattern_properties,
  all_of,
  any_of,
  one_of,
  items,
  prefix_items,
  dependencies,
  dependent_required,
  dependent_schemas,
  not_,
  if_,
  then_,
  else_,
  contains,
  property_names,
  pattern,
  format,
  min_length,
  min_items,
  min_properties,
  unique_items,
  exclusive_maximum,
  exclusive_minimum,
  nullable,
  x_nullable,
  example,
  default_,
  max_length,
  max_items,
  max_properties,
  maximum,
  minimum,
  multiple_of,
  const_,
  min_contains,
  max_contains,
  content_encoding,
  content_media_type,
  dynamic_ref,
  recursive_ref,
};

// How a keyword map counts a keyword: which entries its value adds and what they can show.
enum class KeywordFamily : std::uint8_t {
  reference,               // its target's entries, then its own
  type_list,               // a type, or a list of them (one member entry each)
  enum_values,             // its values, one member entry each
  required_names,          // its names, one member entry each
  fallback_subschema,      // one subschema for what the other keywords leave over
  subschema_map,           // one subschema per name or pattern
  all_of,                  // every subschema of its list must pass
  any_of,                  // some subschema of its list must pass
  one_of,                  // exactly one subschema of its list must pass
  items,                   // one subschema for every item, or a list of them
  subschema_list,          // a list of subschemas, one per position
  dependency_map,          // per property: names (member entries) or a subschema
  negation,                // one subschema that must fail
  subschema,               // one subschema, counted by its own entries alone
  pattern,                 // a regular expression
  format,                  // a format name
  lower_count,             // a smallest count
  accepts_all_when_false,  // a flag that constrains nothing when false
  accepts_all_when_true,   // a flag that constrains nothing when true
  example,                 // an example value, not a constraint
  constraint,              // any other value constraint
};

struct KeywordRow {
  std::string_view name;
  SchemaKeyword keyword;
  Draft first;  // the drafts whose validator evaluates the keyword: `first` to `last`
  Draft last;
  KeywordFamily family;
  bool openapi;  // OpenAPI's vocabulary: the validator knows it only when compiling for OpenAPI
};

namespace keyword_rows {
using F = KeywordFamily;
using K = SchemaKeyword;
using enum Draft;

// In SchemaKeyword's order, `other` left out.
inline constexpr KeywordRow kRows[] = {
    {"$ref", K::ref, draft4, draft2020_12, F::reference, false},
    {"type", K::type, draft4, draft2020_12, F::type_list, false},
    {"enum", K::enum_, draft4, draft2020_12, F::enum_values, false},
    {"required", K::required, draft4, draft2020_12, F::required_names, false},
    {"additionalProperties", K::additional_properties, draft4, draft2020_12, F::fallback_subschema, false},
    {"unevaluatedProperties", K::unevaluated_properties, draft2019_09, draft2020_12, F::fallback_subschema, false},
    {"additionalItems", K::additional_items, draft4, draft2019_09, F::fallback_subschema, false},
    {"unevaluatedItems", K::unevaluated_items, draft2019_09, draft2020_12, F::fallback_subschema, false},
    {"properties", K::properties, draft4, draft2020_12, F::subschema_map, false},
    {"patternProperties", K::pattern_properties, draft4, draft2020_12, F::subschema_map, false},
    {"allOf", K::all_of, draft4, draft2020_12, F::all_of, false},
    {"anyOf", K::any_of, draft4, draft2020_12, F::any_of, false},
    {"oneOf", K::one_of, draft4, draft2020_12, F::one_of, false},
    {"items", K::items, draft4, draft2020_12, F::items, false},
    {"prefixItems", K::prefix_items, draft2020_12, draft2020_12, F::subschema_list, false},
    {"dependencies", K::dependencies, draft4, draft7, F::dependency_map, false},
    {"dependentRequired", K::dependent_required, draft2019_09, draft2020_12, F::dependency_map, false},
    {"dependentSchemas", K::dependent_schemas, draft2019_09, draft2020_12, F::dependency_map, false},
    {"not", K::not_, draft4, draft2020_12, F::negation, false},
    {"if", K::if_, draft7, draft2020_12, F::subschema, false},
    {"then", K::then_, draft7, draft2020_12, F::subschema, false},
    {"else", K::else_, draft7, draft2020_12, F::subschema, false},
    {"contains", K::contains, draft6, draft2020_12, F::subschema, false},
    {"propertyNames", K::property_names, draft6, draft2020_12, F::subschema, false},
    {"pattern", K::pattern, draft4, draft2020_12, F::pattern, false},
    {"format", K::format, draft4, draft2020_12, F::format, true},
    {"minLength", K::min_length, draft4, draft2020_12, F::lower_count, false},
    {"minItems", K::min_items, draft4, draft2020_12, F::lower_count, false},
    {"minProperties", K::min_properties, draft4, draft2020_12, F::lower_count, false},
    {"uniqueItems", K::unique_items, draft4, draft2020_12, F::accepts_all_when_false, false},
    {"exclusiveMaximum", K::exclusive_maximum, draft4, draft2020_12, F::accepts_all_when_false, false},
    {"exclusiveMinimum", K::exclusive_minimum, draft4, draft2020_12, F::accepts_all_when_false, false},
    {"nullable", K::nullable, draft4, draft2020_12, F::accepts_all_when_true, true},
    {"x-nullable", K::x_nullable, draft4, draft2020_12, F::accepts_all_when_true, true},
    {"example", K::example, draft4, draft2020_12, F::example, true},
    {"default", K::default_, draft4, draft2020_12, F::example, true},
    {"maxLength", K::max_length, draft4, draft2020_12, F::constraint, false},
    {"maxItems", K::max_items, draft4, draft2020_12, F::constraint, false},
    {"maxProperties", K::max_properties, draft4, draft2020_12, F::constraint, false},
    {"maximum", K::maximum, draft4, draft2020_12, F::constraint, false},
    {"minimum", K::minimum, draft4, draft2020_12, F::constraint, false},
    {"multipleOf", K::multiple_of, draft4, draft2020_12, F::constraint, false},
    {"const", K::const_, draft6, draft2020_12, F::constraint, false},
    {"minContains", K::min_contains, draft2019_09, draft2020_12, F::constraint, false},
    {"maxContains", K::max_contains, draft2019_09, draft2020_12, F::constraint, false},
    {"contentEncoding", K::content_encoding, draft7, draft2020_12, F::constraint, false},
    {"contentMediaType", K::content_media_type, draft7, draft2020_12, F::constraint, false},
    {"$dynamicRef", K::dynamic_ref, draft2020_12, draft2020_12, F::constraint, false},
    {"$recursiveRef", K::recursive_ref, draft2019_09, draft2019_09, F::constraint, false},
};

constexpr std::size_t kLongestName = 21;

// The rows' positions grouped by name length: those of length n at order[start[n]] to
// order[start[n + 1]].
struct ByLength {
  std::array<std::uint8_t, kLongestName + 2> start{};
  std::array<std::uint8_t, std::size(kRows)> order{};
};

constexpr ByLength index_by_length() {
  ByLength index;
  std::size_t next = 0;
  for (std::size_t n = 0; n <= kLongestName; ++n) {
    index.start[n] = std::uint8_t(next);
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
      if (kRows[i].name.size() == n) index.order[next++] = std::uint8_t(i);
    }
  }
  index.start[kLongestName + 1] = std::uint8_t(next);
  return index;
}

inline constexpr ByLength kByLength = index_by_length();

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].keyword != SchemaKeyword(i + 1) || kRows[i].name.size() > kLongestName) return false;
  }
  return std::size(kRows) == std::size_t(SchemaKeyword::recursive_ref) &&
         kByLength.start[kLongestName + 1] == std::size(kRows);
}
static_assert(rows_in_order(), "one row per keyword, in SchemaKeyword's order, none longer than kLongestName");

}  // namespace keyword_rows

// Every row, in SchemaKeyword's order.
inline constexpr std::span<const KeywordRow> kKeywordRows = keyword_rows::kRows;

// The row of `keyword`. REQUIRES: keyword != SchemaKeyword::other.
constexpr const KeywordRow& keyword_row(SchemaKeyword keyword) noexcept {
  return keyword_rows::kRows[std::size_t(keyword) - 1];
}

namespace keyword_rows {
// The keyword among the rows of length N: N is a constant here, so each comparison compiles to a few
// word compares instead of a call, and the loop over the bucket's few rows unrolls.
template <std::size_t N>
constexpr SchemaKeyword classify_length(const char* name) noexcept {
  for (std::size_t i = kByLength.start[N]; i < kByLength.start[N + 1]; ++i) {
    const KeywordRow& row = kRows[kByLength.order[i]];
    if (std::char_traits<char>::compare(row.name.data(), name, N) == 0) return row.keyword;
  }
  return SchemaKeyword::other;
}

template <std::size_t... N>
constexpr SchemaKeyword classify_by_length(std::string_view name, std::index_sequence<N...>) noexcept {
  SchemaKeyword found = SchemaKeyword::other;
  static_cast<void>(((name.size() == N && (found = classify_length<N>(name.data()), true)) || ...));
  return found;
}
}  // namespace keyword_rows

// The keyword named `name`; `other` for any other member name.
constexpr SchemaKeyword classify_schema_keyword(std::string_view name) noexcept {
  return keyword_rows::classify_by_length(name, std::make_index_sequence<keyword_rows::kLongestName + 1>());
}

namespace keyword_rows {
constexpr bool every_name_classifies() {
  for (const KeywordRow& row : kRows) {
    if (classify_schema_keyword(row.name) != row.keyword) return false;
  }
  return classify_schema_keyword("") == SchemaKeyword::other &&
         classify_schema_keyword("$defs") == SchemaKeyword::other;
}
static_assert(every_name_classifies(), "each row's name classifies as its keyword");
}  // namespace keyword_rows

// Whether the validator of `draft` evaluates `keyword`. Keywords outside the drafts' vocabularies
// (and OpenAPI's "example", "default", "nullable", "x-nullable", "format") answer true.
constexpr bool draft_evaluates(Draft draft, SchemaKeyword keyword) noexcept {
  if (keyword == SchemaKeyword::other) return true;
  const KeywordRow& row = keyword_row(keyword);
  return draft >= row.first && draft <= row.last;
}

}  // namespace lumivore::jsonschema

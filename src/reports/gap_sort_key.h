// The order of the coverage-gap list.
//
// coverage_gaps (coverage_gaps.h) builds one entry per coverage gap (an operation never seen, a
// response never returned, a parameter never sent, a keyword never exercised, ...) and sorts the list
// with a stable sort by gap_sort_key. The key is (path, method name, kind code, parameter name, schema path),
// compared field by field, texts byte-wise; which of the last two fields take part depends on the
// kind. What an entry carries besides these fields (its location, its status text) is not part of
// the key, so gaps equal on the key keep the order in which they were built.
#pragma once

#include "http/method.h"

#include <compare>
#include <cstdint>
#include <string_view>

namespace lumivore::reports {

// The kind of a coverage gap.
enum class GapKind : std::uint8_t {
  operation_unseen = 0,
  response_uncovered = 1,
  parameter_uncovered = 2,
  keyword_miss = 3,
  keyword_needs_valid = 4,
  keyword_needs_invalid = 5,
  example_unseen = 6,
};

// The sort key of one gap. Borrows its texts from the gap it was made from.
struct GapSortKey {
  std::string_view path;
  http::Method method;
  GapKind kind;
  std::string_view parameter;
  std::string_view schema_path;

  friend std::strong_ordering operator<=>(const GapSortKey& a, const GapSortKey& b);
  friend bool operator==(const GapSortKey& a, const GapSortKey& b) { return (a <=> b) == 0; }
};

// The key of a gap of `kind` on the operation (`method`, `path`: its template key). The parameter
// name takes part for parameter_uncovered, example_unseen and the three keyword kinds; the schema
// path (a keyword's JSON pointer) only for the keyword kinds. Fields that do not take part are
// compared as empty texts.
GapSortKey gap_sort_key(GapKind kind, http::Method method, std::string_view path, std::string_view parameter,
                        std::string_view schema_path) noexcept;

}  // namespace lumivore::reports

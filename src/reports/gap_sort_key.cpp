/*
 * Defines the order of the gap list. gap_sort_key blanks the fields a kind does not use, and
 * operator<=> compares the rest field by field, giving coverage_gaps a total order to use with
 * stable_sort.
 */
#include "reports/gap_sort_key.h"

namespace lumivore::reports {

namespace {

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) noexcept {
  // char_traits<char>::compare compares as unsigned char, which is byte order of UTF-8 text.
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

std::strong_ordering operator<=>(const GapSortKey& a, const GapSortKey& b) {
  if (auto c = compare_bytes(a.path, b.path); c != 0) return c;
  if (auto c = http::compare_method_names(a.method, b.method); c != 0) return c;
  // Kinds compare by their numeric code, so an operation_unseen gap sorts before the response gaps
  // of the same operation.
  if (auto c = static_cast<std::uint8_t>(a.kind) <=> static_cast<std::uint8_t>(b.kind); c != 0) return c;
  if (auto c = compare_bytes(a.parameter, b.parameter); c != 0) return c;
  return compare_bytes(a.schema_path, b.schema_path);
}

GapSortKey gap_sort_key(GapKind kind, http::Method method, std::string_view path, std::string_view parameter,
                        std::string_view schema_path) noexcept {
  // Parameter and schema path start empty and are filled only for the kinds that use them; the
  // rest compare as empty texts.
  GapSortKey key{path, method, kind, {}, {}};
  switch (kind) {
    case GapKind::operation_unseen:
    case GapKind::response_uncovered:
      break;
    case GapKind::parameter_uncovered:
    case GapKind::example_unseen:
      key.parameter = parameter;
      break;
    case GapKind::keyword_miss:
    case GapKind::keyword_needs_valid:
    case GapKind::keyword_needs_invalid:
      key.parameter = parameter;
      key.schema_path = schema_path;
      break;
  }
  return key;
}

}  // namespace lumivore::reports

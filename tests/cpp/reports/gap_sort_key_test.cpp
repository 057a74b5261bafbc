#include "reports/gap_sort_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;

struct Gap {
  GapKind kind;
  Method method;
  std::string path;
  std::string parameter;
  std::string schema_path;
  std::string label;  // not part of the key: shows the stable order
};

std::vector<std::string> sorted_labels(std::vector<Gap> gaps) {
  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
    return gap_sort_key(a.kind, a.method, a.path, a.parameter, a.schema_path) <
           gap_sort_key(b.kind, b.method, b.path, b.parameter, b.schema_path);
  });
  std::vector<std::string> labels;
  for (const Gap& g : gaps) labels.push_back(g.label);
  return labels;
}

TEST(GapSortKey, MethodsCompareByName) {
  // DELETE's code (8) is larger than GET's (1), its name sorts first.
  EXPECT_EQ(sorted_labels({{GapKind::operation_unseen, Method::GET, "/a", "", "", "get"},
                           {GapKind::operation_unseen, Method::DELETE, "/a", "", "", "delete"}}),
            (std::vector<std::string>{"delete", "get"}));
}

TEST(GapSortKey, FieldOrderAndIgnoredFields) {
  using K = GapKind;
  std::vector<Gap> gaps = {
      // path decides first, byte-wise: "/B" < "/a" < "/\xC3\xA9" (UTF-8 bytes above ASCII).
      {K::operation_unseen, Method::GET, "/\xC3\xA9", "", "", "e-acute"},
      {K::operation_unseen, Method::TRACE, "/B", "", "", "B"},
      // kind code after method name.
      {K::example_unseen, Method::GET, "/a", "p", "", "a-get-example"},
      {K::response_uncovered, Method::GET, "/a", "", "", "a-get-response"},
      // parameter and schema path do not take part for operation_unseen / response_uncovered: the
      // two below keep their build order although their texts would reverse it.
      {K::operation_unseen, Method::GET, "/a", "z", "/z", "a-get-unseen-1"},
      {K::operation_unseen, Method::GET, "/a", "a", "/a", "a-get-unseen-2"},
      // the schema path does not take part for parameter_uncovered.
      {K::parameter_uncovered, Method::GET, "/a", "q", "/z", "a-get-param-q-1"},
      {K::parameter_uncovered, Method::GET, "/a", "q", "/a", "a-get-param-q-2"},
      {K::parameter_uncovered, Method::GET, "/a", "b", "", "a-get-param-b"},
      // keyword kinds compare parameter, then schema path.
      {K::keyword_miss, Method::GET, "/a", "q", "/type", "a-get-kw-q-type"},
      {K::keyword_miss, Method::GET, "/a", "q", "", "a-get-kw-q-root"},
      {K::keyword_miss, Method::GET, "/a", "b", "/type", "a-get-kw-b-type"},
      {K::keyword_needs_invalid, Method::GET, "/a", "a", "", "a-get-needs-invalid"},
      {K::keyword_needs_valid, Method::GET, "/a", "z", "", "a-get-needs-valid"},
      {K::operation_unseen, Method::DELETE, "/a", "", "", "a-delete"},
  };
  EXPECT_EQ(sorted_labels(gaps), (std::vector<std::string>{
                                     "B",
                                     "a-delete",
                                     "a-get-unseen-1",
                                     "a-get-unseen-2",
                                     "a-get-response",
                                     "a-get-param-b",
                                     "a-get-param-q-1",
                                     "a-get-param-q-2",
                                     "a-get-kw-b-type",
                                     "a-get-kw-q-root",
                                     "a-get-kw-q-type",
                                     "a-get-needs-valid",
                                     "a-get-needs-invalid",
                                     "a-get-example",
                                     "e-acute",
                                 }));
}

}  // namespace
}  // namespace lumivore::openapi

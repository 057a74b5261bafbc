// Path parameters for a named template: its own route, its conflict partner's, its segments, or none.
#include "openapi/routing/template_route.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivore::openapi {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(TemplateRoute, CapturesByRouteConflictSegmentsOrNone) {
  RouteTable table;
  for (const char* key : {"/items/{id}", "/items/{name}", "/files/{name}.{ext}", "/docs#beta/{id}", "/plain"}) {
    insert_path_template(table, std::nullopt, key);
  }
  ASSERT_TRUE(table.conflicts.count("/items/{name}"));

  const struct {
    const char* key;
    const char* path;
    bool found;
    bool remapped;
    Pairs pairs;
  } cases[] = {
      {"/items/{id}", "/items/5", true, false, {{"id", "5"}}},
      {"/items/{name}", "/items/5", true, true, {{"id", "5"}}},  // the partner's names, mapped by the caller
      {"/files/{name}.{ext}", "/files/a.b.c/extra", true, false, {{"name", "a"}, {"ext", "b.c"}}},  // as far as it fits
      {"/files/{name}.{ext}", "/items/5", true, false, {}},  // the router's captures for another route are dropped
      {"/docs#beta/{id}", "/docs/7", true, false, {{"id", "7"}}},  // the "#" template's normalised segments
      {"/plain", "/items/5", false, false, {}},                    // another route and no segments of its own
      {"/items/{id}", "/other", false, false, {}},
  };
  for (const auto& c : cases) {
    const TemplateRoute route(table, c.key);
    PathCaptures captures;
    const TemplateRoute::Capture capture = route.capture(c.path, captures);
    EXPECT_EQ(capture.found, c.found) << c.key << " " << c.path;
    if (!c.found) continue;
    EXPECT_EQ(capture.remap != nullptr, c.remapped) << c.key << " " << c.path;
    if (c.remapped) {
      EXPECT_EQ(capture.remap->at("name"), "id");
    }
    Pairs pairs;
    for (std::size_t i = 0; i < captures.size(); ++i) pairs.emplace_back(captures[i].name, captures[i].value);
    EXPECT_EQ(pairs, c.pairs) << c.key << " " << c.path;
  }
}

}  // namespace
}  // namespace lumivore::openapi

/*
 * Checks the two routing layers. Router::insert validates a route, refuses conflicts by naming the
 * earlier route and its value, and match fills PathCaptures while backtracking from literals to
 * parameters and catch-alls. RouteTable, fed through insert_path_template, routes what the router
 * accepts. It keeps refused templates for a segment matcher and records conflicts, unroutable
 * reasons and '#' fragment aliases. The helpers flatten captures into comparable pairs and build
 * long parameter routes. check_lookups registers each route with its own text as value, so a
 * returned value names the route that matched.
 */
#include "openapi/routing/route_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include "testing/hang_guard.h"

namespace lumivore::openapi {
namespace {

using Status = Router::InsertStatus;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies each capture's name and value into owning strings, in list order, so gtest can compare
// and print whole capture lists.
Pairs pairs_of(const PathCaptures& captures) {
  Pairs out;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    out.emplace_back(std::string(captures[i].name), std::string(captures[i].value));
  }
  return out;
}

// Builds count whole-segment parameters named p0, p1, … followed by tail; params_route(2, "/x")
// gives "/{p0}/{p1}/x".
std::string params_route(int count, std::string_view tail = "") {
  std::string route;
  for (int k = 0; k < count; ++k) route += "/{p" + std::to_string(k) + "}";
  return route.append(tail);
}

// ---------------------------------------------------------------- router: insertion

TEST(RouterInsert, RefusalsAndAcceptedForms) {
  // Each route goes to a fresh router, and the status it should get.
  const struct {
    std::string route;
    Status expected;
  } cases[] = {
      {"/a/{id}", Status::registered},
      {"/x/{*rest}", Status::registered},
      {"/x/pre{*rest}", Status::registered},
      {"/x/{{y}}", Status::registered},      // escaped braces are literal text
      {"/x/{/y}", Status::registered},       // "/" directly after "{" is part of the name
      {"/x/{id}.json", Status::registered},  // literal suffix
      {"/x/v{id}", Status::registered},      // literal prefix
      {"", Status::registered},
      {"/x/}", Status::invalid_param},   // closes nothing
      {"/x/{}", Status::invalid_param},  // empty name
      {"/x/{a", Status::invalid_param},  // never closed
      {"/x/{a/b}", Status::invalid_param},
      {"/x/{a*}", Status::invalid_param},
      {"/x/{*a*}", Status::invalid_param},
      {"/x/{*}", Status::invalid_param},   // catch-all without a name
      {"/x/{a}}", Status::invalid_param},  // "}}" right after a name: the first closes, one is left
      {"/x/{*rest}/y", Status::invalid_catch_all},
      {"/x/{*rest}}}", Status::invalid_catch_all},
      {"/x/{a}{b}", Status::invalid_param_segment},
      {"/x/{a}.{b}", Status::invalid_param_segment},
      {"/x/{a}.{*b}", Status::invalid_param_segment},
      // The first fault from the left decides.
      {"/x/{a}{}", Status::invalid_param},
      {"/x/{*a}/{}", Status::invalid_catch_all},
      // At most 25 parameters other than catch-alls.
      {params_route(25), Status::registered},
      {params_route(25, "/{*rest}"), Status::registered},
      {params_route(26), Status::invalid_param},
  };
  // A new router per case keeps an earlier route from turning a later case into a conflict.
  for (const auto& c : cases) {
    Router router;
    EXPECT_EQ(router.insert(c.route, "v").status, c.expected) << c.route;
    // A refused route must add nothing: size is 1 only when the status is registered.
    EXPECT_EQ(router.size(), c.expected == Status::registered ? 1u : 0u) << c.route;
  }
}

// On conflict, the result carries the earlier route's text and the value it was registered with.
TEST(RouterInsert, ConflictsNameTheRegisteredRoute) {
  const struct {
    std::vector<std::string> registered;
    std::string route;
    std::string with;  // empty: no conflict
  } cases[] = {
      {{"/a/{id}"}, "/a/{name}", "/a/{id}"},
      {{"/a"}, "/a", "/a"},
      {{"/f/{*path}"}, "/f/{*rest}", "/f/{*path}"},  // one catch-all per place
      {{"/f/{x}.json"}, "/f/{y}.json", "/f/{x}.json"},
      {{"/b", "/a/{id}/x"}, "/a/{name}/x", "/a/{id}/x"},
      // Different shapes stand side by side.
      {{"/a/{id}/x"}, "/a/{name}/y", ""},
      {{"/a/{id}"}, "/a/{id}.json", ""},
      {{"/a/{id}"}, "/a/{*rest}", ""},
      {{"/a/{id}"}, "/a/me", ""},
      {{"/a/{id}"}, "/a/v{id}", ""},
      {{"/f/{*path}"}, "/f/{*path}x", ""},  // not a catch-all: refused for what follows it instead
  };
  for (const auto& c : cases) {
    Router router;
    // Values are "key:" plus the route, so conflict_value shows which registered route was
    // reported.
    for (const std::string& r : c.registered) ASSERT_EQ(router.insert(r, "key:" + r).status, Status::registered);
    const Router::InsertResult result = router.insert(c.route, "mine");
    // An empty expectation only rules out conflict; another refusal such as invalid_catch_all
    // still passes.
    if (c.with.empty()) {
      EXPECT_NE(result.status, Status::conflict) << c.route;
    } else {
      EXPECT_EQ(result.status, Status::conflict) << c.route;
      EXPECT_EQ(result.conflict_route, c.with);
      EXPECT_EQ(result.conflict_value, "key:" + c.with);
    }
  }
}

// Neither a conflicting nor an invalid insert may disturb the first route's value, its parameter
// names or the router's size.
TEST(RouterInsert, RefusedRouteLeavesLookupsUnchanged) {
  Router router;
  ASSERT_EQ(router.insert("/a/{id}", "first").status, Status::registered);
  ASSERT_EQ(router.insert("/a/{name}", "second").status, Status::conflict);
  ASSERT_EQ(router.insert("/a/{x}{y}", "third").status, Status::invalid_param_segment);
  PathCaptures captures;
  const std::string* value = router.match("/a/5", captures);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "first");
  EXPECT_EQ(pairs_of(captures), (Pairs{{"id", "5"}}));
  EXPECT_EQ(router.size(), 1u);
}

// ---------------------------------------------------------------- router: lookup

struct LookupCase {
  // Request path to look up.
  const char* path;
  const char* value;  // nullptr: no match
  // Captures expected after the seeded entry when the lookup matches.
  Pairs captures;
};

// Registers every route with itself as value, then runs each lookup on a capture list already
// holding one entry. This shows that match only appends, and on failure removes just what it
// added.
void check_lookups(const std::vector<std::string>& routes, const std::vector<LookupCase>& cases) {
  Router router;
  for (const std::string& r : routes) ASSERT_EQ(router.insert(r, r).status, Status::registered) << r;
  for (const LookupCase& c : cases) {
    PathCaptures captures;
    captures.push_back({"earlier", "kept"});
    const std::string* value = router.match(c.path, captures);
    Pairs expected{{"earlier", "kept"}};
    if (c.value == nullptr) {
      // The message is built only when the check fails, that is when value is non-null, so the
      // dereference never sees nullptr.
      EXPECT_EQ(value, nullptr) << c.path << " found " << *value;
    } else {
      ASSERT_NE(value, nullptr) << c.path;
      EXPECT_EQ(*value, c.value) << c.path;
      expected.insert(expected.end(), c.captures.begin(), c.captures.end());
    }
    // Both outcomes compare the full list, so leftover captures from a failed attempt would show
    // up here.
    EXPECT_EQ(pairs_of(captures), expected) << c.path;
  }
}

// A literal child is tried before the parameter at the same place, and a dead end after the
// literal falls back to the parameter.
TEST(RouterMatch, LiteralBeforeParameterWithBacktracking) {
  check_lookups({"/users/me", "/users/{id}", "/users/me/settings", "/a/b/c", "/a/{x}/d"},
                {
                    {"/users/me", "/users/me", {}},
                    {"/users/42", "/users/{id}", {{"id", "42"}}},
                    {"/users/meow", "/users/{id}", {{"id", "meow"}}},  // literal "me" is only a prefix
                    {"/users/me/settings", "/users/me/settings", {}},
                    {"/users/42/settings", nullptr, {}},
                    {"/a/b/c", "/a/b/c", {}},
                    {"/a/b/d", "/a/{x}/d", {{"x", "b"}}},  // literal b leads nowhere: back to {x}
                    {"/users/", nullptr, {}},              // a parameter is never empty
                    {"/users", nullptr, {}},
                    {"/users/42/", nullptr, {}},
                    {"", nullptr, {}},
                });
}

// A catch-all needs at least one byte and takes the rest, slashes included. "/c/x/" skips
// "/c/x/{*rest}", whose rest would be empty, and falls to "/c/{*rest}" with "x/".
TEST(RouterMatch, CatchAll) {
  check_lookups({"/files/{*path}", "/c/{id}", "/c/{*rest}", "/c/x/{*rest}"},
                {
                    {"/files/a/b/c", "/files/{*path}", {{"path", "a/b/c"}}},
                    {"/files/a", "/files/{*path}", {{"path", "a"}}},
                    {"/files/", nullptr, {}},
                    {"/files", nullptr, {}},
                    // A parameter before a catch-all at the same place.
                    {"/c/1", "/c/{id}", {{"id", "1"}}},
                    {"/c/1/2", "/c/{*rest}", {{"rest", "1/2"}}},
                    {"/c/x/y", "/c/x/{*rest}", {{"rest", "y"}}},
                    {"/c/x/", "/c/{*rest}", {{"rest", "x/"}}},
                });
}

// A literal after a parameter must end the segment. "/f/.json" cannot use the ".json" route
// because the name would be empty, so the plain parameter takes the whole segment.
TEST(RouterMatch, LiteralSuffixEndsTheSegment) {
  check_lookups({"/f/{name}.json", "/f/{name}", "/m/{name}.json/meta", "/d/{n}.gz", "/d/{n}.tar.gz", "/e/{n}.tar.gz/x",
                 "/e/{m}.gz/y"},
                {
                    {"/f/x.json", "/f/{name}.json", {{"name", "x"}}},
                    {"/f/.json", "/f/{name}", {{"name", ".json"}}},  // the parameter needs a byte
                    {"/f/x.json.bak", "/f/{name}", {{"name", "x.json.bak"}}},
                    {"/f/a.b.json", "/f/{name}.json", {{"name", "a.b"}}},
                    {"/m/a.json/meta", "/m/{name}.json/meta", {{"name", "a"}}},
                    {"/m/a.jsonx/meta", nullptr, {}},
                    {"/m/a.json", nullptr, {}},
                    // Longest suffix first, then the shorter ones.
                    {"/d/a.tar.gz", "/d/{n}.tar.gz", {{"n", "a"}}},
                    {"/d/a.gz", "/d/{n}.gz", {{"n", "a"}}},
                    {"/e/a.tar.gz/y", "/e/{m}.gz/y", {{"m", "a.tar"}}},
                    {"/e/a.tar.gz/x", "/e/{n}.tar.gz/x", {{"n", "a"}}},
                });
}

// Prefix literals, "{{"/"}}" escapes, '#' and an odd name starting with '/' all match as route
// text.
TEST(RouterMatch, PrefixNamesEscapesAndOddRoutes) {
  check_lookups(
      {"/v/rev{major}", "/v/{name}", "/p/{id}/x", "/p/{name}/y", "/x/{{y}}", "/docs#beta/{id}", "/", "/k/{/odd}"},
      {
          {"/v/rev7", "/v/rev{major}", {{"major", "7"}}},
          {"/v/rev", "/v/{name}", {{"name", "rev"}}},
          {"/v/r", "/v/{name}", {{"name", "r"}}},
          // Names come from the route that matched.
          {"/p/1/x", "/p/{id}/x", {{"id", "1"}}},
          {"/p/1/y", "/p/{name}/y", {{"name", "1"}}},
          {"/x/{y}", "/x/{{y}}", {}},
          {"/x/y", nullptr, {}},
          {"/docs#beta/7", "/docs#beta/{id}", {{"id", "7"}}},
          {"/", "/", {}},
          {"/k/v", "/k/{/odd}", {{"/odd", "v"}}},
          {"/p/%2F/x", "/p/{id}/x", {{"id", "%2F"}}},  // raw text, no decoding
      });
}

// The empty route matches only the empty path, not "/".
TEST(RouterMatch, EmptyRoute) { check_lookups({""}, {{"", "", {}}, {"/", nullptr, {}}}); }

// One route with 25 named parameters and a catch-all, giving 26 captures.
TEST(RouterMatch, ManyParametersAndDeepTrees) {
  // More captures than the inline buffer holds.
  const std::string route = params_route(25, "/{*rest}");
  Router router;
  ASSERT_EQ(router.insert(route, "many").status, Status::registered);
  std::string path;
  Pairs expected;
  // Path "/v0/v1/…/v24/r/s": each pk captures vk, and rest captures "r/s".
  for (int k = 0; k < 25; ++k) {
    path += "/v" + std::to_string(k);
    expected.emplace_back("p" + std::to_string(k), "v" + std::to_string(k));
  }
  path += "/r/s";
  expected.emplace_back("rest", "r/s");
  PathCaptures captures;
  ASSERT_NE(router.match(path, captures), nullptr);
  EXPECT_EQ(pairs_of(captures), expected);

  // Thousands of nested literal prefixes: a deeper tree than the inline backtracking stack. Each
  // level also has a parameter, so a failing lookup backtracks through every level.
  Router deep;
  std::string prefix = "/";
  // Level k adds "/a…a/x" (k+1 letters) and "/a…a{p}/y", giving 6000 routes sharing one growing
  // prefix.
  for (int k = 0; k < 3000; ++k) {
    prefix += 'a';
    ASSERT_EQ(deep.insert(prefix + "/x", prefix).status, Status::registered);
    ASSERT_EQ(deep.insert(prefix + "{p}/y", prefix + "{p}").status, Status::registered);
  }
  // The guard lives until the end of the test, so it spans both lookups below.
  const lumivore::testing::HangGuard hang_guard;
  PathCaptures none;
  // No route ends in "/z", so every level's parameter branch is tried and fails, and no capture
  // may remain.
  EXPECT_EQ(deep.match(prefix + "/z", none), nullptr);
  EXPECT_TRUE(none.empty());
  PathCaptures found;
  // "/aaa{p}/y" would need an empty p, so the match settles on "/aa{p}" with p = "a", ahead of the
  // shorter "/a{p}" with p = "aa".
  const std::string* value = deep.match("/aaa/y", found);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "/aa{p}");
  EXPECT_EQ(pairs_of(found), (Pairs{{"p", "a"}}));
}

// ---------------------------------------------------------------- route table

TEST(InsertPathTemplate, ConflictRecordsPartnerAndParamNames) {
  // Both templates return their own text as key. Only the first is routed; the second becomes a
  // conflict and a segment template.
  RouteTable table;
  EXPECT_EQ(insert_path_template(table, std::nullopt, "/a/{id}"), "/a/{id}");
  EXPECT_EQ(insert_path_template(table, std::nullopt, "/a/{name}"), "/a/{name}");
  EXPECT_EQ(table.router.size(), 1u);
  ASSERT_EQ(table.conflicts.count("/a/{name}"), 1u);
  const RouteConflict& conflict = table.conflicts.at("/a/{name}");
  EXPECT_EQ(conflict.with, "/a/{id}");
  EXPECT_EQ(conflict.with_key, "/a/{id}");
  // Maps the conflicting template's parameter name to the partner's name at the same place.
  EXPECT_EQ(conflict.param_names, (ParameterRemap{{"name", "id"}}));
  ASSERT_EQ(table.segment_templates.size(), 1u);
  EXPECT_EQ(table.segment_templates[0].template_text, "/a/{name}");
  EXPECT_TRUE(table.unroutable.empty());
}

TEST(InsertPathTemplate, ConflictPartnerKeyKeepsItsTrailingSlash) {
  // Keys come in byte order, so "/a/{id}/" is registered before "/a/{name}"; the router holds the
  // first as "/a/{id}", which is no path-table key.
  RouteTable table;
  insert_path_template(table, std::nullopt, "/a/{id}/");
  // "/a/{name}" collides with the router's "/a/{id}", and with_key gives back the table key
  // "/a/{id}/".
  insert_path_template(table, std::nullopt, "/a/{name}");
  insert_path_template(table, std::nullopt, "/b");
  insert_path_template(table, std::nullopt, "/b/");
  const RouteConflict& a = table.conflicts.at("/a/{name}");
  EXPECT_EQ(a.with, "/a/{id}");
  EXPECT_EQ(a.with_key, "/a/{id}/");
  EXPECT_EQ(a.param_names, (ParameterRemap{{"name", "id"}}));
  // "/b/" loses its trailing slash for routing, so it collides with "/b" and has no parameters to
  // remap.
  const RouteConflict& b = table.conflicts.at("/b/");
  EXPECT_EQ(b.with, "/b");
  EXPECT_EQ(b.with_key, "/b");
  EXPECT_TRUE(b.param_names.empty());
}

TEST(InsertPathTemplate, ConflictParamNamesByPosition) {
  // The first template is registered and the second conflicts with it; names gives the expected
  // remap.
  const struct {
    const char* first;
    const char* second;
    ParameterRemap names;
  } cases[] = {
      {"/p/{id}/{x}", "/p/{id}/{y}", {{"y", "x"}}},  // equal names give no entry
      {"/p/{a}/{b}", "/p/{b}/{a}", {{"b", "a"}, {"a", "b"}}},
      {"/q/{a}/x/{b}", "/q/{c}/x/{c}", {{"c", "b"}}},  // a later position overwrites
      {"/r/{a}.json", "/r/{b}.json", {}},              // not whole-segment parameters
      {"/s/{a}", "/s/{b}/", {{"b", "a"}}},             // beyond the partner's pieces: nothing
  };
  for (const auto& c : cases) {
    RouteTable table;
    insert_path_template(table, std::nullopt, c.first);
    insert_path_template(table, std::nullopt, c.second);
    ASSERT_EQ(table.conflicts.count(c.second), 1u) << c.second;
    EXPECT_EQ(table.conflicts.at(c.second).param_names, c.names) << c.second;
  }
}

TEST(InsertPathTemplate, UnroutableTemplates) {
  const struct {
    const char* templ;
    UnroutableReason reason;
    // Only templates that parse into segments land in segment_templates.
    bool segment_template;  // whether it parses as segments and is kept for the segment matcher
  } cases[] = {
      {"/files/{name}.{ext}", UnroutableReason::multiple_params_in_segment, true},
      {"/files/{{name}}", UnroutableReason::multiple_params_in_segment, true},  // escapes count
      {"/x/{*rest}/y", UnroutableReason::invalid_catch_all, true},
      {"/x/{a/b}", UnroutableReason::invalid_param, false},
      {"/x/}", UnroutableReason::invalid_param, true},
      {"/x/{}", UnroutableReason::invalid_param, true},
      {"/x/{a", UnroutableReason::invalid_param, false},
  };
  for (const auto& c : cases) {
    RouteTable table;
    EXPECT_EQ(insert_path_template(table, std::nullopt, c.templ), c.templ);
    ASSERT_EQ(table.unroutable.count(c.templ), 1u) << c.templ;
    EXPECT_EQ(table.unroutable.at(c.templ), c.reason) << c.templ;
    // Nothing unroutable reaches the router and nothing is recorded as a conflict.
    EXPECT_EQ(table.router.size(), 0u) << c.templ;
    EXPECT_EQ(table.segment_templates.size(), c.segment_template ? 1u : 0u) << c.templ;
    EXPECT_TRUE(table.conflicts.empty());
  }

  // 26 plain parameters are over the router's limit, but the template still parses, so lookups go
  // through the segment matcher.
  RouteTable table;
  const std::string many = params_route(26);
  insert_path_template(table, std::nullopt, many);
  EXPECT_EQ(table.unroutable.at(many), UnroutableReason::invalid_param);
  ASSERT_EQ(table.segment_templates.size(), 1u);
  PathCaptures captures;
  std::string path;
  for (int k = 0; k < 26; ++k) path += "/" + std::to_string(k);
  ASSERT_NE(table.match(path, captures), nullptr);
  ASSERT_EQ(captures.size(), 26u);
  // find looks up a capture by name and returns its value; p25 is the 26th segment, "25".
  EXPECT_EQ(*captures.find("p25"), "25");
}

TEST(InsertPathTemplate, ReasonTexts) {
  EXPECT_EQ(unroutable_reason_text(UnroutableReason::multiple_params_in_segment), "multiple_params_in_segment");
  EXPECT_EQ(unroutable_reason_text(UnroutableReason::invalid_param), "invalid_param");
  EXPECT_EQ(unroutable_reason_text(UnroutableReason::invalid_catch_all), "invalid_catch_all");
}

TEST(InsertPathTemplate, BasePathAndTrailingSlash) {
  RouteTable table;
  // The base path is prepended and the result is the key. A trailing slash is dropped for routing,
  // so "/api/users" finds "/api/users/".
  EXPECT_EQ(insert_path_template(table, "/api", "/users/"), "/api/users/");
  // An empty base and no base both leave the template as it is.
  EXPECT_EQ(insert_path_template(table, "", "/items"), "/items");
  EXPECT_EQ(insert_path_template(table, std::nullopt, "/"), "/");
  PathCaptures captures;
  const std::string* key = table.match("/api/users", captures);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(*key, "/api/users/");
  // Without the base prefix the path matches nothing.
  EXPECT_EQ(table.match("/users", captures), nullptr);
  EXPECT_EQ(*table.match("/items", captures), "/items");
  EXPECT_EQ(*table.match("/", captures), "/");
  EXPECT_TRUE(table.conflicts.empty());
}

// Fragment templates are routed with their '#' text. Each is also listed, in insertion order,
// under the form normalize_fragment_template gives.
TEST(InsertPathTemplate, FragmentAliases) {
  RouteTable table;
  insert_path_template(table, std::nullopt, "/docs#beta/{id}");
  insert_path_template(table, std::nullopt, "/docs#gamma/{id}");
  insert_path_template(table, std::nullopt, "/docs/{id}");
  EXPECT_EQ(table.aliases.size(), 1u);
  EXPECT_EQ(table.aliases.at("/docs/{id}"), (std::vector<std::string>{"/docs#beta/{id}", "/docs#gamma/{id}"}));
  EXPECT_EQ(table.router.size(), 3u);  // routed with their "#" parts
  PathCaptures captures;
  EXPECT_EQ(*table.match("/docs#gamma/7", captures), "/docs#gamma/{id}");
  EXPECT_EQ(pairs_of(captures), (Pairs{{"id", "7"}}));
}

// table.match asks the router first, then the segment templates in registration order, and keeps
// only the winner's captures.
TEST(RouteTableMatch, RouterFirstThenSegmentTemplatesInOrderWithOnlyTheWinnersCaptures) {
  RouteTable table;
  insert_path_template(table, std::nullopt, "/files/{id}");
  // Refused for a double parameter segment, so it goes into the segment list ahead of the next
  // template.
  insert_path_template(table, std::nullopt, "/{name}/{x}.{y}/z");
  insert_path_template(table, std::nullopt, "/files/{name}.{ext}");
  ASSERT_EQ(table.segment_templates.size(), 2u);

  PathCaptures captures;
  const std::string* key = table.match("/files/report.json", captures);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(*key, "/files/{id}");  // the router wins
  EXPECT_EQ(pairs_of(captures), (Pairs{{"id", "report.json"}}));

  RouteTable refused_only;
  insert_path_template(refused_only, std::nullopt, "/{name}/{x}.{y}/z");
  insert_path_template(refused_only, std::nullopt, "/files/{name}.{ext}");
  captures.clear();
  // The first segment template fails for lack of "/z", then "/files/{name}.{ext}" matches.
  key = refused_only.match("/files/report.json", captures);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(*key, "/files/{name}.{ext}");
  // The failed template's captures (name, x, y) are gone; only the winner's remain.
  EXPECT_EQ(pairs_of(captures), (Pairs{{"name", "report"}, {"ext", "json"}}));
  EXPECT_EQ(*captures.find("name"), "report");

  captures.clear();
  EXPECT_EQ(refused_only.match("/nothing", captures), nullptr);
  // A miss leaves the capture list empty.
  EXPECT_TRUE(captures.empty());
}

}  // namespace
}  // namespace lumivore::openapi

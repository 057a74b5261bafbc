// Recording by URL: routing to the operation, operation counters, the buffer and its processing,
// recorded errors, request paths with fragments.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/internal_stop.h"
#include "openapi/record/handed_off_plans.h"
#include "openapi/routing/request_path.h"
#include "testing/recording_test_support.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using testing::coverage_for;
using testing::json_response;
using testing::operation;
using testing::request;

// Three paths, of which only "/pets/{id}" declares a response with content, so only its GET has
// `responses[0].content[0]`, the one response body model that tests below read or reach through
// routes_to_response_model.
constexpr const char* kPets = R"({"openapi": "3.0.3", "paths": {
  "/": {"get": {"responses": {"200": {"description": "root"}}}},
  "/pets": {"get": {"responses": {"200": {"description": "list"}}}},
  "/pets/{id}": {"get": {"responses": {"200": {"description": "one",
      "content": {"application/json": {"schema": {"type": "object"}}}}}}}}})";

// request_path_with_fragment writes the path joined to a non-empty fragment, with an encoded "%23"
// in the path read as "#". routing_path with aliases keeps that fragment but strips one trailing
// slash, so "/a/#rev/" routes as "/a/#rev" and "/a/" as "/a", while "/" stays "/".
TEST(RequestPath, FragmentForms) {
  struct Case {
    const char* url;
    const char* with_fragment;
    const char* routing;  // routing_path with aliases
  };
  const Case cases[] = {
      {"http://h/a#rev/5", "/a#rev/5", "/a#rev/5"},
      {"http://h/a%23rev/5", "/a#rev/5", "/a#rev/5"},
      {"http://h/a%23b%23c", "/a#b#c", "/a#b#c"},
      {"http://h/a#", "/a", "/a"},
      {"http://h/a", "/a", "/a"},
      {"http://h/a/#rev/", "/a/#rev/", "/a/#rev"},
      {"http://h/a/", "/a/", "/a"},
      {"http://h/", "/", "/"},
      {"http://h/a?x=%23#f", "/a#f", "/a#f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    url::UrlParseResult url = url::parse_url(c.url);
    ASSERT_TRUE(url.ok());
    std::string buffer;
    request_path_with_fragment(url.value(), buffer);
    EXPECT_EQ(buffer, c.with_fragment);
    EXPECT_EQ(routing_path(url.value(), true, buffer), c.routing);
  }
}

// Without aliases the fragment is dropped and only one trailing slash is stripped: "/pets//"
// routes as "/pets/", which no template of kPets names.
TEST(RequestPath, TrailingSlashWithoutAliases) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/pets/", "/pets"}, {"http://h/pets//", "/pets/"}, {"http://h/", "/"}, {"http://h/a#x", "/a"}};
  for (const auto& [input, expected] : cases) {
    url::UrlParseResult url = url::parse_url(input);
    ASSERT_TRUE(url.ok());
    std::string buffer;
    EXPECT_EQ(routing_path(url.value(), false, buffer), expected) << input;
  }
}

// A trailing slash still reaches "/pets/{id}". first_seen keeps the stamp of the first routed
// request (10) and is not moved by the later one stamped 20.
TEST(RecordInteraction, RoutesAndCountsTheOperation) {
  ApiCoverage coverage = coverage_for(kPets);
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets/42/", 10));
  Operation& one = operation(coverage, "/pets/{id}", Method::GET);
  EXPECT_EQ(one.hits, 1u);
  EXPECT_EQ(one.first_seen, 10);
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets/7", 20));
  EXPECT_EQ(one.hits, 2u);
  EXPECT_EQ(one.first_seen, 10);

  // The root request counts only "/" and leaves the "/pets" operation at zero, so "/" is not a
  // prefix that catches longer paths.
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/", 5));
  EXPECT_EQ(operation(coverage, "/", Method::GET).hits, 1u);
  EXPECT_EQ(operation(coverage, "/pets", Method::GET).hits, 0u);
}

TEST(RecordInteraction, DropsWhatMatchesNothing) {
  ApiCoverage coverage = coverage_for(kPets);
  // An unknown segment, one segment too many, an encoded slash that does not split "pets%2F1" into
  // two segments, and a URL with no path in the HTTP sense: each reaches no template.
  for (const char* url : {"http://h/dogs", "http://h/pets/1/x", "http://h/pets%2F1", "mailto:x@y"}) {
    coverage.record_interaction(request(Method::GET, url, 1, json_response(200, "{}")));
  }
  // A method the path does not declare counts nothing, not even on the path's other operations.
  coverage.record_interaction(request(Method::POST, "http://h/pets/1", 1, json_response(200, "{}")));
  // Every operation of every path, each of its responses and its unexpected responses are checked,
  // so a dropped request leaves no count anywhere.
  for (const PathEntry& entry : coverage.spec().paths()) {
    for (auto [method, op] : entry.item) {
      EXPECT_EQ(op.hits, 0u) << entry.key;
      for (const Response& response : op.responses) EXPECT_EQ(response.hits, 0u);
      EXPECT_TRUE(op.unexpected_responses.empty());
    }
  }
}

TEST(RecordInteraction, BasePathIsPartOfTheTemplates) {
  // With base path "/api" the templates are keyed "/api/pets"; the bare "/pets" request matches
  // nothing, so the count stays at 1.
  ApiCoverage coverage = coverage_for(kPets, "/api");
  coverage.record_interaction(request(Method::GET, "http://h/api/pets"));
  coverage.record_interaction(request(Method::GET, "http://h/pets"));
  EXPECT_EQ(operation(coverage, "/api/pets", Method::GET).hits, 1u);
}

TEST(RecordInteraction, ResponseSideOnlyWithAResponse) {
  ApiCoverage coverage = coverage_for(kPets);
  Operation& one = operation(coverage, "/pets/{id}", Method::GET);
  // A request without a response counts the operation only: no declared, unexpected or default
  // response moves.
  coverage.record_interaction(request(Method::GET, "http://h/pets/1"));
  EXPECT_EQ(one.hits, 1u);
  EXPECT_EQ(one.responses[0].hits, 0u);
  EXPECT_TRUE(one.unexpected_responses.empty());
  EXPECT_EQ(one.default_response.hits, 0u);

  // No content-type: the status counts, no body is decoded.
  testing::ResponseSpec bare{200, std::nullopt, "{}", 0.5f};
  coverage.record_interaction(request(Method::GET, "http://h/pets/1", 2, bare));
  EXPECT_EQ(one.responses[0].hits, 1u);
  EXPECT_EQ(one.responses[0].content[0].keyword_map.hits(), 0u);

  // The empty object "{}" under the schema {"type":"object"} makes "/type" valid once, and the
  // media type model gains its first hit.
  coverage.record_interaction(request(Method::GET, "http://h/pets/1", 3, json_response(200, "{}")));
  EXPECT_EQ(one.responses[0].hits, 2u);
  EXPECT_EQ(one.responses[0].content[0].keyword_map.hits(), 1u);
  EXPECT_EQ(testing::counters(one.responses[0].content[0].keyword_map, "/type"), "1/0/0");
}

// A client's recorder keeps a streamed body only where a response body model could count it.
TEST(RecordInteraction, RoutesToResponseModel) {
  ApiCoverage coverage = coverage_for(kPets);
  // Only GET "/pets/{id}" has a response body model; "/pets" and "/" declare responses without
  // content, and "/dogs" routes nowhere.
  const std::pair<const char*, bool> cases[] = {
      {"http://h/pets/1", true}, {"http://h/pets", false}, {"http://h/", false}, {"http://h/dogs", false}};
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(coverage.routes_to_response_model(request(Method::GET, url)), expected) << url;
  }
  // POST on "/pets/1" finds no operation on that path, so there is no model to reach.
  EXPECT_FALSE(coverage.routes_to_response_model(request(Method::POST, "http://h/pets/1")));
  // A default response's media type is a model too.
  ApiCoverage with_default = coverage_for(R"({"openapi": "3.0.3", "paths": {"/files": {"get": {"responses": {
    "default": {"description": "any", "content": {"application/json": {"schema": {}}}}}}}}})");
  EXPECT_TRUE(with_default.routes_to_response_model(request(Method::GET, "http://h/files")));
}

// Templates the router refuses are tried in registration order; a template that fails part-way
// leaves none of its captures behind.
TEST(RecordInteraction, RefusedTemplatesInOrder) {
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {
    "/{name}/{x}.{y}/z": {"get": {"responses": {}}},
    "/{other}/{name}.{ext}": {"get": {"responses": {}}}}})");
  // Both templates hold a dotted segment; the router refuses both, and they land in
  // segment_templates in registration order.
  ASSERT_EQ(coverage.spec().routes.segment_templates.size(), 2u);
  PathCaptures captures;
  // "/files/report.json" has two segments, so the first template, which needs a third segment "z",
  // fails; the second then matches and "name" holds "report" from that template alone.
  const std::string* key = coverage.spec().routes.match("/files/report.json", captures);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(*key, "/{other}/{name}.{ext}");
  EXPECT_EQ(captures.find("name"), std::optional<std::string_view>("report"));

  // Each of the two requests reaches exactly one of the refused templates, so each operation ends
  // with one hit.
  coverage.record_interaction(request(Method::GET, "http://h/files/report.json"));
  coverage.record_interaction(request(Method::GET, "http://h/a/b.c/z"));
  EXPECT_EQ(operation(coverage, "/{other}/{name}.{ext}", Method::GET).hits, 1u);
  EXPECT_EQ(operation(coverage, "/{name}/{x}.{y}/z", Method::GET).hits, 1u);
}

// The path parameters are those of the template that matched, and every parameter of the
// operation goes through its check, in both dialects.
TEST(RecordInteraction, ChecksEveryParameter) {
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {
    "/{name}/{x}.{y}/z": {"get": {"responses": {}}},
    "/{other}/{name}.{ext}": {"get": {"parameters": [
      {"name": "name", "in": "path", "required": true, "schema": {"type": "string", "enum": ["report"]}},
      {"name": "filter", "in": "query", "style": "deepObject", "explode": true,
       "schema": {"type": "object", "properties": {"min": {"type": "integer"}}}},
      {"name": "q", "in": "query", "schema": {"type": "string"}},
      {"name": "absent", "in": "query", "schema": {"type": "string"}}],
      "responses": {}}}}})");
  // The route is "/{other}/{name}.{ext}": "name" is "report", "filter[min]=3" fills the
  // deepObject, "q" is carried and "absent" is not.
  coverage.record_interaction(request(Method::GET, "http://h/files/report.json?filter[min]=3&q=x"));
  const Operation& op = operation(coverage, "/{other}/{name}.{ext}", Method::GET);
  ASSERT_EQ(op.parameters.size(), 6u);  // the undeclared "other" and "ext" follow as implicit ones
  // "report" is the one enumerated value, so "/enum" is valid once; "3" is read as an integer
  // under "/properties/min/type"; "q" gains a hit while "absent", not in the query, gains none.
  EXPECT_EQ(testing::counters(op.parameters[0].model().keyword_map, "/enum"), "1/0/0");
  EXPECT_EQ(testing::counters(op.parameters[1].model().keyword_map, "/properties/min/type"), "1/0/0");
  EXPECT_EQ(op.parameters[2].model().keyword_map.hits(), 1u);
  EXPECT_EQ(op.parameters[3].model().keyword_map.hits(), 0u);

  ApiCoverage swagger = coverage_for(R"({"swagger": "2.0", "basePath": "/v1", "paths": {"/pets": {"post": {
    "consumes": ["application/json"],
    "parameters": [{"name": "limit", "in": "query", "type": "integer"},
                   {"name": "pet", "in": "body", "schema": {"type": "object"}}],
    "responses": {"201": {"description": ""}}}}}})");
  // Arguments run: method, URL, timestamp, response (201 with no content type and no body),
  // request headers and request body.
  swagger.record_interaction(request(Method::POST, "http://h/v1/pets?limit=2", 1,
                                     testing::ResponseSpec{201, std::nullopt, std::nullopt, 0},
                                     {{"Content-Type", "application/json"}}, "{}"));
  const Operation& post = operation(swagger, "/v1/pets", Method::POST);
  EXPECT_EQ(post.hits, 1u);
  EXPECT_EQ(post.responses[0].hits, 1u);
  // The query "limit" and the body parameter "pet" each gain one hit, so Swagger 2.0 routing also
  // checks every parameter.
  for (const Parameter& p : post.parameters) EXPECT_EQ(p.model().keyword_map.hits(), 1u) << p.name();
}

// A path joined with a fragment that no template names falls back to the bare path.
TEST(RecordInteraction, FragmentTemplates) {
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {
    "/docs#beta/{id}": {"get": {"responses": {}}},
    "/docs": {"get": {"responses": {}}},
    "/pets/{id}": {"get": {"responses": {}}}}})");
  // The fragment template "/docs#beta/{id}" is what fills the aliases; without them fragments
  // would never be kept for routing.
  ASSERT_FALSE(coverage.spec().routes.aliases.empty());
  struct Case {
    const char* url;
    const char* key;  // nullptr: dropped
  };
  // Tally of the cases: "#beta/5" and its encoded form go to the fragment template (2); "#", "/",
  // "#gamma/5" and "/#x" fall back to "/docs" (4); "/pets/7#section" goes to "/pets/{id}" (1); the
  // last two are dropped.
  const Case cases[] = {
      {"http://h/docs#beta/5", "/docs#beta/{id}"},
      {"http://h/docs%23beta/6", "/docs#beta/{id}"},
      {"http://h/docs#", "/docs"},
      {"http://h/docs/", "/docs"},
      {"http://h/docs#gamma/5", "/docs"},
      {"http://h/docs/#x", "/docs"},
      {"http://h/pets/7#section", "/pets/{id}"},
      {"http://h/docs%23gamma", nullptr},  // an encoded "#" is part of the bare path
      {"http://h/cats#beta/5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    PathCaptures captures;
    std::string buffer;
    // match_url fills `buffer` and `captures` while matching; both are fresh for each case, so no
    // earlier case leaks captures.
    const std::string* key = coverage.spec().routes.match_url(request(Method::GET, c.url).url, captures, buffer);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr);
    } else {
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(*key, c.key);
    }
  }
  for (const Case& c : cases) coverage.record_interaction(request(Method::GET, c.url));
  EXPECT_EQ(operation(coverage, "/docs#beta/{id}", Method::GET).hits, 2u);
  EXPECT_EQ(operation(coverage, "/docs", Method::GET).hits, 4u);
  EXPECT_EQ(operation(coverage, "/pets/{id}", Method::GET).hits, 1u);
}

// Templates of one shape may split the methods between them: the router gives the request to the
// registered template, which passes a method it lacks to the first conflict partner that has it,
// with the path parameters under the partner's names.
TEST(RecordInteraction, RoutesByMethodThroughConflictPartners) {
  // The three templates share one shape; kById is the one the router holds, and each method is
  // looked up there first, then in the partners in order.
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {
    "/orgs/{org}/attestations/{attestation_id}": {"delete": {"parameters": [
      {"name": "attestation_id", "in": "path", "required": true, "schema": {"type": "string"}}],
      "responses": {}}},
    "/orgs/{org}/attestations/{subject_digest}": {"get": {"parameters": [
      {"name": "subject_digest", "in": "path", "required": true, "schema": {"enum": ["sha256:ab"]}}],
      "responses": {}}, "put": {"responses": {}}},
    "/orgs/{org}/attestations/{zz}": {"put": {"responses": {}}, "patch": {"responses": {}}}}})");
  constexpr const char* kById = "/orgs/{org}/attestations/{attestation_id}";
  constexpr const char* kByDigest = "/orgs/{org}/attestations/{subject_digest}";
  constexpr const char* kZz = "/orgs/{org}/attestations/{zz}";
  struct Case {
    Method method;
    const char* key;  // nullptr: dropped
  };
  // PUT is declared by both kByDigest and kZz; the first partner that has it, kByDigest, takes it.
  // POST is declared by none and is dropped.
  const Case cases[] = {
      {Method::DELETE, kById}, {Method::GET, kByDigest}, {Method::PUT, kByDigest},
      {Method::PATCH, kZz},    {Method::POST, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(http::method_name(c.method)));
    const RoutedOperation routed = coverage.spec().route_operation(kById, c.method);
    if (c.key == nullptr) {
      EXPECT_EQ(routed.operation, nullptr);
      continue;
    }
    ASSERT_NE(routed.operation, nullptr);
    EXPECT_EQ(routed.key, c.key);
    // A remap is handed out exactly when a partner takes the request, so its path parameters are
    // looked up under the partner's names.
    EXPECT_EQ(routed.remap != nullptr, std::string_view(c.key) != kById);
  }

  // The GET reaches kByDigest, and the remapped capture "sha256:ab" is validated under
  // "subject_digest", so its "/enum" counts valid once.
  coverage.record_interaction(request(Method::GET, "http://h/orgs/o/attestations/sha256:ab"));
  coverage.record_interaction(request(Method::DELETE, "http://h/orgs/o/attestations/7"));
  coverage.record_interaction(request(Method::PATCH, "http://h/orgs/o/attestations/7"));
  coverage.record_interaction(request(Method::POST, "http://h/orgs/o/attestations/7"));
  const Operation& get = operation(coverage, kByDigest, Method::GET);
  EXPECT_EQ(get.hits, 1u);
  EXPECT_EQ(testing::counters(get.parameters[0].model().keyword_map, "/enum"), "1/0/0");
  EXPECT_EQ(operation(coverage, kById, Method::DELETE).hits, 1u);
  EXPECT_EQ(operation(coverage, kZz, Method::PATCH).hits, 1u);
  // No PUT was recorded, so neither template that declares PUT has a hit.
  EXPECT_EQ(operation(coverage, kByDigest, Method::PUT).hits, 0u);
  EXPECT_EQ(operation(coverage, kZz, Method::PUT).hits, 0u);
}

// A method that the router's template lacks goes on to the templates the router could not hold, in
// refusal order; the first one whose segments match and that has the method takes the request with
// its own path parameters.
TEST(RecordInteraction, RoutesByMethodOnToUnroutableTemplates) {
  // "/f/{id}" is the router's; the dotted and hyphenated templates are refused and tried, in that
  // order, when "/f/{id}" lacks the method.
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {
    "/f/{id}": {"delete": {"responses": {}}},
    "/f/{name}.{ext}": {"get": {"parameters": [
      {"name": "name", "in": "path", "required": true, "schema": {"enum": ["a"]}},
      {"name": "ext", "in": "path", "required": true, "schema": {"enum": ["b"]}}],
      "responses": {"200": {"description": "", "content": {"application/json": {"schema": {}}}}}}},
    "/f/{stem}-{n}": {"get": {"responses": {}}, "put": {"responses": {}}}}})");
  // GET "/f/a.b" reaches the dotted template, whose 200 has a JSON model; GET "/f/x-1" reaches
  // "{stem}-{n}", whose responses carry no content.
  EXPECT_TRUE(coverage.routes_to_response_model(request(Method::GET, "http://h/f/a.b")));
  EXPECT_FALSE(coverage.routes_to_response_model(request(Method::GET, "http://h/f/x-1")));
  struct Case {
    Method method;
    const char* url;
  };
  // Tally: GET a.b takes the dotted template, GET x-1 and PUT x-1 take "{stem}-{n}", DELETE a.b
  // takes "/f/{id}", while PUT a.b and GET plain match no template that has the method.
  const Case cases[] = {
      {Method::GET, "http://h/f/a.b"},    {Method::GET, "http://h/f/x-1"},
      {Method::PUT, "http://h/f/x-1"},    {Method::PUT, "http://h/f/a.b"},  // nobody's: dropped
      {Method::DELETE, "http://h/f/a.b"}, {Method::GET, "http://h/f/plain"},
  };
  for (const Case& c : cases) coverage.record_interaction(request(c.method, c.url));
  const Operation& dotted = operation(coverage, "/f/{name}.{ext}", Method::GET);
  EXPECT_EQ(dotted.hits, 1u);
  // The dotted template's own captures, "a" and "b", satisfy its two enums, so the request was not
  // given "/f/{id}"'s single "id" capture.
  EXPECT_EQ(testing::counters(dotted.parameters[0].model().keyword_map, "/enum"), "1/0/0");
  EXPECT_EQ(testing::counters(dotted.parameters[1].model().keyword_map, "/enum"), "1/0/0");
  EXPECT_EQ(operation(coverage, "/f/{stem}-{n}", Method::GET).hits, 1u);
  EXPECT_EQ(operation(coverage, "/f/{stem}-{n}", Method::PUT).hits, 1u);
  EXPECT_EQ(operation(coverage, "/f/{id}", Method::DELETE).hits, 1u);
}

// Request and response bodies share one nesting cap: 127 levels are read, 128 are no JSON (the
// models' hits rise, nothing is traced).
TEST(RecordInteraction, OneJsonDepthRuleForBothSides) {
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {"/n": {"post": {
    "requestBody": {"content": {"application/json": {"schema": {"type": "array"}}}},
    "responses": {"200": {"description": "", "content": {"application/json": {"schema": {"type": "array"}}}}}}}}})");
  Operation& op = operation(coverage, "/n", Method::POST);
  const kwtally::KeywordMap& request_map = op.parameters[0].model().keyword_map;
  const kwtally::KeywordMap& response_map = op.responses[0].content[0].keyword_map;
  // At 127 levels both sides trace; at 128 neither does, yet both models' hits still rise, giving
  // 2 hits each after the loop.
  for (const auto& [depth, traced] : {std::pair<std::size_t, bool>{127, true}, {128, false}}) {
    SCOPED_TRACE(depth);
    const std::uint64_t before = testing::traced(request_map) + testing::traced(response_map);
    const std::string body = std::string(depth, '[') + std::string(depth, ']');
    coverage.record_interaction(
        request(Method::POST, "http://h/n", 1, json_response(200, body), {{"Content-Type", "application/json"}}, body));
    const std::uint64_t after = testing::traced(request_map) + testing::traced(response_map);
    EXPECT_EQ(after > before, traced);
    // Equal "/type" counters on the request and response side show that one nesting rule decided
    // both bodies.
    EXPECT_EQ(testing::counters(request_map, "/type"), testing::counters(response_map, "/type"));
  }
  EXPECT_EQ(request_map.hits(), 2u);
  EXPECT_EQ(response_map.hits(), 2u);
}

// ---- the buffer

TEST(Buffering, OffRecordsAtOnceAndKeepsNoErrors) {
  ApiCoverage coverage = coverage_for(kPets);
  // Without the third argument of coverage_for there is no buffer: pending() is null and each
  // interaction is recorded on arrival.
  EXPECT_EQ(coverage.pending(), nullptr);
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets"));
  EXPECT_EQ(operation(coverage, "/pets", Method::GET).hits, 1u);
  // With no buffer the error goes only onto the operation's error set; nothing is kept for
  // hand-over.
  coverage.record_error(Method::GET, "/pets", "boom");
  EXPECT_TRUE(coverage.errors().empty());
  EXPECT_EQ(operation(coverage, "/pets", Method::GET).errors.count("boom"), 1u);
  coverage.process_pending_interactions();
  EXPECT_TRUE(coverage.take_pending().empty());
}

TEST(Buffering, ProcessesOnceInArrivalOrder) {
  // The third argument turns the buffer on; interactions wait in pending() until
  // process_pending_interactions.
  ApiCoverage coverage = coverage_for(kPets, std::nullopt, true);
  Operation& one = operation(coverage, "/pets/{id}", Method::GET);
  for (double ts : {3.0, 1.0, 2.0}) coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets/1", ts));
  EXPECT_EQ(one.hits, 0u);
  EXPECT_EQ(coverage.pending()->size(), 3u);
  coverage.process_pending_interactions();
  EXPECT_EQ(one.hits, 3u);
  // Arrival order was 3, 1, 2, so first_seen is 3 even though 1 is the smallest stamp.
  EXPECT_EQ(one.first_seen, 3);  // the first in arrival order, not the earliest stamp
  EXPECT_EQ(coverage.processed(), 3u);
  // processed() already covers all three entries, so a second pass records none of them again.
  coverage.process_pending_interactions();
  EXPECT_EQ(one.hits, 3u);

  // The hand-over takes every entry, recorded or not, and restarts the buffer.
  std::vector<PendingInteraction> handed = coverage.take_pending();
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_FALSE(handed[0].operation_path);
  EXPECT_EQ(coverage.processed(), 0u);
  ASSERT_NE(coverage.pending(), nullptr);
  EXPECT_TRUE(coverage.pending()->empty());
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets/1"));
  coverage.process_pending_interactions();
  EXPECT_EQ(one.hits, 4u);
  EXPECT_EQ(coverage.processed(), 1u);
}

TEST(Buffering, EntryThatStopsIsNotRecordedAgain) {
  ApiCoverage coverage = coverage_for(kPets, std::nullopt, true);
  Operation& one = operation(coverage, "/pets/{id}", Method::GET);
  // A keyword map that lacks the entries its validator reports breaks an invariant of tracing.
  one.responses[0].content[0].keyword_map = kwtally::KeywordMap();
  // The three buffered requests are processed in order: "/pets" succeeds, "/pets/1" reaches the
  // emptied response map and stops, and "/" waits.
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets"));
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/pets/1", 1, json_response(200, "{}")));
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/"));
  EXPECT_THROW(coverage.process_pending_interactions(), InternalStop);
  // processed() is 2, so the entry that threw counts as processed: the next pass starts after it
  // and does not count "/pets/1" a second time.
  EXPECT_EQ(coverage.processed(), 2u);
  EXPECT_EQ(operation(coverage, "/pets", Method::GET).hits, 1u);
  EXPECT_EQ(one.hits, 1u);  // counted before the stop, kept
  EXPECT_EQ(operation(coverage, "/", Method::GET).hits, 0u);
  coverage.process_pending_interactions();
  EXPECT_EQ(one.hits, 1u);
  EXPECT_EQ(operation(coverage, "/", Method::GET).hits, 1u);
  EXPECT_EQ(coverage.processed(), 3u);
}

TEST(RecordError, KeptForTheHandOverAndOnTheOperation) {
  // Base path "/api" is prefixed to each error path before lookup, so "/pets" finds "/api/pets".
  ApiCoverage coverage = coverage_for(kPets, "/api", true);
  coverage.record_error(Method::GET, "/pets", "timeout");
  coverage.record_error(Method::GET, "/pets", "timeout");
  coverage.record_error(Method::GET, "/api/pets", "doubled base path");  // looks up /api/api/pets
  coverage.record_error(Method::POST, "/pets", "no such method");
  coverage.record_error(Method::GET, "/nowhere", "no such path");
  const Operation& pets = operation(coverage, "/api/pets", Method::GET);
  // Two "timeout" errors collapse into one entry of the operation's set; POST, "/nowhere" and the
  // doubled base path reach no operation.
  EXPECT_EQ(pets.errors, (std::unordered_set<std::string>{"timeout"}));
  // The buffered list keeps all five errors, duplicates and unmatched ones included, each with the
  // method and path as given.
  ASSERT_EQ(coverage.errors().size(), 5u);
  EXPECT_EQ(coverage.errors()[2].path, "/api/pets");
  EXPECT_EQ(coverage.errors()[3].method, Method::POST);
  std::vector<BufferedError> taken = coverage.take_errors();
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_TRUE(coverage.errors().empty());
  // take_errors empties the buffered list but leaves the operation's own error set as it was.
  EXPECT_EQ(pets.errors.size(), 1u);
}

// A thread keeps one plan for its exchanges: what ordinary exchanges plan stays allocated for the
// next one, and what a large exchange grew (here a query of 100,000 values) is given back once it is
// applied, instead of staying with the thread at its high-water mark.
TEST(RecordingThreads, APlanKeepsOnlyModestStorageBetweenExchanges) {
  ApiCoverage coverage = coverage_for(R"({"openapi": "3.0.3", "paths": {"/items": {"get": {
    "parameters": [{"name": "q", "in": "query", "schema": {"type": "array", "items": {"type": "string"}}}],
    "responses": {"200": {"description": ""}}}}}})");
  std::string long_query = "http://h/items?q=a";
  // 100,000 values of "q", enough to push the plan past kMaxKeptPlanBytes; the short URLs before
  // and after stay under it.
  for (int i = 1; i < 100000; ++i) long_query += "&q=a";
  RecordingPlan plan;
  for (const std::string& url : {std::string("http://h/items?q=a"), long_query, std::string("http://h/items?q=b")}) {
    coverage.plan_interaction(request(Method::GET, url, 1, json_response(200, "")), plan);
    const std::size_t planned = plan.kept_bytes();
    (void)plan.apply(coverage.spec());
    plan.clear();
    // A plan under the limit keeps all it grew across clear(); one over it gives its storage back,
    // keeping at most what fits in a string object.
    if (planned <= kMaxKeptPlanBytes) {
      EXPECT_EQ(plan.kept_bytes(), planned) << url.size();
    } else {
      EXPECT_LE(plan.kept_bytes(), sizeof(std::string)) << url.size();  // all but a string's inline room
    }
    // Only the long query exceeds the limit, so the short query after it checks that the plan
    // grows back normally.
    EXPECT_EQ(planned > kMaxKeptPlanBytes, url.size() == long_query.size()) << url.size();
  }
}

// Plans made on several threads at once give the counters of recording the same exchanges one by one,
// whether each is applied under one lock (as the binding layer applies a plan that may not be left) or
// left to HandedOffPlans and applied in batches by whichever thread takes the lock (every plan left
// applied once). Run under ThreadSanitizer too: planning reads what loading built while other threads
// apply, and plans pass between threads.
TEST(RecordingThreads, PlansFromManyThreadsApplyAsOneThreadWould) {
  constexpr const char* kDocument = R"({"openapi": "3.0.3", "paths": {"/items/{id}": {"get": {
    "parameters": [
      {"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}},
      {"name": "q", "in": "query", "schema": {"type": "string", "maxLength": 3, "enum": ["a", "bb", "long"]}}],
    "responses": {"200": {"description": "one", "content": {"application/json": {"schema": {
      "type": "object", "required": ["n"], "properties": {
        "n": {"type": "integer", "multipleOf": 2},
        "tags": {"type": "array", "items": {"type": "string"}}}}}}}}}}}})";
  // The 400 exchanges cycle ids -1 to 3 (so "minimum": 1 fails for -1 and 0), three queries and
  // four bodies, some violating "required", "multipleOf" or item types.
  std::vector<Interaction> exchanges;
  for (int i = 0; i < 400; ++i) {
    const char* const queries[] = {"a", "long", "zz"};
    const char* const bodies[] = {R"({"n": 2, "tags": ["x"]})", R"({"n": 3})", R"({"tags": [1]})", "[]"};
    const std::string url = "http://h/items/" + std::to_string(i % 5 - 1) + "?q=" + queries[i % 3];
    const std::string body = bodies[i % 4];
    exchanges.push_back(request(Method::GET, url, 1, json_response(200, body)));
  }
  // The reference counters come from recording every exchange in order on one thread.
  ApiCoverage one_by_one = coverage_for(kDocument);
  for (const Interaction& exchange : exchanges) one_by_one.record_interaction(exchange);

  for (const bool left_to_others : {false, true}) {
    SCOPED_TRACE(left_to_others ? "left to others" : "each under the lock");
    ApiCoverage shared = coverage_for(kDocument);
    HandedOffPlans left;
    std::mutex map;
    std::vector<std::thread> threads;
    constexpr std::size_t kThreads = 4;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread owns one plan and reuses it across its exchanges: thread t takes exchanges
        // t, t+4, t+8 and so on.
        auto plan = std::make_unique<RecordingPlan>();
        for (std::size_t i = t; i < exchanges.size(); i += kThreads) {
          shared.plan_interaction(exchanges[i], *plan);
          // A non-zero count from hand_off means this thread does not apply the plan itself; it
          // drains the handed-off plans only once at least kBatch are waiting and it got the lock
          // without blocking.
          if (const int waiting = left_to_others ? left.hand_off(plan) : 0; waiting != 0) {
            const std::unique_lock<std::mutex> held(map, std::try_to_lock);
            if (waiting >= HandedOffPlans::kBatch && held) left.apply_all(shared.spec());
            continue;
          }
          // Under the lock, plans left by others are applied before this thread's own, so none
          // waits indefinitely.
          const std::lock_guard<std::mutex> held(map);
          left.apply_all(shared.spec());
          (void)plan->apply(shared.spec());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Whatever was handed off but not yet drained is applied after the joins; any() then confirms
    // nothing was left.
    left.apply_all(shared.spec());
    EXPECT_FALSE(left.any());

    Operation& expected = operation(one_by_one, "/items/{id}", Method::GET);
    Operation& got = operation(shared, "/items/{id}", Method::GET);
    EXPECT_EQ(got.hits, expected.hits);
    // Counters are compared entry by entry; equal sizes mean both maps index the same entries.
    auto same_counts = [](const kwtally::KeywordMap& a, const kwtally::KeywordMap& b) {
      ASSERT_EQ(a.size(), b.size());
      for (kwtally::EntryIndex i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a.entry(i).valid, b.entry(i).valid) << i;
        EXPECT_EQ(a.entry(i).invalid, b.entry(i).invalid) << i;
        EXPECT_EQ(a.entry(i).not_applicable, b.entry(i).not_applicable) << i;
      }
    };
    ASSERT_EQ(got.parameters.size(), expected.parameters.size());
    for (std::size_t i = 0; i < got.parameters.size(); ++i) {
      same_counts(got.parameters[i].model().keyword_map, expected.parameters[i].model().keyword_map);
    }
    const kwtally::KeywordMap& body = got.responses[0].content[0].keyword_map;
    same_counts(body, expected.responses[0].content[0].keyword_map);
    // A non-zero trace on the response body shows the comparison covered real validations and not
    // just empty maps.
    EXPECT_GT(testing::traced(body), 0u);
    EXPECT_EQ(got.responses[0].hits, expected.responses[0].hits);
  }
}

}  // namespace
}  // namespace lumivore::openapi

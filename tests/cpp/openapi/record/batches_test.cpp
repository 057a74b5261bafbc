// Batches of the outside testing tool: recording against a named operation, path parameters from
// the route table, the conflict partner or the template's own segments, and the coverage changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/model/coverage_change.h"
#include "testing/recording_test_support.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using testing::coverage_for;
using testing::json_response;
using testing::operation;
using testing::request;

// Four operations: a query bound (limit at most 10), two GET templates on /items whose shapes
// match so the route table holds them as conflict partners, one whose only response is default,
// and a mixed-segment template that declares no responses.
constexpr const char* kItems = R"({"openapi": "3.0.3", "paths": {
  "/items": {"get": {
    "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 10}}],
    "responses": {"200": {"description": "", "content": {"application/json": {"schema": {"type": "array"}}}}}}},
  "/items/{id}": {"get": {
    "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}}],
    "responses": {"200": {"description": "", "content": {"application/json": {"schema": {"type": "object"}}}}}}},
  "/items/{name}": {"get": {
    "parameters": [{"name": "name", "in": "path", "required": true, "schema": {"type": "string"}}],
    "responses": {"default": {"description": "", "content": {"application/json": {"schema": {"type": "object"}}}}}}},
  "/files/{name}.{ext}": {"get": {
    "parameters": [{"name": "name", "in": "path", "required": true, "schema": {"type": "string"}},
                   {"name": "ext", "in": "path", "required": true, "schema": {"type": "string"}}],
    "responses": {}}}}})";

// Turns each change into "key kind" so whole lists compare as strings; any kind other than valid
// or invalid prints as "skipped".
std::vector<std::string> texts(const std::vector<CoverageChange>& changes) {
  std::vector<std::string> out;
  for (const CoverageChange& c : changes) {
    const char* kind = c.kind == CoverageChangeKind::valid     ? "valid"
                       : c.kind == CoverageChangeKind::invalid ? "invalid"
                                                               : "skipped";
    out.push_back(c.key + " " + kind);
  }
  return out;
}

const Parameter& parameter(const Operation& op, std::string_view name) {
  for (const Parameter& p : op.parameters) {
    if (p.name() == name) return p;
  }
  // A missing name fails the test without stopping it; the first parameter is returned only so the
  // caller still gets a reference.
  ADD_FAILURE() << "no parameter " << name;
  return op.parameters.front();
}

// The count is read from the keyword map of the parameter's schema model.
std::uint64_t hits(const Operation& op, std::string_view name) {
  return parameter(op, name).model().keyword_map.hits();
}

TEST(Batch, ReportsEachInteractionsRises) {
  ApiCoverage coverage = coverage_for(kItems);
  std::vector<Interaction> batch;
  batch.push_back(request(Method::GET, "http://h/items/1", 1, json_response(200, "{}")));
  batch.push_back(request(Method::GET, "http://h/items/2", 2, json_response(200, "[]")));
  // The second body "[]" is an array where an object is declared, so the body node and its /type
  // entry rise as invalid while the integer id stays valid. Changes come per interaction, in batch
  // order, path parameter before response.
  const std::vector<CoverageChange> answer =
      coverage.record_verdanto_interactions(Method::GET, "/items/{id}", std::move(batch));
  const std::string id = "lumivore|schema|GET|/items/{id}|path|id|";
  const std::string body = "lumivore|response|GET|/items/{id}|200|application/json|";
  EXPECT_EQ(texts(answer), (std::vector<std::string>{
                               id + " valid",
                               id + "/type valid",
                               body + " valid",
                               body + "/type valid",  // first
                               id + " valid",
                               id + "/type valid",
                               body + " invalid",
                               body + "/type invalid",
                           }));
  const Operation& op = operation(coverage, "/items/{id}", Method::GET);
  EXPECT_EQ(op.hits, 2u);
  // first_seen takes the timestamp of the first interaction in the batch, 1 here, not the last
  // one's 2.
  EXPECT_EQ(op.first_seen, 1);
  EXPECT_EQ(hits(op, "id"), 2u);
}

TEST(Batch, QueryKeyAndDefaultResponse) {
  ApiCoverage coverage = coverage_for(kItems);
  std::vector<Interaction> batch = {request(Method::GET, "http://h/items?limit=50", 1, json_response(200, "[]"))};
  // limit=50 is above the maximum of 10, so the node and /maximum rise invalid while /type stays
  // valid, each pointer on its own line in key order.
  EXPECT_EQ(texts(coverage.record_for_operation(Method::GET, "/items", batch)),
            (std::vector<std::string>{
                "lumivore|schema|GET|/items|query|limit| invalid",
                "lumivore|schema|GET|/items|query|limit|/maximum invalid",
                "lumivore|schema|GET|/items|query|limit|/type valid",
                "lumivore|response|GET|/items|200|application/json| valid",
                "lumivore|response|GET|/items|200|application/json|/type valid",
            }));
  // Only a declared default: its changes carry "default".
  batch = {request(Method::GET, "http://h/items/x", 1, json_response(503, "{}"))};
  // Status 503 is not declared, so the default response takes it and the status field of the key
  // reads "default".
  const std::vector<std::string> changes = texts(coverage.record_for_operation(Method::GET, "/items/{name}", batch));
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "lumivore|response|GET|/items/{name}|default|application/json|/type valid");
}

TEST(Batch, UnknownOperationRecordsNothingButIsBuffered) {
  // The third argument turns on buffering, whose list pending() and processed() then expose.
  ApiCoverage coverage = coverage_for(kItems, std::nullopt, true);
  coverage.record_or_buffer_interaction(request(Method::GET, "http://h/items/1"));
  std::vector<Interaction> batch;
  batch.push_back(request(Method::GET, "http://h/nowhere"));
  batch.push_back(request(Method::GET, "http://h/nowhere/2"));
  // Neither an undeclared path nor an undeclared method records anything, yet the batch entries
  // still join the pending list.
  EXPECT_TRUE(coverage.record_verdanto_interactions(Method::GET, "/nowhere", std::move(batch)).empty());
  EXPECT_TRUE(coverage.record_verdanto_interactions(Method::POST, "/items", {}).empty());
  // The buffered entry before the batch was recorded first.
  EXPECT_EQ(operation(coverage, "/items/{id}", Method::GET).hits, 1u);
  // Three entries: the buffered request, then each /nowhere interaction carrying the operation
  // path it was given, all counted as processed.
  ASSERT_EQ(coverage.pending()->size(), 3u);
  EXPECT_EQ(coverage.processed(), 3u);
  EXPECT_EQ(coverage.pending()->at(1).operation_path, std::optional<std::string>("/nowhere"));
  EXPECT_EQ(coverage.pending()->at(2).interaction.url.path(), "/nowhere/2");
  // Every operation other than the one the buffered request matched keeps zero hits.
  for (const PathEntry& entry : coverage.spec().paths()) {
    if (entry.key == "/items/{id}") continue;
    for (auto [method, op] : entry.item) EXPECT_EQ(op.hits, 0u) << entry.key;
  }
}

// A buffered batch entry is counted once by the worker, however often its buffer is processed before
// the hand-over, and once by a controller that records it again, as a batch of one.
TEST(Batch, BufferedEntriesReplayAsBatchesOfOne) {
  ApiCoverage worker = coverage_for(kItems, std::nullopt, true);
  std::vector<Interaction> batch = {request(Method::GET, "http://h/elsewhere?limit=3", 4)};
  // The URL path /elsewhere does not fit /items, but the named operation and its limit query are
  // still counted.
  worker.record_verdanto_interactions(Method::GET, "/items", std::move(batch));
  worker.process_pending_interactions();
  worker.record_or_buffer_interaction(request(Method::GET, "http://h/items/1", 5));
  worker.process_pending_interactions();
  // Processing the buffer a second time did not recount the batch entry: both operations stay at
  // one hit.
  EXPECT_EQ(operation(worker, "/items", Method::GET).hits, 1u);
  EXPECT_EQ(operation(worker, "/items/{id}", Method::GET).hits, 1u);

  ApiCoverage controller = coverage_for(kItems, std::nullopt, true);
  for (PendingInteraction& entry : worker.take_pending()) {
    // Entries with an operation path replay against that operation as a batch of one; the rest go
    // through the route table like any fresh interaction.
    if (entry.operation_path) {
      controller.record_verdanto_interactions(entry.interaction.method, *entry.operation_path,
                                              {std::move(entry.interaction)});
    } else {
      controller.record_or_buffer_interaction(std::move(entry.interaction));
    }
    controller.process_pending_interactions();
  }
  EXPECT_EQ(operation(controller, "/items", Method::GET).hits, 1u);
  // The query parameter counts on replay as it did on the worker, though the URL path never
  // matched.
  EXPECT_EQ(hits(operation(controller, "/items", Method::GET), "limit"), 1u);
  EXPECT_EQ(operation(controller, "/items/{id}", Method::GET).hits, 1u);
  // Both replayed entries join the controller's own pending list as well, one per recording call.
  EXPECT_EQ(controller.pending()->size(), 2u);  // the controller's own hand-over carries both again
}

TEST(Batch, PathParametersByRouteConflictAndSegments) {
  ApiCoverage coverage = coverage_for(kItems);
  // Precondition for the remap below: the route table must list /items/{name} among its conflicts.
  ASSERT_TRUE(coverage.spec().routes.conflicts.count("/items/{name}"));
  auto record = [&](const char* path, const char* url) {
    std::vector<Interaction> batch = {request(Method::GET, url, 1, json_response(200, "{}"))};
    return coverage.record_for_operation(Method::GET, path, batch);
  };
  // /items/5 goes to the partner /items/{id}; its value reaches "name" through the remap.
  record("/items/{name}", "http://h/items/5");
  const Operation& by_name = operation(coverage, "/items/{name}", Method::GET);
  EXPECT_EQ(by_name.hits, 1u);
  EXPECT_EQ(hits(by_name, "name"), 1u);
  // No 200 response is declared on /items/{name}, so the default response takes the hit.
  EXPECT_EQ(by_name.default_response.hits, 1u);

  // A URL that does not fit: the operation and its response count, the path parameter does not.
  record("/items/{id}", "http://h/other");
  const Operation& by_id = operation(coverage, "/items/{id}", Method::GET);
  EXPECT_EQ(by_id.hits, 1u);
  EXPECT_EQ(hits(by_id, "id"), 0u);
  // Index 0 is the 200 response, counted even though no path parameter could be taken from the
  // URL.
  EXPECT_EQ(by_id.responses[0].hits, 1u);

  // A refused template: the captures of its segments as far as they match.
  const Operation& files = operation(coverage, "/files/{name}.{ext}", Method::GET);
  // /files/readme has no dot, so the mixed segment never matches and neither capture counts, while
  // the operation itself does.
  record("/files/{name}.{ext}", "http://h/files/readme");
  EXPECT_EQ(files.hits, 1u);
  EXPECT_EQ(hits(files, "name"), 0u);
  EXPECT_EQ(hits(files, "ext"), 0u);
  record("/files/{name}.{ext}", "http://h/files/a.b.c/extra");  // mixed segment matched, then a piece left
  // Both captures count once even though a segment is left over after them.
  EXPECT_EQ(hits(files, "name"), 1u);
  EXPECT_EQ(hits(files, "ext"), 1u);
}

TEST(CollectCoverageChanges, KeyOrderAndKinds) {
  kwtally::KeywordMap map;
  map.add_keyword_entry("/b", kwtally::KeywordKind::keyword(kwtally::ExpectedOutcomes::both));
  map.add_keyword_entry("", kwtally::KeywordKind::schema_node(kwtally::ExpectedOutcomes::both));
  map.add_keyword_entry("/a~1x", kwtally::KeywordKind::keyword(kwtally::ExpectedOutcomes::both));
  // One slot per map entry, filled by the snapshot before any counting, so each later rise is
  // measured against it.
  std::vector<CounterSlot> slots(map.size());
  snapshot_counters(map, slots);
  // /b rises once as skipped and twice as valid; the root entry "" never changes and so yields no
  // line.
  map.count(*map.index_of("/b"), kwtally::EvaluationOutcome::not_applicable);
  map.count(*map.index_of("/b"), kwtally::EvaluationOutcome::valid, 2);
  map.count(*map.index_of("/a~1x"), kwtally::EvaluationOutcome::invalid);
  std::vector<CoverageChange> answer;
  // Each key joins a fixed prefix, the section, method, path, location and name before the entry's
  // pointer. Entries come in key order, /a~1x before /b despite insertion order, and a pointer
  // rising in two kinds yields two lines, valid first, whatever the count.
  collect_coverage_changes(map, slots, "schema", Method::PATCH, "/p/{x}", "header", "X-Id", answer);
  EXPECT_EQ(texts(answer), (std::vector<std::string>{
                               "lumivore|schema|PATCH|/p/{x}|header|X-Id|/a~1x invalid",
                               "lumivore|schema|PATCH|/p/{x}|header|X-Id|/b valid",
                               "lumivore|schema|PATCH|/p/{x}|header|X-Id|/b skipped",
                           }));
  // A fresh snapshot takes up the current counts, so nothing has risen since and the answer stays
  // empty.
  snapshot_counters(map, slots);
  answer.clear();
  collect_coverage_changes(map, slots, "schema", Method::PATCH, "/p/{x}", "header", "X-Id", answer);
  EXPECT_TRUE(answer.empty());
}

}  // namespace
}  // namespace lumivore::openapi

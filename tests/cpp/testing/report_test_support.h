// Test helpers for the reports: a small loaded API whose keyword maps the tests replace with
// hand-made ones, so that every coverage state is set directly instead of through recording.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

#include "testing/json_literal.h"
#include "kwtally/keyword_map.h"
#include "openapi/model/api_spec.h"
#include "openapi/load/document_loader.h"

namespace lumivore::openapi::testing {

// One keyword-map entry with its counters.
struct EntrySpec {
  std::string key;
  kwtally::KeywordKind kind;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  double completed_at = 0;
};

inline kwtally::KeywordKind kw(kwtally::ExpectedOutcomes e = kwtally::ExpectedOutcomes::both) {
  return kwtally::KeywordKind::keyword(e);
}
inline kwtally::KeywordKind node() { return kwtally::KeywordKind::schema_node(kwtally::ExpectedOutcomes::both); }
inline kwtally::KeywordKind example() { return kwtally::KeywordKind::example(); }
inline kwtally::KeywordKind member() { return kwtally::KeywordKind::member(kwtally::ExpectedOutcomes::both); }
inline kwtally::KeywordKind unsupported(kwtally::UnsupportedReason r) { return kwtally::KeywordKind::unsupported(r); }

inline kwtally::KeywordMap make_map(const std::vector<EntrySpec>& entries, std::uint64_t hits = 0,
                                    double completed_at = 0) {
  kwtally::KeywordMap map;
  for (const EntrySpec& e : entries) {
    map.insert_keyword_entry(e.key, e.kind);
    const kwtally::EntryIndex i = *map.index_of(e.key);
    if (e.valid) map.count(i, kwtally::EvaluationOutcome::valid, e.valid);
    if (e.invalid) map.count(i, kwtally::EvaluationOutcome::invalid, e.invalid);
    if (e.completed_at != 0) map.set_entry_completed_at(i, e.completed_at);
  }
  map.add_hit(hits);
  map.set_completed_at(completed_at);
  return map;
}

// GET and POST on "/items/{id}" (GET: path parameter "id", query "q"; responses 200 with a JSON
// body, 4XX without, default. POST: JSON request body, response 201), and DELETE on "/plain" with
// no parameters and no responses.
inline ApiSpec load_items_api(std::optional<std::string_view> location = "/tmp/items.json") {
  const JsonValue document =
      lumivore::testing::json(R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
    "/items/{id}": {
      "get": {"operationId": "getItem",
        "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}},
                       {"name": "q", "in": "query", "schema": {"type": "string"}}],
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}},
                      "4XX": {"description": "bad"}, "default": {"description": "other"}}},
      "post": {"requestBody": {"content": {"application/json": {"schema": {"type": "object"}}}},
        "responses": {"201": {"description": "made"}}}},
    "/plain": {"delete": {"responses": {}}}}})");
  return load_api_document(document, std::nullopt, location);
}

inline Operation& operation(ApiSpec& spec, std::string_view path, http::Method method) {
  PathItem* item = spec.find_item(path);
  EXPECT_NE(item, nullptr) << path;
  Operation* op = item->get(method);
  EXPECT_NE(op, nullptr) << path;
  return *op;
}

// Replaces every keyword map of the API (parameters, bodies, response media types) with an empty one,
// so that a test sees only the entries it sets itself.
inline void clear_maps(ApiSpec& spec) {
  for (PathEntry& path : spec.paths()) {
    for (auto entry : path.item) {
      for (Parameter& p : entry.operation.parameters) p.model().keyword_map = {};
      for (Response& r : entry.operation.responses) {
        for (MediaTypeModel& m : r.content) m.keyword_map = {};
      }
      for (MediaTypeModel& m : entry.operation.default_response.content) m.keyword_map = {};
    }
  }
}

}  // namespace lumivore::openapi::testing

// Remote references during a load: each URL fetched at most once whatever the number of schemas
// naming it and the retries of a failed compile, and the whole load's network time bounded.
#include <gtest/gtest.h>

#include <string>

#include "openapi/load/document_loader.h"
#include "testing/json_literal.h"
#include "testing/scripted_http_server.h"

namespace lumivore::openapi {
namespace {

using ::lumivore::testing::ScriptedHttpServer;

constexpr const char* kRemote = R"({"$defs": {"s": {"type": "string"}}})";

// An OpenAPI 3.1 document whose operation /<name> takes a body of schema `schemas[name]`.
std::string document(std::initializer_list<std::pair<const char*, std::string>> schemas) {
  std::string paths;
  for (const auto& [name, schema] : schemas) {
    if (!paths.empty()) paths += ",";
    paths += std::string(R"("/)") + name + R"(": {"post": {"requestBody": {"content": {"application/json": )" +
             R"({"schema": )" + schema + "}}}, \"responses\": {}}}";
  }
  return R"({"openapi": "3.1.0", "paths": {)" + paths + "}}";
}

bool has_body_model(const ApiSpec& spec, std::string_view key) {
  const PathItem* item = spec.find_item(key);
  const Operation* operation = item == nullptr ? nullptr : item->get(http::Method::POST);
  if (operation == nullptr) return false;
  for (const Parameter& parameter : operation->parameters) {
    if (parameter.is_body()) return true;
  }
  return false;
}

TEST(RemoteReferences, EachUrlIsFetchedOncePerLoad) {
  ScriptedHttpServer server([](const std::string& target) {
    if (target == "/r.json") return ScriptedHttpServer::Answer{ScriptedHttpServer::response(200, kRemote)};
    return ScriptedHttpServer::Answer{ScriptedHttpServer::response(404)};
  });
  ASSERT_TRUE(server.listening());
  const std::string r = "\"" + server.origin() + "/r.json#/$defs/s\"";
  const std::string missing = "\"" + server.origin() + "/missing.json#/$defs/s\"";
  const std::string text = document({
      {"a", R"({"type": "object", "properties": {"x": {"$dynamicRef": )" + r + "}}}"},
      {"b", R"({"type": "array", "items": {"$dynamicRef": )" + r + "}}"},
      {"c", R"({"$dynamicRef": )" + missing + "}"},
      {"d", R"({"type": "object", "additionalProperties": {"$dynamicRef": )" + missing + "}}"},
  });
  const ApiSpec spec = load_api_document(lumivore::testing::json(text.c_str()), std::nullopt, std::nullopt);
  EXPECT_TRUE(has_body_model(spec, "/a"));
  EXPECT_TRUE(has_body_model(spec, "/b"));
  EXPECT_FALSE(has_body_model(spec, "/c"));  // a compile that fails is retried, without a new fetch
  EXPECT_FALSE(has_body_model(spec, "/d"));
  EXPECT_EQ(server.requests("/r.json"), 1);
  EXPECT_EQ(server.requests("/missing.json"), 1);
  // A second load fetches again: the memory lives as long as one load.
  load_api_document(lumivore::testing::json(text.c_str()), std::nullopt, std::nullopt);
  EXPECT_EQ(server.requests("/r.json"), 2);
}

// A silent host costs the load its budget once: the load finishes, the schemas naming it (and any
// remote reference after the budget is spent) are left out, the others are kept.
TEST(RemoteReferences, ASilentHostSpendsTheBudgetOnceAndTheLoadFinishes) {
  ScriptedHttpServer server([](const std::string& target) {
    if (target == "/r.json") return ScriptedHttpServer::Answer{ScriptedHttpServer::response(200, kRemote)};
    return ScriptedHttpServer::silence();
  });
  ASSERT_TRUE(server.listening());
  auto ref = [&](const char* file) { return R"({"$dynamicRef": ")" + server.origin() + file + "#/$defs/s\"}"; };
  const std::string text = document({{"a", ref("/r.json")}, {"b", ref("/silent1.json")}, {"c", ref("/silent2.json")}});
  http::NetworkBudget budget(std::chrono::milliseconds(500));
  const ApiSpec spec = load_api_document(lumivore::testing::json(text.c_str()), std::nullopt, std::nullopt, &budget);
  EXPECT_TRUE(has_body_model(spec, "/a"));
  EXPECT_FALSE(has_body_model(spec, "/b"));
  EXPECT_FALSE(has_body_model(spec, "/c"));
  EXPECT_EQ(server.requests("/r.json"), 1);
  EXPECT_EQ(server.requests("/silent1.json") + server.requests("/silent2.json"), 1);
  EXPECT_LE(budget.remaining().count(), 0);
}

}  // namespace
}  // namespace lumivore::openapi

// Test helpers for recording: a coverage state from a small document, interactions from a URL, and
// quick looks at counters.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/json_literal.h"
#include "openapi/record/api_coverage.h"
#include "openapi/load/document_loader.h"
#include "url/url.h"

namespace lumivore::openapi::testing {

// Parses the document with the test JSON helper, loads it with the given base path and no
// location, and wraps the model in a coverage state with default build options.
inline ApiCoverage coverage_for(std::string_view document, std::optional<std::string_view> base_path = std::nullopt,
                                bool buffering = false) {
  return ApiCoverage(load_api_document(lumivore::testing::json(document), base_path, std::nullopt), buffering,
                     BuildOptions{});
}

struct ResponseSpec {
  std::uint16_t status = 200;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  float elapsed = 0;
};

// The URL is parsed first and reported by text if it fails; headers are inserted in the order
// given, and a response is attached only when one is passed.
inline Interaction request(http::Method method, std::string_view url, double timestamp = 1,
                           std::optional<ResponseSpec> response = std::nullopt,
                           std::vector<std::pair<std::string, std::string>> headers = {},
                           std::optional<std::string> body = std::nullopt) {
  url::UrlParseResult parsed = url::parse_url(url);
  EXPECT_TRUE(parsed.ok()) << url;
  // Fields in order: method, parsed URL, request body, empty headers, no response yet, timestamp.
  Interaction interaction{method, std::move(parsed).value(), std::move(body), {}, std::nullopt, timestamp};
  for (const auto& [name, value] : headers) interaction.headers.insert(name, value);
  if (response) {
    InteractionResponse r;
    r.status_code = response->status;
    r.elapsed = response->elapsed;
    r.body = response->body;
    // Content-Type becomes a response header only when the spec sets one; otherwise the response
    // carries no headers.
    if (response->content_type) r.headers.insert("Content-Type", *response->content_type);
    interaction.response = std::move(r);
  }
  return interaction;
}

// Elapsed time is zero, as in a default ResponseSpec.
inline ResponseSpec json_response(std::uint16_t status, std::string body) {
  return ResponseSpec{status, "application/json", std::move(body), 0};
}

// The operation (template key, method); fails the test when absent.
inline Operation& operation(ApiCoverage& coverage, std::string_view key, http::Method method) {
  PathItem* item = coverage.spec().find_item(key);
  if (item == nullptr || item->get(method) == nullptr) {
    ADD_FAILURE() << "no operation " << key;
    // One static Operation is handed back by every failing lookup, so the caller still gets a
    // reference that stays valid and the test can go on after the reported failure.
    static Operation none;
    return none;
  }
  return *item->get(method);
}

// The three counters of one keyword entry as "valid/invalid/not_applicable", or "none".
inline std::string counters(const kwtally::KeywordMap& map, std::string_view key) {
  const kwtally::KeywordEntry* entry = map.find(key);
  if (entry == nullptr) return "none";
  // For example valid 2, invalid 1, not_applicable 0 gives "2/1/0".
  return std::to_string(entry->valid) + "/" + std::to_string(entry->invalid) + "/" +
         std::to_string(entry->not_applicable);
}

// Sum of all counters of a map: 0 exactly when nothing was traced.
inline std::uint64_t traced(const kwtally::KeywordMap& map) {
  std::uint64_t sum = 0;
  // Walks entries by index rather than key order, since the sum does not depend on order.
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
    sum += map.entry(i).valid + map.entry(i).invalid + map.entry(i).not_applicable;
  }
  return sum;
}

}  // namespace lumivore::openapi::testing

// Test helpers for the Markdown and terminal reports: small OpenAPI 3.0 documents written as a list
// of operations, and coverage states set directly on the loaded model's counters.
#pragma once

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "http/method.h"
#include "openapi/model/api_spec.h"
#include "openapi/load/document_loader.h"
#include "reports/operation_report.h"

namespace lumivore::openapi::testing {

// One operation of a generated document. Each parameter is written "name" (a query parameter) or
// "location:name", with the schema {"type": "integer", "minimum": 1}; a trailing "*" adds an
// "example" to the schema. `responses` declares the statuses "200", "201", ...; `with_default` adds a
// "default" response.
struct OperationSpec {
  std::string method;  // lower case, as the document writes it
  std::string path;
  std::vector<std::string> params = {};
  int responses = 1;
  bool with_default = false;
};

// The document's JSON text. Operations of one path are grouped under it in the order given.
inline std::string document_text(const std::vector<OperationSpec>& operations) {
  std::vector<std::string> paths;
  std::vector<std::string> items;
  for (const OperationSpec& op : operations) {
    std::string params;
    for (std::string name : op.params) {
      if (!params.empty()) params += ", ";
      std::string in = "query";
      if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
        in = name.substr(0, colon);
        name.erase(0, colon + 1);
      }
      const bool example = !name.empty() && name.back() == '*';
      if (example) name.pop_back();
      params += fmt::format(
          R"({{"name": "{}", "in": "{}", "required": true, "schema": {{"type": "integer", "minimum": 1{}}}}})", name,
          in, example ? R"(, "example": 5)" : "");
    }
    std::string responses;
    for (int i = 0; i < op.responses; ++i) {
      if (!responses.empty()) responses += ", ";
      responses += fmt::format(R"("{}": {{"description": "ok"}})", 200 + i);
    }
    if (op.with_default) responses += std::string(responses.empty() ? "" : ", ") + R"("default": {"description": "d"})";
    const std::string member =
        fmt::format(R"("{}": {{"parameters": [{}], "responses": {{{}}}}})", op.method, params, responses);
    std::size_t at = 0;
    while (at < paths.size() && paths[at] != op.path) ++at;
    if (at == paths.size()) {
      paths.push_back(op.path);
      items.push_back(member);
    } else {
      items[at] += ", " + member;
    }
  }
  std::string text = R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {)";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format(R"("{}": {{{}}})", paths[i], items[i]);
  }
  return text + "}}";
}

inline ApiSpec load(const std::vector<OperationSpec>& operations) {
  const JsonReadResult parsed = read_json(document_text(operations));
  EXPECT_TRUE(parsed.ok()) << document_text(operations);
  return load_api_document(parsed.value(), std::nullopt, std::nullopt);
}

inline Operation& operation(ApiSpec& spec, std::string_view path, http::Method method) {
  PathItem* item = spec.find_item(path);
  if (item == nullptr || item->get(method) == nullptr) {
    ADD_FAILURE() << "no operation " << path;
    static Operation none;
    return none;
  }
  return *item->get(method);
}

// How a parameter was exercised.
enum class Sent : std::uint8_t {
  never,   // hit count 0
  partly,  // hit, every counted keyword seen valid only (its "minimum" stays partial)
  fully,   // hit, every counted keyword seen valid and invalid
  // (either way an example in the schema counts as used)
};

inline void send(Parameter& parameter, Sent how) {
  kwtally::KeywordMap& map = parameter.model().keyword_map;
  if (how == Sent::never) return;
  map.add_hit();
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
    if (map.entry(i).kind.tag == kwtally::KeywordKindTag::example) map.count(i, kwtally::EvaluationOutcome::valid);
    if (!reports::is_counted_request_keyword(map.key(i), map.entry(i))) continue;
    map.count(i, kwtally::EvaluationOutcome::valid);
    if (how == Sent::fully) map.count(i, kwtally::EvaluationOutcome::invalid);
  }
  const reports::ParameterKeywordCounts counts = reports::count_parameter_keywords(map);
  EXPECT_EQ(counts.all_full(), how == Sent::fully) << "fixture schema lost its two-way keyword";
}

// Marks the operation hit `hits` times and its parameters exercised as given, in parameter order.
inline void exercise(Operation& op, std::uint64_t hits, const std::vector<Sent>& parameters) {
  op.hits = hits;
  ASSERT_EQ(parameters.size(), op.parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) send(op.parameters[i], parameters[i]);
}

}  // namespace lumivore::openapi::testing

// The work budget of an exchange: small hostile documents and bodies whose validation would take
// minutes and gigabytes run out of it instead. The body is then recorded like one that did not
// decode (its model's hits rise, none of its keyword counts stay) and nothing else of the exchange
// is lost. What is asserted is the work (the budget ran out, counts applied or not), never a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jsonschema/work_budget.h"
#include "openapi/record/recording_plan.h"
#include "testing/recording_test_support.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using http::Method;
using lumivore::testing::json;
using testing::coverage_for;
using testing::json_response;
using testing::operation;
using testing::request;
using testing::traced;

std::string schema_ref(const std::string& name) { return R"({"$ref": "#/components/schemas/)" + name + R"("})"; }

// POST /p?n=... with `schema` for the request and the 200 response body, an integer query
// parameter "n", and `components` as the document's schemas.
std::string document(const std::string& schema, const std::string& components) {
  return R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/p": {"post": {
    "parameters": [{"name": "n", "in": "query", "schema": {"type": "integer"}}],
    "requestBody": {"content": {"application/json": {"schema": )" +
         schema + R"(}}},
    "responses": {"200": {"description": "", "content": {"application/json": {"schema": )" +
         schema + R"(}}}}}}},
    "components": {"schemas": {)" +
         components + "}}}";
}

// S0 = {"anyOf": [S1, S1]}, ... : the same subschema applied twice per level.
std::string doubling_any_of(int levels) {
  std::string components;
  for (int i = 0; i < levels; ++i) {
    const std::string next = schema_ref("S" + std::to_string(i + 1));
    components += "\"S" + std::to_string(i) + R"(": {"anyOf": [)" + next + ", " + next + "]}, ";
  }
  return components + "\"S" + std::to_string(levels) + R"(": {"type": "integer"})";
}

// One key evaluated twice per level: by "properties" and by "patternProperties".
const std::string kTwiceByKey = R"("R": {"type": "object", "properties": {"a": )" + schema_ref("R") +
                                R"(}, "patternProperties": {"^a$": )" + schema_ref("R") + "}}";

// Objects and arrays each meet the schema again through several keywords at once.
const std::string kManyApplicators = R"("R": {"dependentSchemas": {"a": {"properties": {"a": )" + schema_ref("R") +
                                     R"(}}}, "propertyNames": )" + schema_ref("N") + R"(, "properties": {"a": )" +
                                     schema_ref("R") + R"(}, "contains": )" + schema_ref("R") +
                                     R"(, "prefixItems": [)" + schema_ref("R") + R"(], "items": )" + schema_ref("R") +
                                     R"(}, "N": {"anyOf": [{"minLength": 1}, {"maxLength": 3}]})";

std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// `patterns` "patternProperties" that each take exponential steps on keys of many "a"s.
std::string many_patterns(int patterns) {
  std::string members;
  for (int i = 0; i < patterns; ++i) {
    members += std::string(i ? ", " : "") + R"("^(a|a)*b)" + std::to_string(i) + R"(": {"type": "integer"})";
  }
  return R"("R": {"type": "object", "patternProperties": {)" + members + "}}";
}

std::string many_keys(int keys) {
  std::string body = "{";
  for (int i = 0; i < keys; ++i) {
    body += std::string(i ? ", " : "") + "\"" + std::string(28, 'a') + std::to_string(i) + "\": 1";
  }
  return body + "}";
}

struct Hostile {
  const char* name;
  std::string components;
  std::string root;    // the schema of the bodies
  std::string body;    // runs out of the budget
  std::string benign;  // the same shape, small: counted as ever ("": every body runs out)
};

std::vector<Hostile> hostile_cases() {
  return {
      {"anyOf doubled 26 levels", doubling_any_of(26), schema_ref("S0"), "5", ""},
      {"properties and patternProperties on one key, 24 deep", kTwiceByKey, schema_ref("R"),
       nested(24, R"({"a": )", "{}", "}"), nested(3, R"({"a": )", "{}", "}")},
      {"dependentSchemas, propertyNames, contains, prefixItems", kManyApplicators, schema_ref("R"),
       nested(20, R"({"a": [)", "[]", "]}"), nested(2, R"({"a": [)", "[]", "]}")},
      {"1000 keys against 1000 patterns", many_patterns(1000), schema_ref("R"), many_keys(1000), R"({"b0": 1})"},
      {"2000 strings against a pathological pattern", R"("P": {"pattern": "^(\\w+\\s?)*$"})",
       R"({"type": "array", "items": )" + schema_ref("P") + "}",
       "[" + nested(1999, "\"" + std::string(40, 'a') + "!\", ", "", "") + "\"x\"]", R"(["a b"])"},
  };
}

TEST(WorkBudget, HostileBodiesRunOutAndCountLikeBodiesThatDidNotDecode) {
  for (const Hostile& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    ApiCoverage coverage = coverage_for(document(c.root, c.components));
    Operation& op = operation(coverage, "/p", Method::POST);
    const Parameter* query = nullptr;
    const Parameter* body = nullptr;
    for (const Parameter& parameter : op.parameters) (parameter.is_body() ? body : query) = &parameter;
    ASSERT_TRUE(query != nullptr && body != nullptr);
    const SchemaModel& request_model = body->model();
    const kwtally::KeywordMap& request_map = request_model.keyword_map;
    const kwtally::KeywordMap& response_map = op.responses[0].content[0].keyword_map;

    // The work itself: the validation of the body runs out of a whole exchange's budget.
    jsonschema::WorkBudget budget = jsonschema::WorkBudget::for_input(2 * c.body.size());
    class Dropping final : public jsonschema::KeywordEventSink {
      void on_keyword_event(const jsonschema::KeywordEvent&) override {}
    } sink;
    EXPECT_EQ(request_model.validator.validate_traced(json(c.body), sink, budget), jsonschema::Verdict::out_of_work);

    const auto record = [&](const std::string& payload) {
      coverage.record_interaction(request(Method::POST, "http://h/p?n=3", 1, json_response(200, payload),
                                          {{"Content-Type", "application/json"}}, payload));
    };
    record(c.body);
    EXPECT_EQ(op.hits, 1u);
    EXPECT_EQ(op.responses[0].hits, 1u);
    EXPECT_EQ(testing::counters(query->model().keyword_map, "/type"), "1/0/0") << "checked before the body";
    EXPECT_EQ(request_map.hits(), 1u);
    EXPECT_EQ(response_map.hits(), 1u);
    EXPECT_EQ(traced(request_map), 0u) << "no count of a body that ran out stays";
    EXPECT_EQ(traced(response_map), 0u) << "the exchange's budget was spent";

    if (c.benign.empty()) continue;
    // The next exchange has a budget of its own.
    record(c.benign);
    EXPECT_EQ(request_map.hits(), 2u);
    EXPECT_GT(traced(request_map), 0u);
    EXPECT_GT(traced(response_map), 0u);
  }
}

// Work that grows with the document times the values, each row one exchange: an "enum" of many members
// against as many values is looked up by hash (its units stay within `most`, some per value; a scan
// member by member would take minutes), and a "regex" format text pays for its compile by its bytes
// (at least `least` units). The counts are those of the values' first equal members, however they
// are written.
struct Costly {
  const char* name;
  const char* path;
  std::string document;
  Interaction exchange;
  std::int64_t least;
  std::int64_t most;
  std::vector<std::pair<std::string, std::string>> counts;  // key, counters
};

std::vector<Costly> costly_cases() {
  constexpr int kMembers = 40000;
  // 0.5, 1.5, ... and last 1.50 again; the body writes each value with a trailing 0.
  std::string decimals = "[";
  std::string body = "[";
  for (int i = 0; i < kMembers; ++i) {
    decimals += std::to_string(i) + ".5, ";
    body += std::string(i ? ", " : "") + std::to_string(i) + ".50";
  }
  decimals += "1.50]";
  body += ", \"1.5\", 7]";
  // m0 ... m39999 as the members of an exploded query array, every one sent.
  std::string names = "[";
  std::string query;
  for (int i = 0; i < kMembers; ++i) {
    names += std::string(i ? ", " : "") + "\"m" + std::to_string(i) + "\"";
    query += std::string(i ? "&" : "") + "v=m" + std::to_string(i);
  }
  names += "]";
  // 100 regex texts of 10 KB, and one that does not compile.
  std::string regexes = "[";
  for (int i = 0; i < 100; ++i) regexes += "\"" + nested(1000, "(a|b)*c", "", "") + "\", ";
  regexes += "\"(\"]";
  // 1,000 short texts that compile to some 200 times their size.
  std::string repeats = "[";
  for (int i = 0; i < 1000; ++i) repeats += std::string(i ? ", " : "") + R"("(?:a{100}){200}")";
  repeats += "]";
  const auto post = [](const std::string& payload) {
    return request(Method::POST, "http://h/p", 1, std::nullopt, {{"Content-Type", "application/json"}}, payload);
  };
  const std::string get_document =
      R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/q": {"get": {
      "parameters": [{"name": "v", "in": "query", "explode": true, "schema": {"type": "array", "items": {"enum": )" +
      names + R"(}}}], "responses": {"200": {"description": ""}}}}}})";
  return {
      {"40,000 decimals against an enum of as many",
       "/p",
       document(R"({"type": "array", "items": {"enum": )" + decimals + "}}", R"("X": {})"),
       post(body),
       0,
       8 * kMembers,
       {{"/items/enum/0", "1/0/0"},
        {"/items/enum/1", "1/0/0"},
        {"/items/enum/39999", "1/0/0"},
        {"/items/enum/40000", "0/0/0"},
        {"/items/enum", "40000/2/0"}}},
      {"40,000 query values against an enum of as many",
       "/q",
       get_document,
       request(Method::GET, "http://h/q?" + query + "&v=m", 1),
       0,
       8 * kMembers,
       {{"/items/enum/0", "1/0/0"}, {"/items/enum/39999", "1/0/0"}, {"/items/enum", "40000/1/0"}}},
      {"100 regex texts of 10 KB",
       "/p",
       document(R"({"type": "array", "items": {"format": "regex"}})", R"("X": {})"),
       post(regexes),
       100 * 7000 * jsonschema::kRegexCompileUnitsPerByte,
       jsonschema::kMaxWorkUnits,
       {{"/items/format", "100/1/0"}}},
      {"1,000 regex texts that compile to large code",
       "/p",
       document(R"({"type": "array", "items": {"format": "regex"}})", R"("X": {})"),
       post(repeats),
       1000 * 300,
       jsonschema::kMaxWorkUnits,
       {{"/items/format", "1000/0/0"}}},
  };
}

TEST(WorkBudget, LargeEnumsAndRegexTextsCostWhatTheyRead) {
  for (const Costly& c : costly_cases()) {
    SCOPED_TRACE(c.name);
    ApiCoverage coverage = coverage_for(c.document);
    RecordingPlan plan;
    coverage.plan_interaction(c.exchange, plan);
    const std::size_t bytes = c.exchange.body ? c.exchange.body->size() : 0;
    const std::int64_t spent = jsonschema::WorkBudget::for_input(bytes).left() - plan.counts.work().left();
    EXPECT_FALSE(plan.counts.ran_out_in()) << spent << " units";
    EXPECT_GE(spent, c.least);
    EXPECT_LE(spent, c.most);
    coverage.record_interaction(c.exchange);
    // The body's map where there is a body, else the query parameter's.
    const Operation& op = operation(coverage, c.path, c.exchange.method);
    const Parameter* counted = &op.parameters[0];
    for (const Parameter& parameter : op.parameters) {
      if (parameter.is_body()) counted = &parameter;
    }
    for (const auto& [key, expected] : c.counts) {
      EXPECT_EQ(testing::counters(counted->model().keyword_map, key), expected) << key;
    }
  }
}

// The units a traced validation of `body` by `model` takes from `budget` (what is left is written back).
std::int64_t units_of(const SchemaModel& model, const std::string& body, jsonschema::WorkBudget& budget) {
  class Dropping final : public jsonschema::KeywordEventSink {
    void on_keyword_event(const jsonschema::KeywordEvent&) override {}
  } sink;
  const std::int64_t before = budget.left();
  (void)model.validator.validate_traced(json(body), sink, budget);
  return before - budget.left();
}

// An exchange has one budget, which its request and response validations share and which grows with
// the bytes of both bodies.
TEST(WorkBudget, OneBudgetPerExchangeGrowsWithBothBodies) {
  const auto exchange = [](const std::string& request_body, const std::string& response_body) {
    return request(Method::POST, "http://h/p", 1, json_response(200, response_body),
                   {{"Content-Type", "application/json"}}, request_body);
  };
  const auto body_model = [](Operation& op) -> const SchemaModel& {
    for (const Parameter& parameter : op.parameters) {
      if (parameter.is_body()) return parameter.model();
    }
    ADD_FAILURE() << "no body";
    return op.parameters[0].model();
  };
  {
    SCOPED_TRACE("the request body spends most of it: the response body runs out");
    ApiCoverage coverage = coverage_for(document(schema_ref("S0"), doubling_any_of(17)));
    Operation& op = operation(coverage, "/p", Method::POST);
    const kwtally::KeywordMap& response_map = op.responses[0].content[0].keyword_map;
    // Validating "5" takes more than half of the budget of an exchange of two such bodies.
    jsonschema::WorkBudget budget = jsonschema::WorkBudget::for_input(2);
    const std::int64_t one = units_of(body_model(op), "5", budget);
    ASSERT_TRUE(one > jsonschema::WorkBudget::for_input(2).left() / 2 && !budget.exhausted()) << one;
    coverage.record_interaction(exchange("5", "5"));
    EXPECT_GT(traced(body_model(op).keyword_map), 0u);
    EXPECT_EQ(response_map.hits(), 1u);
    EXPECT_EQ(traced(response_map), 0u) << "the response body ran out of what the request body left";
  }
  {
    SCOPED_TRACE("a large response body after a tiny request body is counted whole");
    ApiCoverage coverage =
        coverage_for(document(R"({"type": "array", "items": {"type": "integer", "minimum": 0, "maximum": 9}})", ""));
    Operation& op = operation(coverage, "/p", Method::POST);
    const MediaTypeModel& response_model = op.responses[0].content[0];
    std::string large = "[";
    for (int i = 0; i < 800000; ++i) large += "1, ";
    large += "1]";
    // The response body alone takes more than the budget of an exchange without bodies.
    jsonschema::WorkBudget base(jsonschema::kBaseWorkUnits);
    (void)units_of(response_model, large, base);
    ASSERT_TRUE(base.exhausted());
    coverage.record_interaction(exchange("[]", large));
    EXPECT_EQ(testing::counters(response_model.keyword_map, "/items/maximum"), "800001/0/0");
  }
}

TEST(WorkBudget, ModestDoublingStaysWithinIt) {
  ApiCoverage coverage = coverage_for(document(schema_ref("S0"), doubling_any_of(12)));
  coverage.record_interaction(
      request(Method::POST, "http://h/p", 1, json_response(200, "5"), {{"Content-Type", "application/json"}}, "5"));
  Operation& op = operation(coverage, "/p", Method::POST);
  EXPECT_GT(traced(op.responses[0].content[0].keyword_map), 0u);
  for (const Parameter& parameter : op.parameters) {
    if (parameter.is_body()) {
      EXPECT_GT(traced(parameter.model().keyword_map), 0u);
    }
  }
}

}  // namespace
}  // namespace lumivore::openapi

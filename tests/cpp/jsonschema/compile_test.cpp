// Compiling: the meta-schema check and its located errors, the retry loop that removes refused
// "pattern" members, OpenAPI keyword values, base URIs and remote retrieval.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "jsonschema/eval_context.h"
#include "jsonschema/pattern_removal.h"
#include "jsonschema/shared_nodes.h"
#include "jsonschema/validator.h"
#include "loopback_server.h"
#include "testing/json_literal.h"
#include "testing/validator_behaviour.h"

using namespace lumivore;
using namespace lumivore::jsonschema;

namespace {

using lumivore::testing::json;

ValidatorOptions draft(Draft d) {
  ValidatorOptions options;
  options.draft = d;
  return options;
}

class EventCounter : public KeywordEventSink {
 public:
  void on_keyword_event(const KeywordEvent& event) override { locations.emplace_back(event.keyword_location); }
  std::vector<std::string> locations;
};

// ---------------------------------------------------------------- located compile errors

struct ErrorCase {
  Draft draft;
  const char* schema;
  const char* location;
};

TEST(CompileErrors, NameTheOffendingPlace) {
  const ErrorCase cases[] = {
      {Draft::draft4, R"({"type": "text"})", "/type"},
      {Draft::draft2020_12, R"({"type": "text"})", "/type"},
      {Draft::draft4, R"({"minLength": "a"})", "/minLength"},
      {Draft::draft4, R"({"properties": {"a": {"pattern": 5}}})", "/properties/a/pattern"},
      {Draft::draft2020_12, R"({"properties": {"a": {"pattern": 5}}})", "/properties/a/pattern"},
      {Draft::draft4, R"({"properties": {"a": {"pattern": "("}}})", "/properties/a/pattern"},
      {Draft::draft2020_12, R"({"items": {"$ref": "#/$defs/missing"}})", "/items/$ref"},
      {Draft::draft4, R"({"nullable": 1})", "/nullable"},
      {Draft::draft2020_12, R"({"patternProperties": {"(": {}}})", "/patternProperties"},
  };
  for (const ErrorCase& c : cases) {
    CompileResult result = compile_validator(json(c.schema), draft(c.draft));
    ASSERT_FALSE(result.ok()) << c.schema;
    EXPECT_EQ(result.error().location, c.location) << c.schema << ": " << result.error().message;
  }
}

TEST(CompileErrors, NullableMustBeBoolean) {
  for (const char* schema : {R"({"nullable": 1})", R"({"x-nullable": "true"})"}) {
    CompileResult result = compile_validator(json(schema), draft(Draft::draft4));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "`nullable` value should be boolean");
  }
  EXPECT_TRUE(compile_validator(json(R"({"nullable": true})"), draft(Draft::draft4)).ok());
}

TEST(CompileErrors, BooleansAndEmptyObjectSkipTheMetaSchema) {
  for (const char* schema : {"true", "false", "{}"}) {
    for (Draft d : {Draft::draft4, Draft::draft2020_12})
      EXPECT_TRUE(compile_validator(json(schema), draft(d)).ok()) << schema;
  }
}

TEST(CompileErrors, HostileNestingIsAnErrorNotACrash) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += R"({"items": )";
  deep += "{}";
  for (int i = 0; i < 5000; ++i) deep += "}";
  JsonReadResult read = read_json(deep, kMaxJsonDepth);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(compile_validator(read.value(), draft(Draft::draft2020_12)).ok());
  ValidatorOptions unchecked = draft(Draft::draft2020_12);
  unchecked.check_meta_schema = false;
  EXPECT_FALSE(compile_validator(read.value(), unchecked).ok());
}

TEST(Evaluation, ReferenceLoopWithoutProgressFailsInsteadOfOverflowing) {
  CompileResult result = compile_validator(
      json(R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})"));
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().is_valid(json("1")));
  EventCounter sink;
  EXPECT_FALSE(result.value().validate_traced(json("1"), sink));
}

// Two branches per level that both loop back to their own schema, one of them on the same instance:
// stopped only by the depth cap, each level of nesting multiplied the work by about that cap (a
// nesting of three ran for hours). The loop now ends at its first repetition; a loop that advances
// in the instance still recurses normally, and the same schema met again beside itself is no loop.
TEST(Evaluation, ReferenceLoopsWithoutProgressEndAtTheirFirstRepetition) {
  const char* schemas[] = {
      R"({"$defs": {"o": {"anyOf": [{"$ref": "#/$defs/o"}, {"type": "array", "items": {"$ref": "#/$defs/o"}},
                                    {"type": "integer"}]}}, "$ref": "#/$defs/o"})",
      R"({"$defs": {"o": {"oneOf": [{"$ref": "#/$defs/o"}, {"type": "array", "items": {"$ref": "#/$defs/o"}},
                                    {"type": "integer"}]}}, "$ref": "#/$defs/o"})",
      R"({"allOf": [{"$ref": "#"}], "items": {"$ref": "#"}})",
  };
  const JsonValue nested = json("[[1]]");  // took from seconds to minutes before
  for (const char* text : schemas) {
    CompileResult result = compile_validator(json(text));
    ASSERT_TRUE(result.ok()) << text;
    (void)result.value().is_valid(nested);
    // One event per evaluated keyword, so the count is the work done: a loop cut only by the depth
    // cap multiplied it by about that cap at each level of nesting.
    EventCounter sink;
    (void)result.value().validate_traced(nested, sink);
    EXPECT_LE(sink.locations.size(), 100u) << text;
  }
  CompileResult anyof = compile_validator(json(schemas[0]));
  EXPECT_TRUE(anyof.value().is_valid(nested)) << "the integer branch at the bottom";
  EXPECT_FALSE(anyof.value().is_valid(json("[[\"x\"]]")));
  CompileResult list = compile_validator(json(R"({"properties": {"next": {"$ref": "#"}, "v": {"type": "integer"}}})"));
  EXPECT_FALSE(list.value().is_valid(json(R"({"next": {"next": {"v": "x"}}})")));
  EXPECT_TRUE(list.value().is_valid(json(R"({"next": {"next": {"v": 1}}})")));
  CompileResult twice = compile_validator(json(
      R"({"$defs": {"int": {"type": "integer"}}, "allOf": [{"properties": {"foo": {"$ref": "#/$defs/int"}}},
                                                          {"additionalProperties": {"$ref": "#/$defs/int"}}]})"));
  EXPECT_TRUE(twice.value().is_valid(json(R"({"foo": 1})")));
  EXPECT_FALSE(twice.value().is_valid(json(R"({"foo": "a"})")));
}

// Plain evaluation follows "allOf" and "$ref" chains directly and makes "type" and "nullable": false
// checks itself; traced evaluation enters every node. Both must give the same verdict, at the
// evaluation depth cap too.
TEST(Evaluation, PlainAndTracedAgreeOnFoldedChecks) {
  struct Case {
    Draft draft;
    const char* schema;
  };
  const Case cases[] = {
      {Draft::draft4, R"({"type": "string", "nullable": false})"},
      {Draft::draft4, R"({"nullable": false})"},
      {Draft::draft4, R"({"type": ["integer", "null"], "x-nullable": false})"},
      {Draft::draft4, R"({"type": "integer", "nullable": true})"},
      {Draft::draft4, R"({"allOf": [{"type": "number"}, {"$ref": "#/definitions/x"}],
                          "definitions": {"x": {"nullable": false, "allOf": [{}, {"not": {"type": "string"}}]}}})"},
      {Draft::draft4, R"({"allOf": [{"$ref": "#/definitions/x"}], "definitions": {"x": {"allOf": [{}]}}})"},
      {Draft::draft2020_12, R"({"allOf": [{"type": "integer"}, {"allOf": [{"minimum": 2}, true]}]})"},
      {Draft::draft2020_12,
       R"({"anyOf": [{"allOf": [{"$ref": "#/$defs/f"}]}, {"type": "null"}], "$defs": {"f": false}})"},
  };
  const char* instances[] = {"null", "\"null\"", "\"NULL\"", "1", "1.0", "2", "1.5", "\"x\"", "[]", "{}", "true"};
  for (const Case& c : cases) {
    CompileResult result = compile_validator(json(c.schema), draft(c.draft));
    ASSERT_TRUE(result.ok()) << c.schema;
    for (const char* text : instances) {
      EventCounter sink;
      const JsonValue instance = json(text);
      EXPECT_EQ(result.value().is_valid(instance), result.value().validate_traced(instance, sink))
          << c.schema << " with " << text;
    }
  }
  // Each level of nesting enters several nodes, some of them only through the chains plain
  // evaluation skips, or only nodes without chains (traced through their lighter entry): the
  // verdicts change at the same depth.
  const char* deep_schemas[] = {
      R"({"$defs": {"a": {"allOf": [{"$ref": "#/$defs/b"}]}, "b": {"type": "array", "items": {"$ref": "#/$defs/a"}}},
          "$ref": "#/$defs/a"})",
      R"({"type": "array", "items": {"$ref": "#"}})",
  };
  for (const char* schema : deep_schemas) {
    CompileResult deep = compile_validator(json(schema));
    ASSERT_TRUE(deep.ok());
    std::set<bool> verdicts;
    for (unsigned depth = kMaxEvaluationDepth / 10; depth <= kMaxEvaluationDepth; ++depth) {
      const JsonValue instance = json((std::string(depth, '[') + std::string(depth, ']')).c_str());
      EventCounter sink;
      const bool plain = deep.value().is_valid(instance);
      EXPECT_EQ(plain, deep.value().validate_traced(instance, sink)) << schema << " at depth " << depth;
      verdicts.insert(plain);
    }
    EXPECT_EQ(verdicts.size(), 2u) << schema << ": the depth cap lies inside the range";
  }
  // A leaf of one "type" that the walk of declared properties ("b") or the loop over items ("c") decides
  // itself meets the cap where its node would (both two levels below the node of "a", whose levels go
  // by two).
  CompileResult leaves = compile_validator(json(R"({"properties": {"a": {"$ref": "#"},
      "b": {"properties": {"s": {"type": "string"}}}, "c": {"items": {"type": "string"}}}})"));
  ASSERT_TRUE(leaves.ok());
  for (const char* innermost : {R"({"b": {"s": "s"}})", R"({"c": ["s"]})"}) {
    std::set<bool> verdicts;
    for (unsigned depth = kMaxEvaluationDepth / 10; depth + 2 <= kMaxEvaluationDepth; ++depth) {  // the reader's cap
      std::string text;
      for (unsigned i = 0; i < depth; ++i) text += R"({"a": )";
      const JsonValue instance = json((text + innermost + std::string(depth, '}')).c_str());
      EventCounter sink;
      const bool plain = leaves.value().is_valid(instance);
      EXPECT_EQ(plain, leaves.value().validate_traced(instance, sink)) << innermost << " at depth " << depth;
      verdicts.insert(plain);
    }
    EXPECT_EQ(verdicts.size(), 2u) << innermost << ": the depth cap lies inside the range";
  }
}

// ---------------------------------------------------------------- definitions shared across compiles

// Each schema carries the same definitions at the same place, sharing their value nodes, as a load's
// hydrated schemas do.
JsonValue with_definitions(const char* root, const JsonValue& components) {
  JsonValue schema = json(root);
  schema.set("components", components);
  return schema;
}

// A compile that uses definitions compiled before behaves as its own compile: the same events,
// verdicts, work units and errors, whatever was compiled first. B is reached from inside the cycle
// A <-> B and from outside it: which of its references closes the cycle depends on where a compile
// enters, so what a compile entering at A made (a closure entry) serves only compiles that enter at A
// before they have made any of it; W reaches the cycle through A, and a compile that made B first
// must compile W itself. Mid and Leaf reach no cycle and are shared, but not into a schema whose
// Leaf differs (Mid is the same value there).
TEST(SharedNodes, ACompileThatUsesThemBehavesAsItsOwnInEveryOrder) {
  const JsonValue components = json(R"({"schemas": {
      "A": {"type": "object", "properties": {"b": {"$ref": "#/components/schemas/B"},
                                             "mid": {"$ref": "#/components/schemas/Mid"}}},
      "B": {"properties": {"a": {"$ref": "#/components/schemas/A"}, "leaf": {"$ref": "#/components/schemas/Leaf"}},
            "required": ["a"]},
      "W": {"properties": {"a": {"$ref": "#/components/schemas/A"}}},
      "Mid": {"properties": {"leaf": {"$ref": "#/components/schemas/Leaf"}, "n": {"type": "integer", "nullable": true}}},
      "Leaf": {"type": "object", "properties": {"v": {"type": "integer", "example": 3}}}}})");
  JsonValue other = components;
  resolve_pointer_mut(other, "/schemas")->set("Leaf", json(R"({"type": "string"})"));
  const std::vector<JsonValue> schemas = {
      with_definitions(R"({"$ref": "#/components/schemas/A"})", components),
      with_definitions(R"({"$ref": "#/components/schemas/B"})", components),
      with_definitions(R"({"properties": {"m": {"$ref": "#/components/schemas/Mid"}},
                           "allOf": [{"$ref": "#/components/schemas/Leaf"}]})",
                       components),
      with_definitions(R"({"$ref": "#/components/schemas/Mid"})", other),
      with_definitions(R"({"$ref": "#/components/schemas/W"})", components),
      with_definitions(R"({"properties": {"b": {"$ref": "#/components/schemas/B"},
                                          "w": {"$ref": "#/components/schemas/W"}}})",
                       components),
  };
  const std::vector<JsonValue> instances = {
      json(R"({"b": {"a": {"b": {"leaf": {"v": 1}}, "mid": {"leaf": {"v": "x"}, "n": null}}, "leaf": {"v": 2}}})"),
      json(R"({"b": {"a": {"b": {"a": 5}}}, "mid": {"leaf": "s"}, "a": {}})"),
      json(R"({"m": {"leaf": {"v": 1}, "n": 1.5}, "leaf": {"v": 3}, "v": 3})"),
      json(R"({"leaf": "s", "a": {"mid": {}, "b": {"a": {}}}, "w": {"a": {"b": {"a": {}}}}})"),
      json(R"("x")"),
      json("{}"),
  };
  ValidatorOptions own = draft(Draft::draft4);
  std::vector<std::string> expected;
  for (const JsonValue& schema : schemas) {
    CompileResult alone = compile_validator(schema, own);
    ASSERT_TRUE(alone.ok());
    std::string behaviour;
    for (const JsonValue& instance : instances) {
      behaviour += lumivore::testing::validator_behaviour(alone.value(), instance);
    }
    expected.push_back(behaviour);
  }
  std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
  do {
    ValidatorOptions options = own;
    options.shared_nodes = std::make_shared<SharedNodes>();
    for (std::size_t i : order) {
      CompileResult shared = compile_validator(schemas[i], options);
      ASSERT_TRUE(shared.ok());
      std::string behaviour;
      for (const JsonValue& instance : instances) {
        behaviour += lumivore::testing::validator_behaviour(shared.value(), instance);
      }
      ASSERT_EQ(behaviour, expected[i]) << "schema " << i << " in the order " << ::testing::PrintToString(order);
    }
    // Mid and Leaf twice each (for each Leaf), and what the first compiles to enter the cycle made.
    EXPECT_GE(options.shared_nodes->size(), 5u);
  } while (std::next_permutation(order.begin(), order.end()));
}

// A definition is used from an earlier compile only where its whole closure fits under the compile
// depth cap: a compile that reaches it deeper fails as its own compile does.
TEST(SharedNodes, ACompileTooDeepForThemFailsAsItsOwn) {
  std::string text = R"({"schemas": {)";
  constexpr int kChain = 150;  // two levels each: past kMaxCompileDepth from its start, not from its middle
  for (int i = 0; i < kChain; ++i) {
    text += "\"D" + std::to_string(i) + "\": {\"properties\": {\"n\": {\"$ref\": \"#/components/schemas/D" +
            std::to_string(i + 1) + "\"}}},";
  }
  text += "\"D" + std::to_string(kChain) + "\": {\"type\": \"integer\"}}}";
  const JsonValue components = json(text);
  const JsonValue middle = with_definitions(R"({"$ref": "#/components/schemas/D100"})", components);
  const JsonValue start = with_definitions(R"({"$ref": "#/components/schemas/D0"})", components);
  ValidatorOptions options = draft(Draft::draft4);
  CompileResult alone = compile_validator(start, options);
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error().message, "Schema nested too deeply");
  options.shared_nodes = std::make_shared<SharedNodes>();
  ASSERT_TRUE(compile_validator(middle, options).ok());
  EXPECT_GT(options.shared_nodes->size(), 0u);
  CompileResult shared = compile_validator(start, options);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().location, alone.error().location);
  EXPECT_EQ(shared.error().message, alone.error().message);
}

// ---------------------------------------------------------------- pattern removal

TEST(PatternRemoval, RefusedPatternIsRemovedAndPutBack) {
  JsonValue schema = json(R"({"type": "string", "pattern": "["})");
  PatternRemovalResult result = compile_removing_invalid_patterns(schema, draft(Draft::draft2020_12));
  ASSERT_TRUE(result.ok());
  const PatternsRemoved& done = result.value();
  ASSERT_EQ(done.removed.size(), 1u);
  EXPECT_EQ(done.removed[0].location, "/pattern");
  EXPECT_EQ(done.removed[0].value, JsonValue::string("["));
  EXPECT_EQ(*schema.find("pattern"), JsonValue::string("["));
  EventCounter sink;
  EXPECT_TRUE(done.validator.validate_traced(JsonValue::string("anything"), sink));
  EXPECT_EQ(sink.locations, (std::vector<std::string>{"/type", ""}));
}

TEST(PatternRemoval, TwoRefusedPatternsTakeThreeAttempts) {
  JsonValue schema = json(R"({"properties": {"a": {"pattern": "["}, "b": {"pattern": "(?<"}}})");
  PatternRemovalResult result = compile_removing_invalid_patterns(schema, draft(Draft::draft4));
  ASSERT_TRUE(result.ok());
  const PatternsRemoved& done = result.value();
  ASSERT_EQ(done.removed.size(), 2u);
  EXPECT_EQ(done.removed[0].location, "/properties/a/pattern");
  EXPECT_EQ(done.removed[1].location, "/properties/b/pattern");
  EXPECT_EQ(done.attempts, 2);  // two failed attempts, the third succeeds
  EXPECT_NE(resolve_pointer(schema, "/properties/b/pattern"), nullptr);
}

TEST(PatternRemoval, OtherFailuresEndAfterFiveAttempts) {
  JsonValue schema = json(R"({"type": "text"})");
  PatternRemovalResult result = compile_removing_invalid_patterns(schema, draft(Draft::draft4));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().attempts, 5);
  EXPECT_EQ(result.error().error.location, "/type");
}

TEST(PatternRemoval, AfterFiveRemovalsTheNextOtherFailureEndsAtOnce) {
  JsonValue schema = json(R"({"properties": {"a": {"pattern": 1}, "b": {"pattern": 2}, "c": {"pattern": 3},
                                              "d": {"pattern": 4}, "e": {"pattern": 5}}, "type": "text"})");
  PatternRemovalResult result = compile_removing_invalid_patterns(schema, draft(Draft::draft4));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().removed.size(), 5u);
  EXPECT_EQ(result.error().attempts, 6);
  // The removed values are not put back after a failure.
  EXPECT_EQ(resolve_pointer(schema, "/properties/a/pattern"), nullptr);
}

TEST(PatternRemoval, PropertyNamedPatternIsTakenOutAndPutBack) {
  JsonValue schema = json(R"({"properties": {"pattern": 5, "x": {"type": "integer"}}})");
  PatternRemovalResult result = compile_removing_invalid_patterns(schema, draft(Draft::draft4));
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.value().removed.size(), 1u);
  EXPECT_EQ(result.value().removed[0].location, "/properties/pattern");
  EXPECT_EQ(*resolve_pointer(schema, "/properties/pattern"), json("5"));
}

// ---------------------------------------------------------------- base URI and retrieval

struct RecordingRetriever {
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  DocumentRetriever retriever() const {
    auto log = asked;
    return [log](std::string_view uri) {
      log->emplace_back(uri);
      return RetrievedDocument{std::string(R"({"$defs": {"s": {"type": "string"}}, "type": "integer"})"), {}};
    };
  }
};

TEST(BaseUri, IdentifierWithoutTrailingHashOrDefault) {
  for (auto [schema, expected] : {std::pair{R"({"$id": "http://example.com/dir/root.json#", "$ref": "other.json"})",
                                            "http://example.com/dir/other.json"},
                                  std::pair{R"({"$ref": "other.json"})", "json-schema:///other.json"},
                                  // "ab" lies beside the resource "a", not inside it.
                                  std::pair{R"({"$id": "http://example.com/root.json", "$ref": "#/$defs/ab",
                                                "$defs": {"a": {"$id": "sub/a.json"}, "ab": {"$ref": "other.json"}}})",
                                            "http://example.com/other.json"}}) {
    RecordingRetriever recording;
    ValidatorOptions options;
    options.retriever = recording.retriever();
    CompileResult result = compile_validator(json(schema), options);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*recording.asked, std::vector<std::string>{expected});
  }
}

TEST(Retrieval, EachResourceFetchedOncePerCompile) {
  RecordingRetriever recording;
  ValidatorOptions options;
  options.retriever = recording.retriever();
  JsonValue schema = json(R"({"properties": {"a": {"$ref": "http://example.com/r.json"},
                                              "b": {"$ref": "http://example.com/r.json#/$defs/s"}}})");
  CompileResult result = compile_validator(schema, options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(recording.asked->size(), 1u);
  EXPECT_TRUE(result.value().is_valid(json(R"({"a": 1, "b": "x"})")));
  EXPECT_FALSE(result.value().is_valid(json(R"({"a": "1"})")));
  (void)compile_validator(schema, options);
  EXPECT_EQ(recording.asked->size(), 2u);  // a new compile fetches again
}

TEST(Retrieval, CachingRetrieverSharesFetchesAcrossCompiles) {
  RecordingRetriever recording;
  ValidatorOptions options;
  options.retriever = make_caching_retriever(recording.retriever());
  JsonValue schema = json(R"({"$ref": "http://example.com/r.json"})");
  EXPECT_TRUE(compile_validator(schema, options).ok());
  EXPECT_TRUE(compile_validator(schema, options).ok());
  EXPECT_EQ(recording.asked->size(), 1u);
}

TEST(Retrieval, FileUrisReadRegularFilesOnly) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumivore_retrieval_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "s.json") << R"({"type": "string"})"; }
  std::string base = "file://" + dir.string();
  EXPECT_TRUE(fetch_remote_document(base + "/s.json").text.has_value());
  EXPECT_FALSE(fetch_remote_document(base).text.has_value());  // a directory
  EXPECT_FALSE(fetch_remote_document(base + "/none.json").text.has_value());
  { std::ofstream big(dir / "big.json"); }
  std::filesystem::resize_file(dir / "big.json", kMaxRemoteDocumentBytes + 1);
  EXPECT_FALSE(fetch_remote_document(base + "/big.json").text.has_value());

  CompileResult result = compile_validator(json(("{\"$ref\": \"" + base + "/s.json\"}").c_str()));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().is_valid(JsonValue::string("x")));
  std::filesystem::remove_all(dir);
}

TEST(Retrieval, HttpBodiesOverTheCapAreRefused) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumivore_retrieval_http_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "fits.json") << "{}"; }
  { std::ofstream big(dir / "big.json"); }
  std::filesystem::resize_file(dir / "big.json", kMaxRemoteDocumentBytes + 1);
  LoopbackFileServer server(dir.string());
  ASSERT_NE(server.port(), 0);
  EXPECT_TRUE(fetch_remote_document(server.origin() + "/fits.json").text.has_value());
  RetrievedDocument big = fetch_remote_document(server.origin() + "/big.json");
  EXPECT_FALSE(big.text.has_value());
  EXPECT_EQ(big.error, "document larger than 32 MiB");
  std::filesystem::remove_all(dir);
}

// The proxy variables are read by the project's own rules (url::select_proxy), not by the HTTP
// client's: an upper-case HTTP_PROXY counts, and REQUEST_METHOD turns proxying off. The loopback
// server stands in for the proxy; it answers a proxied request (absolute target) with 404, while a
// direct request goes to port 1, where nobody listens.
TEST(Retrieval, ProxiesFollowTheEnvironmentRules) {
  const char* kVariables[] = {"HTTP_PROXY", "http_proxy", "ALL_PROXY",     "all_proxy",
                              "NO_PROXY",   "no_proxy",   "REQUEST_METHOD"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  LoopbackFileServer proxy(std::filesystem::temp_directory_path().string());
  ASSERT_NE(proxy.port(), 0);
  const std::string target = "http://127.0.0.1:1/schema.json";

  ::setenv("HTTP_PROXY", proxy.origin().c_str(), 1);
  EXPECT_EQ(fetch_remote_document(target).error, "HTTP status 404");
  ::setenv("REQUEST_METHOD", "GET", 1);
  RetrievedDocument direct = fetch_remote_document(target);
  EXPECT_FALSE(direct.text.has_value());
  EXPECT_NE(direct.error, "HTTP status 404");

  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

TEST(Retrieval, OtherSchemesAreNotFetched) {
  EXPECT_FALSE(fetch_remote_document("urn:example:a").text.has_value());
  EXPECT_FALSE(fetch_remote_document("ftp://example.com/a.json").text.has_value());
  CompileResult result = compile_validator(json(R"({"$ref": "urn:example:missing"})"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().location, "/$ref");
}

TEST(Retrieval, DynamicRefToAnAbsoluteUriIsFetched) {
  RecordingRetriever recording;
  ValidatorOptions options;
  options.retriever = recording.retriever();
  CompileResult result =
      compile_validator(json(R"({"items": {"$dynamicRef": "http://example.com/r.json#/$defs/s"}})"), options);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(recording.asked->size(), 1u);
  EXPECT_FALSE(result.value().is_valid(json("[1]")));
}

}  // namespace

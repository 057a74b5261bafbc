// The keyword tracer end to end: schema -> keyword map builder -> compiled validator -> traced
// validations -> the counters of every entry.
#include "kwtally/keyword_tracer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/internal_stop.h"
#include "tracer_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;
using testing::counters;
using testing::TracedModel;

constexpr Draft D4 = Draft::draft4;
constexpr Draft D2020 = Draft::draft2020_12;

struct Case {
  const char* name;
  Draft draft;
  const char* schema;
  std::vector<const char*> instances;  // validated in order
  std::vector<std::string> counts;     // every entry with a non-zero counter, in key order
};

const Case kCases[] = {
    // ---- plain keywords and the root entry
    {"type fails, string keyword not applicable",
     D2020,
     R"({"type": "string", "minLength": 2})",
     {"5"},
     {"=0/1/0", "/minLength=0/0/1", "/type=0/1/0"}},
    {"type and minLength pass",
     D2020,
     R"({"type": "string", "minLength": 2})",
     {R"("ab")"},
     {"=1/0/0", "/minLength=1/0/0", "/type=1/0/0"}},
    {"draft 4 exclusive bound counts at both keywords",
     D4,
     R"({"minimum": 2, "exclusiveMinimum": true})",
     {"2", "3"},
     {"=1/1/0", "/exclusiveMinimum=1/1/0", "/minimum=1/1/0"}},

    // ---- "type" members: a hit raises both counters of every member naming a type of the value
    {"type member null",
     D2020,
     R"({"type": ["string", "null"]})",
     {"null"},
     {"=1/0/0", "/type=1/0/0", "/type/1=1/1/0"}},
    {"integral number hits integer and number",
     D2020,
     R"({"type": ["integer", "number"]})",
     {"3"},
     {"=1/0/0", "/type=1/0/0", "/type/0=1/1/0", "/type/1=1/1/0"}},
    {"integral by value hits integer too",
     D2020,
     R"({"type": ["integer", "number"]})",
     {"3.0"},
     {"=1/0/0", "/type=1/0/0", "/type/0=1/1/0", "/type/1=1/1/0"}},
    {"fraction hits number only",
     D2020,
     R"({"type": ["integer", "number"]})",
     {"3.5"},
     {"=1/0/0", "/type=1/0/0", "/type/1=1/1/0"}},
    {"invalid type hits no member", D2020, R"({"type": ["integer", "null"]})", {R"("x")"}, {"=0/1/0", "/type=0/1/0"}},
    {"a type text is not an array", D2020, R"({"type": "string"})", {R"("x")"}, {"=1/0/0", "/type=1/0/0"}},

    // ---- "enum" members: the first equal member, by the validator's value equality
    {"enum member hit", D2020, R"({"enum": ["a", "b"]})", {R"("b")"}, {"=1/0/0", "/enum=1/0/0", "/enum/1=1/0/0"}},
    {"enum miss leaves members", D2020, R"({"enum": ["a", "b"]})", {R"("c")"}, {"=0/1/0", "/enum=0/1/0"}},
    {"enum of one string",
     D2020,
     R"({"enum": ["a"]})",
     {R"("a")", R"("b")"},
     {"=1/1/0", "/enum=1/1/0", "/enum/0=1/0/0"}},
    {"5.0 and 5e0 are the member 5",
     D2020,
     R"({"enum": ["5", 5]})",
     {"5.0", "5e0"},
     {"=2/0/0", "/enum=2/0/0", "/enum/1=2/0/0"}},
    {"first of two equal members",
     D2020,
     R"({"enum": [1, 1.0, {"a": [null]}]})",
     {"1", R"({"a": [null]})"},
     {"=2/0/0", "/enum=2/0/0", "/enum/0=1/0/0", "/enum/2=1/0/0"}},
    {"enum below a property, by the member's value",
     D2020,
     R"({"properties": {"k": {"enum": ["x", "y"]}}})",
     {R"({"k": "y"})"},
     {"=1/0/0", "/properties=1/0/0", "/properties/k=1/0/0", "/properties/k/enum=1/0/0", "/properties/k/enum/1=1/0/0"}},
    {"property names are the values of propertyNames",
     D2020,
     R"({"propertyNames": {"enum": ["a", "b"]}})",
     {R"({"b": 1})"},
     {"=1/0/0", "/propertyNames=1/0/0", "/propertyNames/enum=1/0/0", "/propertyNames/enum/1=1/0/0"}},
    {"const counts no member", D2020, R"({"const": [1]})", {"[1]"}, {"=1/0/0", "/const=1/0/0"}},
    // A location met before is planned on the tracer's fast path: members still count on a hit only.
    {"enum members again, both outcomes",
     D2020,
     R"({"enum": ["a", "b"]})",
     {R"("a")", R"("c")", R"("b")", R"("a")"},
     {"=3/1/0", "/enum=3/1/0", "/enum/0=2/0/0", "/enum/1=1/0/0"}},
    {"type members again, both outcomes",
     D2020,
     R"({"type": ["string", "null"]})",
     {"null", "1", R"("x")", "null"},
     {"=3/1/0", "/type=3/1/0", "/type/0=1/1/0", "/type/1=2/2/0"}},

    // ---- the ten-keyword rule: vacuous keywords report nothing and are credited by a valid object
    {"vacuous unevaluatedProperties and unevaluatedItems",
     D2020,
     R"({"type": "object", "unevaluatedProperties": true, "unevaluatedItems": true})",
     {R"({"a": 1})"},
     {"=1/0/0", "/type=1/0/0", "/unevaluatedItems=1/0/0", "/unevaluatedProperties=1/0/0"}},

    // ---- "properties", "additionalProperties", "patternProperties"
    {"properties with a vacuous uniqueItems",
     D2020,
     R"({"properties": {"a": {"type": "string"}}, "uniqueItems": false})",
     {R"({"a": "x"})"},
     {"=1/0/0", "/properties=1/0/0", "/properties/a=1/0/0", "/properties/a/type=1/0/0", "/uniqueItems=1/0/0"}},
    {"declared property absent",
     D2020,
     R"({"properties": {"a": {"type": "string"}}, "uniqueItems": false})",
     {"{}", R"({"b": 1})"},
     {"=2/0/0", "/properties=0/0/2", "/properties/a=0/0/2", "/uniqueItems=1/0/0"}},
    {"additionalProperties false: one event per object",
     D2020,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     {R"({"a": "x", "b": 1, "c": 2})"},
     {"=0/1/0", "/additionalProperties=0/1/0", "/properties=1/0/0", "/properties/a=1/0/0", "/properties/a/type=1/0/0"}},
    {"additionalProperties false, empty object",
     D2020,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     {"{}"},
     {"=1/0/0", "/additionalProperties=1/0/0", "/properties=0/0/1"}},
    {"additionalProperties false, not an object",
     D2020,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     {"5"},
     {"=1/0/0", "/additionalProperties=0/0/1"}},
    {"one pattern closes at its own location",
     D2020,
     R"({"patternProperties": {"^a": {"type": "string"}}})",
     {R"({"ab": "v"})"},
     {"=1/0/0", "/patternProperties/^a=2/0/0", "/patternProperties/^a/type=1/0/0"}},
    {"two patterns close at the keyword",
     D2020,
     R"({"patternProperties": {"^a": {"type": "string"}, "^z": {"type": "integer"}}})",
     {R"({"ab": "v"})"},
     {"=1/0/0", "/patternProperties=1/0/0", "/patternProperties/^a=1/0/0", "/patternProperties/^a/type=1/0/0"}},

    // ---- applicators and references
    {"not counts both results at its location",
     D2020,
     R"({"not": {"type": "string"}})",
     {"1"},
     {"=1/0/0", "/not=1/1/0", "/not/type=0/1/0"}},
    {"ref counts the keyword and the target node",
     D2020,
     R"({"$defs": {"Pet": {"type": "object"}}, "$ref": "#/$defs/Pet"})",
     {"{}"},
     {"=1/0/0", "/$defs/Pet=1/0/0", "/$defs/Pet/type=1/0/0", "/$ref=1/0/0"}},
    {"draft 4 ref hides its siblings",
     D4,
     R"({"$ref": "#/definitions/a", "type": "string", "definitions": {"a": {"type": "integer"}}})",
     {"1"},
     {"=1/0/0", "/$ref=1/0/0", "/definitions/a=1/0/0", "/definitions/a/type=1/0/0"}},
    {"the ref closing a cycle reports nothing",
     D2020,
     R"({"type": "object", "properties": {"child": {"$ref": "#"}}})",
     {R"({"child": {}})"},
     {"=1/0/0", "/properties=1/0/1", "/properties/child=1/0/1", "/type=2/0/0"}},
    {"dynamic-ref targets are ignored",
     D2020,
     R"({"$defs": {"s": {"$dynamicAnchor": "x", "type": "string"}}, "items": {"$dynamicRef": "#x"}})",
     {R"(["a", 1])"},
     {"=0/1/0", "/items=0/1/0", "/items/$dynamicRef=1/1/0"}},
    {"single allOf branch reports no branch event",
     D2020,
     R"({"allOf": [{"minimum": 1}]})",
     {"0"},
     {"=0/1/0", "/allOf=0/1/0", "/allOf/0/minimum=0/1/0"}},

    // ---- the ten-keyword rule: a valid object credits its vacuous keywords once
    {"vacuous keywords credited by the root",
     D4,
     R"({"additionalProperties": true, "additionalItems": {}, "uniqueItems": false, "minimum": 0, "exclusiveMinimum": false})",
     {"1", "2"},
     {"=2/0/0", "/additionalItems=1/0/0", "/additionalProperties=1/0/0", "/exclusiveMinimum=1/0/0", "/minimum=2/0/0",
      "/uniqueItems=1/0/0"}},
    {"an invalid object credits nothing",
     D2020,
     R"({"type": "string", "uniqueItems": false})",
     {"5"},
     {"=0/1/0", "/type=0/1/0"}},
    {"credited below a valid subschema",
     D2020,
     R"({"properties": {"a": {"additionalProperties": true, "unevaluatedItems": true}}})",
     {R"({"a": {}})"},
     {"=1/0/0", "/properties=1/0/0", "/properties/a=1/0/0", "/properties/a/additionalProperties=1/0/0",
      "/properties/a/unevaluatedItems=1/0/0"}},

    // ---- locations whose last segment only looks like "enum" or "type" (former bugs)
    {"property named enum",
     D2020,
     R"({"properties": {"enum": {"type": "string"}, "type": {"enum": [1]}}})",
     {R"({"enum": "x", "type": 1})"},
     {"=1/0/0", "/properties=1/0/0", "/properties/enum=1/0/0", "/properties/enum/type=1/0/0", "/properties/type=1/0/0",
      "/properties/type/enum=1/0/0", "/properties/type/enum/0=1/0/0"}},
    {"dependency list named enum",
     D4,
     R"({"dependencies": {"enum": ["a"], "type": ["object"]}})",
     {R"({"enum": 1, "type": 2, "a": 3, "object": 4})"},
     {"=1/0/0", "/dependencies=1/0/0", "/dependencies/enum=1/0/0", "/dependencies/enum/0=1/0/0",
      "/dependencies/type=1/0/0", "/dependencies/type/0=1/0/0"}},
};

// Each case twice: with its locations told by their texts, and numbered in a pool that the map's keys
// share (as a load's maps and compiles do).
TEST(KeywordTracer, CountsEveryEvaluatedKeyword) {
  for (const Case& c : kCases) {
    for (const bool numbered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (numbered ? ", numbered" : ""));
      TracedModel model(c.schema, c.draft, numbered ? std::make_shared<TextPool>() : nullptr);
      try {
        for (const char* instance : c.instances) model.validate(instance);
      } catch (const InternalStop& stop) {
        ADD_FAILURE() << stop.what();
        continue;
      }
      EXPECT_EQ(counters(model.map), c.counts);
    }
  }
}

// Numbered locations count what their texts count in a schema of many keys (tables of several pages),
// with "enum" and "type" members and references, also when the pool held other texts first; and a
// validator whose locations another pool numbers is told by its texts.
TEST(KeywordTracer, NumberedLocationsCountWhatTheirTextsCount) {
  std::string properties;
  std::string instance;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "p" + std::to_string(i);
    properties += (i == 0 ? "" : ", ") + ("\"" + name + "\": ");
    properties += i % 3 == 0   ? R"({"type": ["integer", "string"], "minimum": 5})"
                  : i % 3 == 1 ? R"({"enum": [1, 2, "x"]})"
                               : R"({"$ref": "#/definitions/d"})";
    if (i % 4 != 0)
      instance += std::string(instance.empty() ? "" : ", ") + "\"" + name + "\": " + std::to_string(i % 7);
  }
  const std::string schema = R"({"definitions": {"d": {"type": "integer", "maximum": 3}}, "properties": {)" +
                             properties + "}, \"required\": [\"p1\", \"p4\"]}";
  const std::vector<std::string> instances = {"{" + instance + "}", "{}", "[]"};
  TracedModel texts(schema, D4);
  for (const std::string& value : instances) texts.validate(value);
  auto filled = std::make_shared<TextPool>();
  for (int i = 0; i < 100; ++i)
    (void)filled->intern("/other/" + std::to_string(i), hash_text("/other/" + std::to_string(i)));
  for (const auto& pool : {std::make_shared<TextPool>(), filled}) {
    TracedModel model(schema, D4, pool);
    for (const std::string& value : instances) model.validate(value);
    EXPECT_EQ(counters(model.map), counters(texts.map));
  }
  // The map's keys in one pool, the validator's locations in another that numbers them otherwise.
  TracedModel other(schema, D4, std::make_shared<TextPool>());
  auto elsewhere = std::make_shared<TextPool>();
  (void)elsewhere->intern("/first", hash_text("/first"));
  jsonschema::ValidatorOptions options;
  options.draft = D4;
  options.location_pool = elsewhere;
  jsonschema::CompileResult compiled = jsonschema::compile_validator(other.schema, options);
  ASSERT_TRUE(compiled.ok());
  other.validator = std::move(compiled).value();
  for (const std::string& value : instances) other.validate(value);
  EXPECT_EQ(counters(other.map), counters(texts.map));
}

// A node with a "$ref" beside an "allOf" too long to be planned as steps of the node: the reference
// is planned, the "allOf" is evaluated by its own keyword, and each part's keyword still counts once
// per value, both outcomes, on every validation.
TEST(KeywordTracer, ReferenceBesideALongAllOfCountsEachPartOncePerValue) {
  constexpr int kParts = 40;
  std::string parts;
  for (int i = 0; i < kParts; ++i)
    parts += std::string(i == 0 ? "" : ", ") + R"({"minimum": )" + std::to_string(i) + "}";
  TracedModel model(R"({"$defs": {"N": {"type": "integer"}}, "$ref": "#/$defs/N", "allOf": [)" + parts + "]}", D2020);
  model.validate("100");
  model.validate("100");
  model.validate("0");
  for (int i = 0; i < kParts; ++i) {
    const KeywordEntry& part = model.at("/allOf/" + std::to_string(i) + "/minimum");
    EXPECT_EQ(part.valid, i == 0 ? 3u : 2u) << i;
    EXPECT_EQ(part.invalid, i == 0 ? 0u : 1u) << i;
  }
  EXPECT_EQ(model.at("/$defs/N/type").valid, 3u);
  EXPECT_EQ(model.at("/allOf").valid + model.at("/allOf").invalid, 3u);
}

// Completion stamps: an entry gets the timestamp of the event that completed it, once; the ten-keyword
// rule stamps what it credits; members are counted but not stamped.
TEST(KeywordTracer, StampsTheEventThatCompletesAnEntry) {
  TracedModel model(R"({"type": ["string", "null"], "minLength": 2, "uniqueItems": false})", D2020);
  model.validate("5", 10);        // /type invalid, /minLength not applicable
  model.validate(R"("ab")", 20);  // /type complete; /uniqueItems credited
  model.validate(R"("a")", 30);   // /minLength complete
  model.validate("null", 40);
  EXPECT_EQ(model.at("/type").completed_at, 20);
  EXPECT_EQ(model.at("/minLength").completed_at, 30);
  EXPECT_EQ(model.at("/uniqueItems").completed_at, 20);
  EXPECT_EQ(model.at("").completed_at, 20);  // the root node: invalid at 10, valid at 20
  EXPECT_TRUE(model.at("/type/0").is_complete());
  EXPECT_EQ(model.at("/type/0").completed_at, 0);
  EXPECT_TRUE(model.map.all_complete());
}

TEST(KeywordTracer, AllCompleteCountsKeywordEntriesOnly) {
  // Only the root node: complete at the first validation, passed or failed.
  for (const char* instance : {"1", "null"}) {
    TracedModel model("{}", D2020);
    model.validate(instance);
    EXPECT_TRUE(model.map.all_complete()) << instance;
  }
  {
    TracedModel model("false", D2020);
    model.validate("1");
    EXPECT_TRUE(model.map.all_complete());
    EXPECT_EQ(counters(model.map), std::vector<std::string>{"=0/2/0"});  // the false schema, then the root event
  }
  // Keyword entries complete while a member, the schema nodes and an example are not.
  TracedModel model(R"({"properties": {"a": {"enum": [1, 2], "default": 1}}})", D2020);
  model.validate(R"({"a": 1})");
  EXPECT_FALSE(model.map.all_complete());
  model.validate(R"({"a": 3})");
  EXPECT_TRUE(model.map.all_complete());
  EXPECT_FALSE(model.at("/properties/a/enum/1").is_complete());

  // A reference closing a cycle never reports, so its entry keeps the map from completing.
  TracedModel recursive(R"({"type": "object", "properties": {"child": {"$ref": "#"}}})", D2020);
  for (const char* instance : {"1", R"({"child": 1})", R"({"child": {"child": {}}})", "{}"}) {
    recursive.validate(instance);
  }
  EXPECT_EQ(recursive.at("/properties/child/$ref").valid + recursive.at("/properties/child/$ref").invalid, 0u);
  EXPECT_EQ(recursive.map.incomplete_keyword_count(), 1u);
  EXPECT_FALSE(recursive.map.all_complete());
}

// A plan that stops while applied (an index beyond the map) keeps what the ops before the stop did,
// the all-complete flag an event set included.
TEST(KeywordTracer, ApplyStoppedAfterTheCompletingEventKeepsTheFlag) {
  TracedModel model("{}", D2020);
  const TraceBinding binding(model.map, model.schema);
  const std::optional<EntryIndex> root = model.map.index_of("");
  ASSERT_TRUE(root.has_value());
  CountPlan plan;
  plan.open(CountTarget{}, binding, 1);
  plan.add(CountPlan::Code::event_alone, *root, EvaluationOutcome::valid);
  plan.add(CountPlan::Code::event_alone, EntryIndex(model.map.size() + 5), EvaluationOutcome::valid);
  EXPECT_THROW(plan.apply(OneMap(model.map)), InternalStop);
  EXPECT_EQ(model.at("").valid, 1u);
  EXPECT_TRUE(model.map.all_complete());
}

// Events on entries counted before complete nothing, yet they still ask the all-complete rule, which
// a file marker completing the last keyword entry leaves unasked: the event after it turns the flag,
// and the check stamps the map.
TEST(KeywordTracer, EventsOnCountedEntriesStillAskTheRule) {
  TracedModel model(R"({"type": "string"})", D2020);
  const TraceBinding binding(model.map, model.schema);
  const std::optional<EntryIndex> root = model.map.index_of("");
  const std::optional<EntryIndex> type = model.map.index_of("/type");
  ASSERT_TRUE(root.has_value() && type.has_value());
  model.map.count(*root, EvaluationOutcome::valid);
  model.map.count(*type, EvaluationOutcome::invalid);
  ASSERT_EQ(model.map.incomplete_keyword_count(), 1u);
  CountPlan plan;
  plan.open(CountTarget{}, binding, 7);
  plan.add(CountPlan::Code::event_alone, *root, EvaluationOutcome::valid);
  plan.add(CountPlan::Code::file_marker, *type);
  plan.add(CountPlan::Code::event_alone, *root, EvaluationOutcome::valid);
  plan.close();
  plan.apply(OneMap(model.map));
  EXPECT_EQ(model.at("").valid, 3u);
  EXPECT_EQ(model.at("/type").completed_at, 7);
  EXPECT_TRUE(model.map.all_complete());
  EXPECT_EQ(model.map.completed_at(), 7);
  EXPECT_EQ(model.map.hits(), 1u);
}

// A location the builder never made stops the recording; counts of earlier events stay.
TEST(KeywordTracer, UnknownLocationIsAnInternalStop) {
  TracedModel model(R"({"type": "string", "uniqueItems": true})", D2020);
  KeywordMap partial;
  build_keyword_map(lumivore::testing::json(R"({"type": "string"})"), D2020, partial);
  try {
    validate_traced(partial, model.schema, lumivore::testing::json(R"("abc")"), *model.validator, 1);
    FAIL() << "no stop";
  } catch (const InternalStop& stop) {
    EXPECT_STREQ(stop.what(), "Coverage entry missing for: /uniqueItems");
  }
  EXPECT_EQ(counters(partial), std::vector<std::string>{"/type=1/0/0"});

  // A member key the map lacks stops as well.
  KeywordMap no_members;
  no_members.add_keyword_entry("/enum", KeywordKind::keyword(ExpectedOutcomes::both));
  const JsonValue one = lumivore::testing::json("1");
  try {
    count_enum_member_hit(no_members, lumivore::testing::json(R"({"enum": [1]})"), "/enum", &one);
    FAIL() << "no stop";
  } catch (const InternalStop& stop) {
    EXPECT_STREQ(stop.what(), "Coverage entry missing for: /enum/0");
  }
}

// The enum stops guard the agreement between the validator and the tracer; called directly they
// show their texts.
TEST(KeywordTracer, EnumMemberStops) {
  const JsonValue schema = lumivore::testing::json(R"({"enum": ["a"]})");
  KeywordMap map;
  build_keyword_map(schema, D2020, map);
  const JsonValue b = lumivore::testing::json(R"("b")");
  auto stop_text = [&](const JsonValue* value) -> std::string {
    try {
      count_enum_member_hit(map, schema, "/enum", value);
    } catch (const InternalStop& stop) {
      return stop.what();
    }
    return "";
  };
  EXPECT_EQ(stop_text(nullptr), "Matched value not found");
  EXPECT_EQ(stop_text(&b), "Matched value does not exist in `enum`");
  // No array at the location: nothing to count, nothing to stop for.
  count_enum_member_hit(map, schema, "/missing", nullptr);
  count_type_member_hit(map, schema, "/enum/0", &b);
  EXPECT_EQ(counters(map), std::vector<std::string>{});
}

// Long keys (longer than any small buffer) still match.
TEST(KeywordTracer, LongLocations) {
  const std::string name(300, 'p');
  const std::string schema =
      R"({"properties": {")" + name + R"(": {"type": ["integer"], "additionalProperties": true}}})";
  TracedModel model(schema, D2020);
  model.validate(R"({")" + name + R"(": 7})");
  EXPECT_EQ(model.at("/properties/" + name + "/type/0").valid, 1u);
  EXPECT_EQ(model.at("/properties/" + name + "/additionalProperties").valid, 1u);
}

}  // namespace
}  // namespace lumivore::kwtally

// The events of the tracing mode, keyword by keyword: (schema, instance) -> the exact event list.
//
// Each event is written "keyword location:outcome@instance location" (outcome v, i or n for valid,
// invalid, not_applicable); the last one is always the root event ":v@" or ":i@". Every list is also
// checked through the loops made for a final sink's class (validate_traced_direct), with its work.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/text_pool.h"
#include "jsonschema/trace_loop.h"
#include "jsonschema/validator.h"
#include "testing/json_literal.h"

using namespace lumivore;
using namespace lumivore::jsonschema;

namespace {

using lumivore::testing::json;

// One table row: the name becomes the test's suffix, the schema and instance are JSON texts parsed
// by the json helper, and events is the exact expected list in the order the sink receives it.
struct Case {
  const char* name;
  Draft draft;
  const char* schema;
  const char* instance;
  std::vector<std::string> events;
};

// Short aliases so a table row names its draft in a few characters; the table uses only these two
// drafts.
constexpr Draft D4 = Draft::draft4;
constexpr Draft D2020 = Draft::draft2020_12;

// A sink that keeps every event as one string and, in a parallel vector, a copy of the value the
// event was about. Index k of events and index k of values describe the same event.
class Recorder : public KeywordEventSink {
 public:
  void on_keyword_event(const KeywordEvent& event) override {
    // The lookup assumes the outcome enumerators convert to 0, 1 and 2 in the order valid,
    // invalid, not_applicable. Reordering that enum would silently swap the letters in every
    // expected list.
    static constexpr char kLetters[] = {'v', 'i', 'n'};
    // For example, keyword location "/properties/a/type", outcome valid and instance location "/a"
    // give "/properties/a/type:v@/a". The root event has an empty keyword location and an empty
    // pointer, which gives ":v@".
    events.push_back(std::string(event.keyword_location) + ":" + kLetters[static_cast<int>(event.outcome)] + "@" +
                     event.instance_location->to_pointer());
    // The value is dereferenced and copied, so it stays valid after the call returns;
    // TraceEventValues reads it after validation.
    values.push_back(*event.value);
  }
  // The formatted events in arrival order; tests compare the whole vector, so both order and
  // duplicates matter.
  std::vector<std::string> events;
  // The copied values, one per entry in events.
  std::vector<JsonValue> values;
};

// Adds no behaviour to Recorder; it is declared final so it can be the sink class passed to
// validate_traced_direct. Its events must equal those of a plain Recorder fed by the ordinary
// loops.
class DirectRecorder final : public Recorder {};

// Compiles the schema, traces one instance and returns the recorded events. On the way it checks
// three things: tracing keeps the verdict of is_valid; a budgeted trace and validate_traced_direct
// agree on verdict, events and remaining work. The verdict goes to *valid only when a pointer is
// given.
std::vector<std::string> trace(Draft draft, const char* schema, const char* instance, bool* valid = nullptr,
                               std::shared_ptr<TextPool> location_pool = nullptr) {
  ValidatorOptions options;
  options.draft = draft;
  // Moving the shared pointer into the options is how a caller lets several compiles store their
  // locations in one pool; with no argument the options receive a null pointer.
  options.location_pool = std::move(location_pool);
  // The instance is never parsed when compiling fails: the failure is recorded with the compiler's
  // message and an empty list is returned, so the caller's comparison also fails and prints the
  // expected list.
  CompileResult compiled = compile_validator(json(schema), options);
  EXPECT_TRUE(compiled.ok()) << schema << ": " << (!compiled.ok() ? compiled.error().message : "");
  if (!compiled.ok()) return {};
  Recorder recorder;
  JsonValue value = json(instance);
  // The unbudgeted overload returns a plain bool. It is compared with is_valid so that any
  // difference tracing makes to the verdict shows up, whatever events it produced.
  bool traced = compiled.value().validate_traced(value, recorder);
  EXPECT_EQ(traced, compiled.value().is_valid(value)) << "tracing changed the verdict of " << schema;
  if (valid) *valid = traced;
  // The same events, verdict and work through the loops made for a final sink's class.
  Recorder again;
  // A second, separate recording through the direct loops; its events are compared with those of
  // recorder, not those of again.
  DirectRecorder direct;
  // Two budgets of equal size, 1 << 20 = 1048576 units each. After the runs, their left() values
  // must match, which shows both loop kinds spent the same work.
  WorkBudget budget(1 << 20), direct_budget(1 << 20);
  // The budgeted overload returns a Verdict rather than a bool, so it can be compared directly
  // with what validate_traced_direct returns.
  const Verdict verdict = compiled.value().validate_traced(value, again, budget);
  EXPECT_EQ(validate_traced_direct(compiled.value(), value, direct, direct_budget), verdict);
  // The direct run's events are compared with the first, unbudgeted recording. So all three runs
  // must produce one and the same list.
  EXPECT_EQ(direct.events, recorder.events) << "the direct loops changed the events of " << schema;
  EXPECT_EQ(direct_budget.left(), budget.left()) << "the direct loops changed the work of " << schema;
  return recorder.events;
}

// Each row gives name, draft, schema, instance and the full event list. Events nested under a
// keyword come before that keyword's own event, and the root event comes last. Some rows pin exact
// counts: "false root" expects two root events, the pairing rows change between 14 and 15 declared
// properties, and "additionalProperties false takes one required name" expects no "/required/0"
// event. Rows with "example" or "default" show an invalid event under a valid root.
const Case kCases[] = {
    // ---- "type", "enum", "const"
    {"type invalid, string keyword not applicable",
     D4,
     R"({"type": "string", "minLength": 2})",
     "5",
     {"/minLength:n@", "/type:i@", ":i@"}},
    {"type and minLength valid",
     D4,
     R"({"type": "string", "minLength": 2})",
     R"("ab")",
     {"/minLength:v@", "/type:v@", ":v@"}},
    {"type array", D4, R"({"type": ["string", "null"]})", "null", {"/type:v@", ":v@"}},
    {"integer by value", D4, R"({"type": "integer"})", "1.0", {"/type:v@", ":v@"}},
    {"enum", D4, R"({"enum": ["a", "b"]})", R"("c")", {"/enum:i@", ":i@"}},
    {"enum of one string", D4, R"({"enum": ["ab"]})", R"("ab")", {"/enum:v@", ":v@"}},
    {"enum of one string, other value", D4, R"({"enum": ["ab"]})", R"("ac")", {"/enum:i@", ":i@"}},
    {"const with equal number", D2020, R"({"const": 1})", "1.0", {"/const:v@", ":v@"}},
    // ---- strings
    {"string keywords on a number",
     D2020,
     R"({"maxLength": 1, "pattern": "^a", "contentEncoding": "base64", "contentMediaType": "application/json"})",
     "1",
     {"/contentEncoding:n@", "/contentMediaType:n@", "/maxLength:n@", "/pattern:n@", ":v@"}},
    {"string keywords on a string",
     D2020,
     R"({"maxLength": 1, "pattern": "^a", "contentEncoding": "base64"})",
     R"("ab")",
     {"/contentEncoding:i@", "/maxLength:i@", "/pattern:v@", ":i@"}},
    {"maxLength counts code points", D4, R"({"maxLength": 2})", R"("é😀")", {"/maxLength:v@", ":v@"}},
    // ---- format
    {"int32 on a string is not applicable", D4, R"({"format": "int32"})", R"("12")", {"/format:n@", ":v@"}},
    {"int32 on a fraction", D4, R"({"format": "int32"})", "1.5", {"/format:i@", ":i@"}},
    {"int64 on an exponent", D4, R"({"format": "int64"})", "1e3", {"/format:v@", ":v@"}},
    {"double on a huge number", D4, R"({"format": "double"})", "1e400", {"/format:i@", ":i@"}},
    {"uuid4 on a number", D4, R"({"format": "uuid4"})", "5", {"/format:n@", ":v@"}},
    {"uuid4 valid", D4, R"({"format": "uuid4"})", R"("123e4567-e89b-42d3-a456-426614174000")", {"/format:v@", ":v@"}},
    {"uuid4 wrong version",
     D4,
     R"({"format": "uuid4"})",
     R"("123e4567-e89b-12d3-a456-426614174000")",
     {"/format:i@", ":i@"}},
    {"byte on any string", D4, R"({"format": "byte"})", R"("not base64!")", {"/format:v@", ":v@"}},
    {"unknown format is never evaluated",
     D4,
     R"({"type": "string", "format": "password"})",
     R"("x")",
     {"/type:v@", ":v@"}},
    {"string format asserted in 2020-12", D2020, R"({"format": "date"})", R"("2020-02-30")", {"/format:i@", ":i@"}},
    // ---- numbers
    {"draft 4 exclusive minimum reports twice",
     D4,
     R"({"minimum": 1, "exclusiveMinimum": true})",
     "1",
     {"/minimum:i@", "/exclusiveMinimum:i@", ":i@"}},
    {"draft 4 exclusive minimum false",
     D4,
     R"({"minimum": 1, "exclusiveMinimum": false})",
     "1",
     {"/minimum:v@", ":v@"}},
    {"number keywords on a string",
     D2020,
     R"({"minimum": 1, "maximum": 2, "exclusiveMinimum": 0, "exclusiveMaximum": 3, "multipleOf": 0.5})",
     R"("x")",
     {"/exclusiveMaximum:n@", "/exclusiveMinimum:n@", "/maximum:n@", "/minimum:n@", "/multipleOf:n@", ":v@"}},
    {"multipleOf exact", D4, R"({"multipleOf": 0.1})", "0.3", {"/multipleOf:v@", ":v@"}},
    // ---- arrays and objects: counts
    {"array counts",
     D4,
     R"({"minItems": 1, "maxItems": 1, "uniqueItems": true})",
     "[1, 1.0]",
     {"/maxItems:i@", "/minItems:v@", "/uniqueItems:i@", ":i@"}},
    {"uniqueItems false reports nothing", D4, R"({"uniqueItems": false})", "[1, 1]", {":v@"}},
    {"object counts on an array",
     D4,
     R"({"minProperties": 1, "maxProperties": 2})",
     "[]",
     {"/maxProperties:n@", "/minProperties:n@", ":v@"}},
    // ---- "required", dependencies
    {"required",
     D4,
     R"({"required": ["a", "b", "c"]})",
     R"({"a": 1})",
     {"/required/0:v@", "/required/1:i@", "/required/2:i@", "/required:i@", ":i@"}},
    {"required on a non-object", D4, R"({"required": ["a"]})", "1", {"/required:n@", ":v@"}},
    // Many names are found in one walk over the members, in byte order, and reported in their own.
    {"required, many names",
     D4,
     R"({"required": ["zeta", "ab", "a", "longer_name_x", "abc"]})",
     R"({"a": 1, "abc": 2, "c": 3, "longer_name_x": 4})",
     {"/required/0:i@", "/required/1:i@", "/required/2:v@", "/required/3:v@", "/required/4:v@", "/required:i@", ":i@"}},
    {"dependencies, both forms",
     D4,
     R"({"dependencies": {"a": ["b"], "c": {"required": ["d"]}, "x": ["y"]}})",
     R"({"a": 1, "c": 2})",
     {"/dependencies/a/0:i@", "/dependencies/a:i@", "/dependencies/c/required/0:i@", "/dependencies/c/required:i@",
      "/dependencies:i@", ":i@"}},
    {"dependentRequired on a non-object",
     D2020,
     R"({"dependentRequired": {"a": ["b"]}})",
     "[]",
     {"/dependentRequired:n@", ":v@"}},
    {"dependentSchemas",
     D2020,
     R"({"dependentSchemas": {"a": {"maxProperties": 1}}})",
     R"({"a": 1})",
     {"/dependentSchemas/a/maxProperties:v@", "/dependentSchemas:v@", ":v@"}},
    // ---- "propertyNames"
    {"propertyNames",
     D2020,
     R"({"propertyNames": {"maxLength": 2}})",
     R"({"ab": 1, "abc": 2})",
     {"/propertyNames/maxLength:v@", "/propertyNames/maxLength:i@", "/propertyNames:i@", ":i@"}},
    {"propertyNames false, empty object", D2020, R"({"propertyNames": false})", "{}", {"/propertyNames:v@", ":v@"}},
    {"propertyNames false, one member",
     D2020,
     R"({"propertyNames": false})",
     R"({"a": 1})",
     {"/propertyNames:i@", ":i@"}},
    // ---- "properties" without "additionalProperties"
    {"properties, member present",
     D4,
     R"({"properties": {"a": {"type": "string"}}, "uniqueItems": false})",
     R"({"a": "x"})",
     {"/properties/a/type:v@/a", "/properties/a:v@/a", "/properties:v@", ":v@"}},
    {"properties, empty object",
     D4,
     R"({"properties": {"a": {"type": "string"}}})",
     "{}",
     {"/properties/a:n@", "/properties:n@", ":v@"}},
    {"properties, other member",
     D4,
     R"({"properties": {"a": {"type": "string"}}})",
     R"({"b": 1})",
     {"/properties/a:n@", "/properties:n@", ":v@"}},
    {"properties on a non-object", D4, R"({"properties": {"a": {}}})", "1", {"/properties:n@", ":v@"}},
    {"false property schema",
     D2020,
     R"({"properties": {"a": false}})",
     R"({"a": 1})",
     {"/properties/a:i@/a", "/properties/a:i@/a", "/properties:i@", ":i@"}},
    {"properties with two required names",
     D4,
     R"({"properties": {"a": {}, "b": {}}, "required": ["a", "b"], "type": "object"})",
     R"({"a": 1})",
     {"/properties/a:v@/a", "/properties/b:n@", "/properties:v@", "/required/0:v@", "/required/1:i@", "/required:i@",
      "/type:v@", ":i@"}},
    {"properties with two required names, non-object",
     D4,
     R"({"properties": {"a": {}}, "required": ["a", "b"]})",
     "1",
     {"/properties:n@", "/required/0:n@", "/required/1:n@", "/required:n@", ":v@"}},
    // The pairing stops at 15 members: then "required" alone speaks for a non-object.
    {"14 properties with two required names, non-object",
     D4,
     R"({"properties": {"a": {}, "b": {}, "c": {}, "d": {}, "e": {}, "f": {}, "g": {}, "h": {}, "i": {}, "j": {}, "k": {}, "l": {}, "m": {}, "n": {}}, "required": ["a", "b"]})",
     "1",
     {"/properties:n@", "/required/0:n@", "/required/1:n@", "/required:n@", ":v@"}},
    {"15 properties with two required names, non-object",
     D4,
     R"({"properties": {"a": {}, "b": {}, "c": {}, "d": {}, "e": {}, "f": {}, "g": {}, "h": {}, "i": {}, "j": {}, "k": {}, "l": {}, "m": {}, "n": {}, "o": {}}, "required": ["a", "b"]})",
     "1",
     {"/properties:n@", "/required:n@", ":v@"}},
    {"16 properties with two required names, non-object",
     D4,
     R"({"properties": {"a": {}, "b": {}, "c": {}, "d": {}, "e": {}, "f": {}, "g": {}, "h": {}, "i": {}, "j": {}, "k": {}, "l": {}, "m": {}, "n": {}, "o": {}, "p": {}}, "required": ["a", "b"]})",
     "1",
     {"/properties:n@", "/required:n@", ":v@"}},
    // ---- "patternProperties"
    {"one pattern closes at its own location",
     D4,
     R"({"patternProperties": {"^a": {"type": "string"}}})",
     R"({"ab": "v"})",
     {"/patternProperties/^a/type:v@/ab", "/patternProperties/^a:v@/ab", "/patternProperties/^a:v@", ":v@"}},
    {"one pattern, non-object", D4, R"({"patternProperties": {"^a": {}}})", "1", {"/patternProperties/^a:n@", ":v@"}},
    {"two patterns close at the keyword",
     D4,
     R"({"patternProperties": {"^a": {"type": "string"}, "^b": {}}})",
     R"({"ab": "v", "c": 1})",
     {"/patternProperties/^a/type:v@/ab", "/patternProperties/^a:v@/ab", "/patternProperties:v@", ":v@"}},
    {"two patterns, no match",
     D4,
     R"({"patternProperties": {"^a": {}, "^b": {}}})",
     R"({"c": 1})",
     {"/patternProperties:n@", ":v@"}},
    // ---- "additionalProperties" group
    {"additionalProperties false, extra members",
     D4,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     R"({"a": "x", "b": 1, "c": 2})",
     {"/properties/a/type:v@/a", "/properties/a:v@/a", "/properties:v@", "/additionalProperties:i@", ":i@"}},
    {"additionalProperties false, empty object",
     D4,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     "{}",
     {"/properties:n@", "/additionalProperties:v@", ":v@"}},
    {"additionalProperties false, non-object",
     D4,
     R"({"properties": {"a": {"type": "string"}}, "additionalProperties": false})",
     "5",
     {"/additionalProperties:n@", ":v@"}},
    {"additionalProperties schema with patterns",
     D4,
     R"({"properties": {"a": {}}, "patternProperties": {"^x": {"type": "integer"}}, "additionalProperties": {"type": "string"}})",
     R"({"a": 1, "b": "s", "x1": 2})",
     {"/properties/a:v@/a", "/additionalProperties/type:v@/b", "/patternProperties/^x/type:v@/x1",
      "/patternProperties/^x:v@/x1", "/properties:v@", "/patternProperties:v@", "/additionalProperties:v@", ":v@"}},
    {"additionalProperties schema, no additional member",
     D4,
     R"({"additionalProperties": {"type": "string"}})",
     R"({})",
     {"/additionalProperties:n@", ":v@"}},
    {"additionalProperties false takes one required name",
     D4,
     R"({"properties": {"a": {}}, "additionalProperties": false, "required": ["a"]})",
     R"({"b": 1})",
     {"/properties:n@", "/additionalProperties:i@", "/required:i@", ":i@"}},
    {"additionalProperties false with one required name, non-object",
     D4,
     R"({"properties": {"a": {}}, "additionalProperties": false, "required": ["a"]})",
     "[]",
     {"/additionalProperties:n@", ":v@"}},
    {"additionalProperties true reports nothing",
     D4,
     R"({"additionalProperties": true, "required": ["a"]})",
     R"({"a": 1})",
     {"/required/0:v@", "/required:v@", ":v@"}},
    // ---- arrays
    {"items, one schema",
     D4,
     R"({"items": {"type": "integer"}})",
     "[1, \"a\"]",
     {"/items/type:v@/0", "/items/type:i@/1", "/items:i@", ":i@"}},
    {"items, empty array", D4, R"({"items": {"type": "integer"}})", "[]", {"/items:v@", ":v@"}},
    {"items array and additionalItems",
     D4,
     R"({"items": [{"type": "integer"}, {}], "additionalItems": false})",
     "[1, 2, 3]",
     {"/additionalItems:i@/2", "/additionalItems:i@", "/items/0/type:v@/0", "/items/0:v@/0", "/items/1:v@/1",
      "/items:v@", ":i@"}},
    {"prefixItems and items",
     D2020,
     R"({"prefixItems": [{"type": "integer"}], "items": {"type": "string"}})",
     "[1, \"a\"]",
     {"/items/type:v@/1", "/items:v@", "/prefixItems/0/type:v@/0", "/prefixItems/0:v@/0", "/prefixItems:v@", ":v@"}},
    {"items on a non-array",
     D2020,
     R"({"prefixItems": [{}], "items": false})",
     "{}",
     {"/items:n@", "/prefixItems:n@", ":v@"}},
    {"contains with min and max",
     D2020,
     R"({"contains": {"type": "integer"}, "minContains": 2, "maxContains": 3})",
     "[1, \"a\"]",
     {"/contains/type:v@/0", "/contains/type:i@/1", "/contains:v@", "/minContains:i@", "/maxContains:v@", ":i@"}},
    {"contains with minContains 0 always holds",
     D2020,
     R"({"contains": {"type": "integer"}, "minContains": 0})",
     "[\"a\"]",
     {"/contains/type:i@/0", "/contains:v@", "/minContains:v@", ":v@"}},
    {"contains with a single match short of minContains",
     D2020,
     R"({"contains": {"type": "integer"}, "minContains": 2})",
     "[1]",
     {"/contains/type:v@/0", "/contains:v@", "/minContains:i@", ":i@"}},
    {"contains on a non-array",
     D2020,
     R"({"contains": {}, "maxContains": 1})",
     "1",
     {"/contains:n@", "/maxContains:n@", ":v@"}},
    {"unevaluatedProperties",
     D2020,
     R"({"properties": {"a": {}}, "unevaluatedProperties": {"type": "integer"}})",
     R"({"a": "x", "b": "y"})",
     {"/properties/a:v@/a", "/properties:v@", "/unevaluatedProperties/type:i@/b", "/unevaluatedProperties:i@", ":i@"}},
    {"unevaluatedItems",
     D2020,
     R"({"prefixItems": [{}], "unevaluatedItems": false})",
     "[1, 2]",
     {"/prefixItems/0:v@/0", "/prefixItems:v@", "/unevaluatedItems:i@/1", "/unevaluatedItems:i@", ":i@"}},
    // ---- applicators
    {"allOf, two branches, all evaluated",
     D4,
     R"({"allOf": [{"type": "string"}, {"minLength": 3}]})",
     "5",
     {"/allOf/0/type:i@", "/allOf/0:i@", "/allOf/1/minLength:n@", "/allOf/1:v@", "/allOf:i@", ":i@"}},
    {"allOf, one branch", D4, R"({"allOf": [{"type": "string"}]})", R"("x")", {"/allOf/0/type:v@", "/allOf:v@", ":v@"}},
    {"allOf with an empty and a false branch",
     D2020,
     R"({"allOf": [{}, false, {"type": "string"}]})",
     "1",
     {"/allOf/0:v@", "/allOf/1:i@", "/allOf/1:i@", "/allOf/2/type:i@", "/allOf/2:i@", "/allOf:i@", ":i@"}},
    {"allOf through a $ref into another allOf",
     D4,
     R"({"allOf": [{"$ref": "#/definitions/A"}, {"description": "x"}],
         "definitions": {"A": {"allOf": [{"type": "string"}, {"maxLength": 1}]}}})",
     R"("ab")",
     {"/definitions/A/allOf/0/type:v@", "/definitions/A/allOf/0:v@", "/definitions/A/allOf/1/maxLength:i@",
      "/definitions/A/allOf/1:i@", "/definitions/A/allOf:i@", "/allOf/0/$ref:i@", "/definitions/A:i@", "/allOf/0:i@",
      "/allOf/1:v@", "/allOf:i@", ":i@"}},
    {"chain closes after its parts' member events",
     D4,
     R"({"allOf": [{"$ref": "#/definitions/A"}, {"type": "object"}],
         "definitions": {"A": {"properties": {"a": {"type": "string"}}}}})",
     R"({"a": 1})",
     {"/definitions/A/properties/a/type:i@/a", "/definitions/A/properties/a:i@/a", "/definitions/A/properties:i@",
      "/allOf/0/$ref:i@", "/definitions/A:i@", "/allOf/0:i@", "/allOf/1/type:v@", "/allOf/1:v@", "/allOf:i@", ":i@"}},
    {"anyOf, two branches",
     D4,
     R"({"anyOf": [{"type": "string"}, {"type": "integer"}]})",
     "1",
     {"/anyOf/0/type:i@", "/anyOf/0:i@", "/anyOf/1/type:v@", "/anyOf/1:v@", "/anyOf:v@", ":v@"}},
    {"oneOf, two branches both pass",
     D4,
     R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})",
     "1",
     {"/oneOf/0/type:v@", "/oneOf/0:v@", "/oneOf/1/minimum:v@", "/oneOf/1:v@", "/oneOf:i@", ":i@"}},
    {"oneOf, one branch reports only the keyword",
     D4,
     R"({"oneOf": [{"type": "integer"}]})",
     "1",
     {"/oneOf:v@", ":v@"}},
    {"not", D4, R"({"not": {"type": "string"}})", "1", {"/not/type:i@", "/not:i@", "/not:v@", ":v@"}},
    {"if then",
     D2020,
     R"({"if": {"type": "integer"}, "then": {"minimum": 5}, "else": {"type": "string"}})",
     "1",
     {"/if/type:v@", "/if:v@", "/then/minimum:i@", "/then:i@", ":i@"}},
    {"if else",
     D2020,
     R"({"if": {"type": "integer"}, "then": {"minimum": 5}, "else": {"type": "string"}})",
     "null",
     {"/if/type:i@", "/if:i@", "/else/type:i@", "/else:i@", ":i@"}},
    {"if without then or else", D2020, R"({"if": {"type": "integer"}})", "null", {":v@"}},
    // ---- references
    {"draft 4 $ref hides siblings",
     D4,
     R"({"$ref": "#/definitions/A", "maxLength": 1, "definitions": {"A": {"type": "string"}}})",
     R"("abc")",
     {"/definitions/A/type:v@", "/$ref:v@", "/definitions/A:v@", ":v@"}},
    {"2020-12 $ref beside siblings",
     D2020,
     R"({"$ref": "#/$defs/A", "maxLength": 1, "$defs": {"A": {"type": "string"}}})",
     R"("abc")",
     {"/$defs/A/type:v@", "/$ref:v@", "/$defs/A:v@", "/maxLength:i@", ":i@"}},
    {"$ref to an anchor has no pointer event",
     D2020,
     R"({"$ref": "#a", "$defs": {"A": {"$anchor": "a", "type": "string"}}})",
     "1",
     {"/$defs/A/type:i@", "/$ref:i@", ":i@"}},
    {"$ref closing a cycle reports nothing itself",
     D4,
     R"({"properties": {"next": {"$ref": "#"}, "v": {"type": "integer"}}})",
     R"({"next": {"v": 1}})",
     {"/properties/next:n@/next", "/properties/v/type:v@/next/v", "/properties/v:v@/next/v", "/properties:v@/next",
      "/properties/next:v@/next", "/properties/v:n@", "/properties:v@", ":v@"}},
    {"$dynamicRef back to the root: events below it, none of its own",
     D2020,
     R"({"$id": "https://example.com/root", "$dynamicAnchor": "node", "type": "object", "properties": {"kids": {"items": {"$dynamicRef": "#node"}}}})",
     R"({"kids": [1]})",
     {"/properties/kids/items/$dynamicRef/properties:n@/kids/0", "/properties/kids/items/$dynamicRef/type:i@/kids/0",
      "/properties/kids/items:i@/kids", "/properties/kids:i@/kids", "/properties:i@", "/type:v@", ":i@"}},
    {"$dynamicRef inside a $dynamicRef target: the prefixes add up",
     D2020,
     R"({"$id": "https://example.com/root", "$dynamicAnchor": "node", "type": "object", "properties": {"kids": {"items": {"$dynamicRef": "#node"}}}})",
     R"({"kids": [{"kids": [1]}]})",
     {"/properties/kids/items/$dynamicRef//properties/kids/items/$dynamicRef/properties:n@/kids/0/kids/0",
      "/properties/kids/items/$dynamicRef//properties/kids/items/$dynamicRef/type:i@/kids/0/kids/0",
      "/properties/kids/items/$dynamicRef/properties/kids/items:i@/kids/0/kids",
      "/properties/kids/items/$dynamicRef/properties/kids:i@/kids/0/kids",
      "/properties/kids/items/$dynamicRef/properties:i@/kids/0", "/properties/kids/items/$dynamicRef/type:v@/kids/0",
      "/properties/kids/items:i@/kids", "/properties/kids:i@/kids", "/properties:i@", "/type:v@", ":i@"}},
    {"$dynamicRef to a definition",
     D2020,
     R"({"$defs": {"n": {"$dynamicAnchor": "n", "type": "string"}}, "items": {"$dynamicRef": "#n"}})",
     "[1]",
     {"/items/$dynamicRef/$defs/n/type:i@/0", "/items/$dynamicRef:i@/0", "/items:i@", ":i@"}},
    // ---- OpenAPI keywords
    {"nullable true lets type accept null",
     D4,
     R"({"type": "string", "nullable": true})",
     "null",
     {"/nullable:v@", "/type:v@", ":v@"}},
    {"nullable false refuses the text null", D4, R"({"nullable": false})", R"("null")", {"/nullable:i@", ":i@"}},
    {"nullable false accepts NULL", D4, R"({"nullable": false})", R"("NULL")", {"/nullable:v@", ":v@"}},
    {"x-nullable", D4, R"({"type": "integer", "x-nullable": true})", "null", {"/type:v@", "/x-nullable:v@", ":v@"}},
    {"example equal number", D4, R"({"example": 5})", "5.0", {"/example:v@", ":v@"}},
    {"example number, same text", D4, R"({"example": -0.25})", "-0.25", {"/example:v@", ":v@"}},
    {"example number, other value", D4, R"({"example": 12})", "13", {"/example:i@", ":v@"}},
    {"example differs but never fails", D4, R"({"example": 5})", R"("5")", {"/example:i@", ":v@"}},
    {"example text equal", D4, R"({"example": "ab"})", R"("ab")", {"/example:v@", ":v@"}},
    {"example text longer", D4, R"({"example": "ab"})", R"("abc")", {"/example:i@", ":v@"}},
    {"example text against a number", D4, R"({"example": "1"})", "1", {"/example:i@", ":v@"}},
    {"default compares deeply", D2020, R"({"default": {"a": [1, 2]}})", R"({"a": [2, 1]})", {"/default:i@", ":v@"}},
    // ---- boolean schemas
    {"false root", D2020, "false", "1", {":i@", ":i@"}},
    {"true root", D2020, "true", "1", {":v@"}},
    {"escaped property name",
     D4,
     R"({"properties": {"a/b~c": {"type": "integer"}}})",
     R"({"a/b~c": 1})",
     {"/properties/a~1b~0c/type:v@/a~1b~0c", "/properties/a~1b~0c:v@/a~1b~0c", "/properties:v@", ":v@"}},
};

// A parameterised fixture with no state of its own; each instance receives one Case from kCases.
class TraceEvents : public ::testing::TestWithParam<Case> {};

// Runs each row three times. The first run has no pool. The second has a fresh shared pool, which
// the compile fills. The third reuses that same pool, and the events must not change.
TEST_P(TraceEvents, ExactEventList) {
  const Case& c = GetParam();
  EXPECT_EQ(trace(c.draft, c.schema, c.instance), c.events);
  // The same with the locations in a pool that other compiles share: a second compile of the schema
  // finds every location there and stores nothing new.
  auto pool = std::make_shared<TextPool>();
  // The pool is empty before this call, so whatever it holds afterwards was stored by this one
  // compile of the schema.
  EXPECT_EQ(trace(c.draft, c.schema, c.instance, nullptr, pool), c.events);
  // Taken after the first pooled compile, as the baseline the second compile must not grow.
  const std::size_t stored = pool->size();
  EXPECT_EQ(trace(c.draft, c.schema, c.instance, nullptr, pool), c.events);
  // Equal sizes mean the second compile found every keyword and instance location text already in
  // the pool and added none.
  EXPECT_EQ(pool->size(), stored);
}

// Builds each test's name from the row's name. GoogleTest accepts only letters, digits and
// underscores in parameter names, so every other character becomes '_'. For example, "if then"
// becomes "if_then" and "type array" becomes "type_array".
INSTANTIATE_TEST_SUITE_P(Table, TraceEvents, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // The char is cast to unsigned char before isalnum, because a negative
                           // value such as a UTF-8 byte would be outside the domain isalnum
                           // accepts.
                           for (const char* p = info.param.name; *p; ++p)
                             name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return name;
                         });

// Chains longer or deeper than a node's steps follow report as the short ones do: twelve references
// in a row, and an "allOf" of forty branches.
TEST(TraceEvents, LongAndDeepChains) {
  // Builds definitions a1 to a11, each a "$ref" to the next one, so with the root "$ref" to a1 the
  // chain holds twelve references ending at a12.
  std::string defs;
  // For i = 1 this emits `"a1": {"$ref": "#/definitions/a2"}, `. The doubled braces are fmt's
  // escape for literal braces, and each entry ends with a comma and a space.
  for (int i = 1; i < 12; ++i) defs += fmt::format(R"("a{}": {{"$ref": "#/definitions/a{}"}}, )", i, i + 1);
  // The trailing comma of "a11" is followed by "a12", so the assembled text is valid JSON; a12
  // holds the only real check.
  std::string deep = R"({"$ref": "#/definitions/a1", "definitions": {)" + defs + R"("a12": {"type": "string"}}})";
  // The instance is 1 and a12 asks for a string, so the innermost "type" event fails first, and
  // every enclosing event then reports invalid.
  std::vector<std::string> expected{"/definitions/a12/type:i@"};
  // Unwinding outward from a11 to a1: each reference's "$ref" event is followed by the event of
  // the definition it reached. For i = 11 that is "/definitions/a11/$ref:i@" and then
  // "/definitions/a12:i@".
  for (int i = 11; i >= 1; --i) {
    expected.push_back(fmt::format("/definitions/a{}/$ref:i@", i));
    expected.push_back(fmt::format("/definitions/a{}:i@", i + 1));
  }
  // The root's own reference closes last: its "$ref" event, then the definition it reached, then
  // the root. That gives 1 + 22 + 3 = 26 events in total.
  expected.insert(expected.end(), {"/$ref:i@", "/definitions/a1:i@", ":i@"});
  EXPECT_EQ(trace(D4, deep.c_str(), "1"), expected);

  std::string branches;
  expected.clear();
  // Forty branches, where branch i is {"minimum": i}. With the instance 20, branches 0 to 20 (21
  // of them) are valid and branches 21 to 39 (19) are invalid. Every branch reports its keyword
  // and then itself.
  for (int i = 0; i < 40; ++i) {
    // The first branch gets no leading separator, so the list has no leading comma; fmt's doubled
    // braces produce the object's literal braces.
    branches += fmt::format(R"({}{{"minimum": {}}})", i == 0 ? "" : ", ", i);
    expected.push_back(fmt::format("/allOf/{}/minimum:{}@", i, i <= 20 ? 'v' : 'i'));
    expected.push_back(fmt::format("/allOf/{}:{}@", i, i <= 20 ? 'v' : 'i'));
  }
  // The allOf fails because of branches 21 to 39, and the root follows it. All forty branches
  // appear in the list; none is skipped after the first failure.
  expected.insert(expected.end(), {"/allOf:i@", ":i@"});
  EXPECT_EQ(trace(D4, (R"({"allOf": [)" + branches + "]}").c_str(), "20"), expected);
}

// When a false schema is reached through an allOf and a $ref, validation_errors reports just one
// error. It is placed at the false node's location, "/$defs/f", and carries that node's fixed
// message.
TEST(TraceErrors, FalseNodeInAChain) {
  // This compile passes no options, so the draft is whatever compile_validator's single-argument
  // overload chooses.
  CompileResult compiled = compile_validator(json(R"({"allOf": [{"$ref": "#/$defs/f"}], "$defs": {"f": false}})"));
  ASSERT_TRUE(compiled.ok());
  std::vector<ValidationError> errors = compiled.value().validation_errors(json("1"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].keyword_location, "/$defs/f");
  EXPECT_EQ(errors[0].message, "False schema does not allow anything");
}

// A propertyNames subschema validates the member's name, so the event's value is the string "a",
// not the member's value 1. The event's instance location stays at the object.
TEST(TraceEventValues, PropertyNamesCarryTheName) {
  ValidatorOptions options;
  CompileResult compiled = compile_validator(json(R"({"propertyNames": {"enum": ["a"]}})"), options);
  ASSERT_TRUE(compiled.ok());
  Recorder recorder;
  JsonValue instance = json(R"({"a": 1})");
  compiled.value().validate_traced(instance, recorder);
  // The first event is the enum applied to the name; ASSERT stops the test before values.front()
  // is compared against the wrong event.
  ASSERT_EQ(recorder.events.front(), "/propertyNames/enum:v@");
  EXPECT_EQ(recorder.values.front(), JsonValue::string("a"));
}

// Checks that every event's value matches the value found by resolving its instance location from
// the root. The check covers nested locations such as "/1/x" inside array items.
TEST(TraceEventValues, NestedInstanceLocationFindsTheValue) {
  CompileResult compiled = compile_validator(json(R"({"items": {"properties": {"x": {"type": "string"}}}})"));
  ASSERT_TRUE(compiled.ok());
  JsonValue instance = json(R"([{"x": "a"}, {"x": 2}])");
  // A sink written in place. root must be set before tracing, since on_keyword_event dereferences
  // it for every event.
  struct Check : KeywordEventSink {
    const JsonValue* root;
    int checked = 0;
    void on_keyword_event(const KeywordEvent& event) override {
      const JsonValue* found = find_instance_value(*root, *event.instance_location);
      // ASSERT_NE in this void member function returns only from this event's call, not from the
      // test. Later events are still checked, and each missing value adds one failure.
      ASSERT_NE(found, nullptr) << event.keyword_location;
      // Compares content, not addresses: the value must equal the one found at the instance
      // location.
      EXPECT_EQ(*found, *event.value) << event.keyword_location;
      ++checked;
    }
  } check;
  check.root = &instance;
  compiled.value().validate_traced(instance, check);
  // More than five calls show the sink saw events from both array items and their "x" members, not
  // just the root and the items keyword.
  EXPECT_GT(check.checked, 5);
}

}  // namespace

// A format value the node accepts itself costs what the keyword's own evaluation costs: its bytes,
// then its event. A rejected value of the same length goes through the keyword, so the two spend the
// same; a value outside the domain spends nothing for bytes.
TEST(TraceWork, FormatPaysTheSameWhoeverDecides) {
  // One format together with two instance texts of equal length: one that the format accepts and
  // one that it rejects.
  struct Pair {
    const char* format;
    std::string accepted;
    std::string rejected;
  };
  // Long enough numbers to cost a unit for their bytes.
  const Pair pairs[] = {
      {"uuid", R"("123e4567-e89b-12d3-a456-426614174000")", R"("123e4567-e89b-12d3-a456-42661417400g")"},
      {"int64", "9223372036854775807", "9223372036854775808"},
      {"double", std::string(72, '1'), std::string(68, '1') + "e400"},
  };
  // For each format, the accepted and the rejected instance are traced with fresh, equal budgets,
  // and the work left afterwards must match.
  for (const Pair& pair : pairs) {
    const std::string schema = fmt::format(R"({{"format": "{}"}})", pair.format);
    CompileResult compiled = compile_validator(json(schema));
    ASSERT_TRUE(compiled.ok()) << schema;
    // Index 0 holds the budget left after the accepted value, index 1 after the rejected one.
    std::int64_t left[2];
    for (int i = 0; i < 2; ++i) {
      Recorder recorder;
      WorkBudget budget(1 << 20);
      // The budgeted overload is used so the remaining work can be read. Its verdict also confirms
      // that each value fell on the intended side of the format.
      const Verdict verdict = compiled.value().validate_traced(
          json(i == 0 ? pair.accepted.c_str() : pair.rejected.c_str()), recorder, budget);
      EXPECT_EQ(verdict, i == 0 ? Verdict::valid : Verdict::invalid) << schema;
      left[i] = budget.left();
    }
    // Equal remaining budgets show that accepting and rejecting a value of the same length cost
    // the same work.
    EXPECT_EQ(left[0], left[1]) << schema;
  }
}

// A leaf whose one keyword is "type", met by the walk of declared properties or by the items of an array,
// is decided by that loop when its type admits the value; a value of another type enters the node's own
// loop. Both spend the same work: the node's unit, then the event.
TEST(TraceWork, TypeLeafPaysTheSameWhoeverDecides) {
  // Two leaves reached by different loops: a declared property "a", and every item of an array,
  // both constrained by "type": "string".
  const char* schemas[] = {R"({"properties": {"a": {"type": "string"}}})", R"({"items": {"type": "string"}})"};
  // For each schema, instance 0 has string values, which the type admits, and instance 1 has
  // numbers of the same count. The second therefore goes through the node's own loop.
  const char* instances[][2] = {{R"({"a": "s"})", R"({"a": 5})"}, {R"(["s", "t"])", "[5, 6]"}};
  ValidatorOptions options;
  // Both schemas are compiled for draft 4, so "items" with one schema applies to every element.
  options.draft = D4;
  for (int s = 0; s < 2; ++s) {
    CompileResult compiled = compile_validator(json(schemas[s]), options);
    ASSERT_TRUE(compiled.ok()) << schemas[s];
    std::int64_t left[2];
    for (int i = 0; i < 2; ++i) {
      DirectRecorder recorder;
      WorkBudget budget(1 << 20);
      // validate_traced_direct with the final DirectRecorder, so these runs use the loops made for
      // a final sink's class.
      const Verdict verdict = validate_traced_direct(compiled.value(), json(instances[s][i]), recorder, budget);
      EXPECT_EQ(verdict, i == 0 ? Verdict::valid : Verdict::invalid) << instances[s][i];
      left[i] = budget.left();
    }
    // The admitted and the refused instance must leave the same budget: the loop that decides a
    // leaf does not change what it costs.
    EXPECT_EQ(left[0], left[1]) << schemas[s];
  }
}

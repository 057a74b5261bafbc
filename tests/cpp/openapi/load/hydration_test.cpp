/*
 * Checks hydrate, which takes a schema and a root document. It returns either the schema with each
 * local "#/..." reference's target copied in at the same pointer, or an error code with detail.
 * One shared document, kDocument, feeds a table of success and failure rows. Further tests check
 * that the error names the failing reference, that cyclic definitions end up copied whole, and
 * that copies share the document's nodes. A last test checks that very deep nesting and long
 * reference chains still finish.
 */
#include "openapi/load/hydration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json_writer.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

// A document with a bit of everything the cases below point at.
constexpr std::string_view kDocument = R"({
  "components": {"schemas": {
    "Pet": {"type": "object", "properties": {
      "name": {"type": "string"},
      "parent": {"$ref": "#/components/schemas/Pet"},
      "owner": {"$ref": "#/components/schemas/Owner"}}},
    "Owner": {"properties": {"pets": {"items": {"$ref": "#/components/schemas/Pet"}}}},
    "A": {"type": "integer"},
    "B": {"type": "string"},
    "Never": false,
    "café": {"minimum": 1},
    "Choice": {"anyOf": [{"type": "null"}, {"$ref": "#/components/schemas/A"}]}
  }},
  "definitions": {"X": {"type": "boolean"}, "Y": {"maxLength": 3}},
  "mixed": [{"a": 1}, [5]]
})";

// One table row: a schema to hydrate against kDocument, and either the exact expected JSON or,
// when expected is nullptr, the error code that must come back.
struct Case {
  const char* name;
  const char* schema;
  // error is read only when expected is nullptr, so success rows leave it nullopt.
  const char* expected;  // the hydrated schema, or nullptr when the call fails
  std::optional<HydrationErrorCode> error;
};

// Worked rows. "own definitions": the schema's own Z and X are dropped, and only the document's X
// is written back. "#/mixed/1/0" needs index 1 to exist, so index 0 gets an empty filler, [] here.
// When a later reference reaches that index, the filler gives way to the real {"a": 1}. "00" is
// not an index, so the reference is not found. A non-string $ref is left alone. References with
// text before "#", "#" alone, and the empty string are all non-local.
const Case kCases[] = {
    {"no reference", R"({"type": "string"})", R"({"type": "string"})", std::nullopt},
    {"ref copied at its pointer, nothing else", R"({"$ref": "#/components/schemas/A"})",
     R"({"$ref": "#/components/schemas/A", "components": {"schemas": {"A": {"type": "integer"}}}})", std::nullopt},
    {"two refs gather into one container",
     R"({"anyOf": [{"$ref": "#/components/schemas/A"}, {"$ref": "#/components/schemas/B"}]})",
     R"({"anyOf": [{"$ref": "#/components/schemas/A"}, {"$ref": "#/components/schemas/B"}],
         "components": {"schemas": {"A": {"type": "integer"}, "B": {"type": "string"}}}})",
     std::nullopt},
    {"own definitions replaced by the collected ones",
     R"({"$ref": "#/definitions/X", "definitions": {"Z": {}, "X": {"type": "null"}}})",
     R"({"$ref": "#/definitions/X", "definitions": {"X": {"type": "boolean"}}})", std::nullopt},
    {"reference inside a copied definition is followed", R"({"$ref": "#/components/schemas/Choice"})",
     R"({"$ref": "#/components/schemas/Choice", "components": {"schemas": {
          "Choice": {"anyOf": [{"type": "null"}, {"$ref": "#/components/schemas/A"}]},
          "A": {"type": "integer"}}}})",
     std::nullopt},
    {"percent-decoded pointer", R"({"$ref": "#/components/schemas/caf%C3%A9"})",
     R"({"$ref": "#/components/schemas/caf%C3%A9", "components": {"schemas": {"café": {"minimum": 1}}}})",
     std::nullopt},
    {"non-object target copied as the value (false stays false)", R"({"not": {"$ref": "#/components/schemas/Never"}})",
     R"({"not": {"$ref": "#/components/schemas/Never"}, "components": {"schemas": {"Never": false}}})", std::nullopt},
    {"array elements: only the referenced index is filled, the rest are empty containers",
     R"({"$ref": "#/components/schemas/Choice/anyOf/1"})",
     R"({"$ref": "#/components/schemas/Choice/anyOf/1", "components": {"schemas": {"Choice": {"anyOf": [{},
          {"$ref": "#/components/schemas/A"}]}, "A": {"type": "integer"}}}})",
     std::nullopt},
    {"fillers of the wrong kind are replaced when a later reference passes",
     R"({"allOf": [{"$ref": "#/mixed/0/a"}, {"$ref": "#/mixed/1/0"}]})",
     R"({"allOf": [{"$ref": "#/mixed/0/a"}, {"$ref": "#/mixed/1/0"}], "mixed": [{"a": 1}, [5]]})", std::nullopt},
    {"an array filler takes the kind of the element that extended the array", R"({"$ref": "#/mixed/1/0"})",
     R"({"$ref": "#/mixed/1/0", "mixed": [[], [5]]})", std::nullopt},
    {"a reference into a definition copied whole changes nothing",
     R"({"allOf": [{"$ref": "#/components/schemas/Owner/properties/pets"}, {"$ref": "#/components/schemas/Owner"},
        {"$ref": "#/mixed/1"}, {"$ref": "#/mixed/1/0"}]})",
     R"({"allOf": [{"$ref": "#/components/schemas/Owner/properties/pets"}, {"$ref": "#/components/schemas/Owner"},
        {"$ref": "#/mixed/1"}, {"$ref": "#/mixed/1/0"}],
        "components": {"schemas": {"Owner": {"properties": {"pets": {"items": {"$ref": "#/components/schemas/Pet"}}}},
          "Pet": {"type": "object", "properties": {"name": {"type": "string"},
            "parent": {"$ref": "#/components/schemas/Pet"}, "owner": {"$ref": "#/components/schemas/Owner"}}}}},
        "mixed": [[], [5]]})",
     std::nullopt},
    {"non-string $ref is an ordinary member", R"({"$ref": 5, "x": {"$ref": null}})",
     R"({"$ref": 5, "x": {"$ref": null}})", std::nullopt},
    {"schema whose root is an array comes back without the definitions", R"([{"$ref": "#/definitions/X"}])",
     R"([{"$ref": "#/definitions/X"}])", std::nullopt},
    {"missing definition", R"({"$ref": "#/components/schemas/Missing"})", nullptr,
     HydrationErrorCode::reference_not_found},
    {"reference through a scalar", R"({"$ref": "#/components/schemas/A/type/x"})", nullptr,
     HydrationErrorCode::reference_not_found},
    {"array index with a leading zero", R"({"$ref": "#/mixed/00"})", nullptr, HydrationErrorCode::reference_not_found},
    {"an object under example is examined too", R"({"type": "object", "example": {"$ref": "#/definitions/Nope"}})",
     nullptr, HydrationErrorCode::reference_not_found},
    {"file reference", R"({"$ref": "common.json#/Pet"})", nullptr, HydrationErrorCode::non_local_reference},
    {"fragment alone", R"({"$ref": "#"})", nullptr, HydrationErrorCode::non_local_reference},
    {"empty reference", R"({"$ref": ""})", nullptr, HydrationErrorCode::non_local_reference},
    {"URL", R"({"$ref": "https://example.com/s.json#/A"})", nullptr, HydrationErrorCode::non_local_reference},
    {"percent escape that is not UTF-8", R"({"$ref": "#/components/schemas/%FF"})", nullptr,
     HydrationErrorCode::invalid_percent_encoding},
};

// The document is parsed once and shared by every row; each row parses its own schema.
TEST(Hydrate, Cases) {
  const JsonValue root = json(kDocument);
  for (const Case& c : kCases) {
    // SCOPED_TRACE adds the row's name to any failure message raised inside this iteration.
    SCOPED_TRACE(c.name);
    HydrationResult result = hydrate(json(c.schema), root);
    // ASSERT_* returns from the whole test, so a row that succeeds when it should fail stops the
    // remaining rows from running.
    if (c.expected == nullptr) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code(), *c.error);
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, so error() is read only on
    // a failed result and shows its code as a number.
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().code());
    // Whole-value comparison: any extra or missing copied definition fails, and the actual result
    // is printed as JSON.
    EXPECT_EQ(result.value(), json(c.expected)) << write_json(result.value());
  }
}

// The missing reference sits under "items" rather than at the root, so the walk must reach nested
// schemas before it reports.
TEST(Hydrate, FailureNamesTheReference) {
  HydrationResult result = hydrate(json(R"({"items": {"$ref": "#/components/schemas/Gone"}})"), json(kDocument));
  ASSERT_FALSE(result.ok());
  // get_if yields nullptr when the detail holds another alternative; the ASSERT_NE stops the test
  // before it is dereferenced.
  const auto* detail = std::get_if<HydrationError::ReferenceNotFound>(&result.error().detail);
  ASSERT_NE(detail, nullptr);
  // The reported text is the reference exactly as written, fragment included.
  EXPECT_EQ(detail->reference, "#/components/schemas/Gone");
}

// Recursive and mutually recursive definitions are copied once each, whole, and the walk ends.
TEST(Hydrate, CyclesEndWithCompleteDefinitions) {
  const JsonValue root = json(kDocument);
  HydrationResult result = hydrate(json(R"({"$ref": "#/components/schemas/Pet"})"), root);
  ASSERT_TRUE(result.ok());
  // Pet refers to itself and to Owner, and Owner refers back to Pet.
  const JsonValue& schemas = *result.value().find("components")->find("schemas");
  // Exactly two entries: A, B and the other schemas in kDocument are not pulled in.
  EXPECT_EQ(schemas.size(), 2u);
  EXPECT_EQ(*schemas.find("Pet"), *root.find("components")->find("schemas")->find("Pet"));
  EXPECT_EQ(*schemas.find("Owner"), *root.find("components")->find("schemas")->find("Owner"));
}

// Former fault: a reference into a definition ("Pet/properties/parent") that refers back to the
// whole definition left Pet with only "properties/parent", so values that Pet refuses validated.
TEST(Hydrate, ReferenceIntoADefinitionStillCopiesTheWholeDefinition) {
  const JsonValue root = json(kDocument);
  // Both pointers land inside Pet, at "parent" (back to Pet) and "owner" (to Owner, which refers
  // to Pet). Either way, Pet must come out whole.
  for (const char* schema : {R"({"$ref": "#/components/schemas/Pet/properties/parent"})",
                             R"({"$ref": "#/components/schemas/Pet/properties/owner"})"}) {
    SCOPED_TRACE(schema);
    HydrationResult result = hydrate(json(schema), root);
    ASSERT_TRUE(result.ok());
    const JsonValue* pet = result.value().find("components")->find("schemas")->find("Pet");
    ASSERT_NE(pet, nullptr);
    // The copied Pet is printed on mismatch, so a partial copy shows which members it kept.
    EXPECT_EQ(*pet, *root.find("components")->find("schemas")->find("Pet")) << write_json(*pet);
  }
}

// The copy shares the document's nodes instead of duplicating them.
TEST(Hydrate, CopiesShareTheDocumentsNodes) {
  const JsonValue root = json(kDocument);
  HydrationResult result = hydrate(json(R"({"$ref": "#/components/schemas/Owner"})"), root);
  ASSERT_TRUE(result.ok());
  const JsonValue* copied = result.value().find("components")->find("schemas")->find("Owner");
  // Equal values would not prove sharing; same_node compares node identity.
  EXPECT_TRUE(copied->same_node(*root.find("components")->find("schemas")->find("Owner")));
}

// Deep nesting and long reference chains do not recurse.
TEST(Hydrate, DeepNestingAndLongChainsAreIterative) {
  // A chain d/0 → d/1 → … → d/1999, where every link but the last is a single "$ref".
  constexpr int kLength = 2000;
  std::vector<JsonMember> definitions;
  for (int i = 0; i < kLength; ++i) {
    // The last definition is an empty object, which ends the chain.
    JsonValue next = i + 1 < kLength ? JsonValue::object({{"$ref", JsonValue::string("#/d/" + std::to_string(i + 1))}})
                                     : JsonValue::object();
    definitions.push_back({std::to_string(i), std::move(next)});
  }
  const JsonValue root = JsonValue::object({{"d", JsonValue::object(std::move(definitions))}});
  JsonValue schema = JsonValue::object({{"$ref", JsonValue::string("#/d/0")}});
  // Wraps the reference in 200000 levels of "items"; moving keeps each step from copying the whole
  // tree.
  for (int depth = 0; depth < 200000; ++depth) schema = JsonValue::object({{"items", std::move(schema)}});
  HydrationResult result = hydrate(std::move(schema), root);
  ASSERT_TRUE(result.ok());
  // All 2000 definitions are present only if the chain was followed to its end.
  EXPECT_EQ(result.value().find("d")->size(), static_cast<std::size_t>(kLength));
}

}  // namespace
}  // namespace lumivore::openapi

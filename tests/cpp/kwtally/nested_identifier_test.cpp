// Nested identifiers would make the validator resolve local references inside a subschema, so its
// events would name places the keyword map (keyed from the model's root) does not have.
#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "kwtally/schema_preparation.h"
#include "tracer_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;
using lumivore::testing::json;
using testing::TracedModel;

TEST(NestedIdentifiers, RemovedBelowTheRootOnly) {
  const struct {
    Draft draft;
    const char* before;
    const char* after;
  } cases[] = {
      {Draft::draft2020_12, R"({"$id": "http://e/root", "properties": {"a": {"$id": "http://e/a", "type": "string"}}})",
       R"({"$id":"http://e/root","properties":{"a":{"type":"string"}}})"},
      // A property named "$id" or "id" is a name, not an identifier.
      {Draft::draft2020_12, R"({"properties": {"$id": {"type": "string"}}, "$defs": {"D": {"$id": "d"}}})",
       R"({"$defs":{"D":{}},"properties":{"$id":{"type":"string"}}})"},
      {Draft::draft4, R"({"properties": {"id": {"id": "x", "type": "integer"}}, "definitions": {"P": {"id": "Pet"}}})",
       R"({"definitions":{"P":{}},"properties":{"id":{"type":"integer"}}})"},
      // Draft 4 knows only "id"; data under "example" is never touched.
      {Draft::draft4, R"({"items": {"$id": "kept", "example": {"id": "data"}}})",
       R"({"items":{"$id":"kept","example":{"id":"data"}}})"},
  };
  for (const auto& c : cases) {
    JsonValue schema = json(c.before);
    drop_nested_identifiers(schema, c.draft);
    EXPECT_EQ(write_json(schema), c.after) << c.before;
  }
}

TEST(NestedIdentifiers, TracedEventsStayInsideTheKeywordMap) {
  // Without the removal, "#/$defs/z" resolves inside the resource "http://e/a" and the validator
  // reports "/properties/a/$defs/z/type", which the keyword map does not have.
  JsonValue schema = json(R"({"$defs": {"z": {"type": "string"}},
      "properties": {"a": {"$id": "http://e/a", "$defs": {"z": {"type": "integer"}}, "$ref": "#/$defs/z"}}})");
  drop_nested_identifiers(schema, Draft::draft2020_12);
  TracedModel model(write_json(schema), Draft::draft2020_12);
  model.validate(R"({"a": 1})");
  EXPECT_EQ(model.at("/$defs/z/type").invalid, 1u);
}

}  // namespace
}  // namespace lumivore::kwtally

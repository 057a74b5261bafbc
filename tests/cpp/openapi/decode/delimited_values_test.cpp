// Array and object readings of delimited parameter texts.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"
#include "openapi/decode/delimited_values.h"
#include "openapi/decode/scalar_coercion.h"
#include "testing/json_literal.h"

namespace lumivore::openapi {
namespace {

using lumivore::testing::json;

enum class Row { query, path, header, swagger2, swagger2_form };

std::string coerced(Row row, std::string_view text, std::string_view schema_text, bool explode, StyleCode style) {
  JsonValue schema = json(schema_text);
  const DecodingHints hints = parameter_hints(hints_for_schema(schema), explode, style);
  switch (row) {
    case Row::query:
      return write_json(coerce_value(text, hints, schema));
    case Row::path:
      return write_json(coerce_value_for_path(text, hints, schema));
    case Row::header:
      return write_json(coerce_value_for_header(text, hints, schema));
    case Row::swagger2:
      return write_json(coerce_value_for_collection_format(text, hints, schema));
    case Row::swagger2_form:
      return write_json(coerce_value_for_form(text, hints, schema));
  }
  return "";
}

constexpr const char* kIntArray = R"({"type":"array","items":{"type":"integer"}})";
constexpr const char* kObject = R"({"type":"object"})";
constexpr StyleCode kForm = StyleCode::form, kSpace = StyleCode::space_delimited, kPipe = StyleCode::pipe_delimited,
                    kDeep = StyleCode::deep_object;
constexpr StyleCode kSimple = StyleCode::simple, kLabel = StyleCode::label, kMatrix = StyleCode::matrix;
constexpr StyleCode kCsv = StyleCode::csv, kSsv = StyleCode::ssv, kTsv = StyleCode::tsv, kPipes = StyleCode::pipes,
                    kMulti = StyleCode::multi;

TEST(DelimitedValues, Readings) {
  struct Case {
    Row row;
    const char* text;
    const char* schema;
    bool explode;
    StyleCode style;
    const char* value;
  };
  const Case cases[] = {
      // Query styles.
      {Row::query, "1,,3", kIntArray, false, kForm, R"([1,"",3])"},
      {Row::query, "a,", kIntArray, false, kForm, R"(["a",""])"},
      {Row::query, "", kIntArray, false, kForm, R"([""])"},
      {Row::query, "1,2", R"({"type":"array","items":{"type":["string","integer"]}})", false, kForm, R"(["1","2"])"},
      {Row::query, "1,2", kIntArray, true, kForm, R"("1,2")"},
      {Row::query, "1,2", kIntArray, false, kDeep, R"("1,2")"},
      {Row::query, "1 2", kIntArray, false, kSpace, "[1,2]"},
      {Row::query, "1|2", kIntArray, false, kPipe, "[1,2]"},
      {Row::query, "a b", kObject, false, kSpace, R"(["a","b"])"},
      {Row::query, "a|b", kObject, false, kPipe, R"(["a","b"])"},
      {Row::query, "a,1,b", kObject, false, kForm, R"({"a":"1"})"},
      {Row::query, "a,1,b,2", kObject, false, kForm, R"({"a":"1","b":"2"})"},
      {Row::query, "a,1,a,2", kObject, false, kForm, R"({"a":"2"})"},
      {Row::query, "a", kObject, false, kForm, "{}"},
      {Row::query, "", kObject, false, kForm, "{}"},
      {Row::query, "a,1", kObject, true, kForm, R"("a,1")"},
      // An array without "items": items under {} are null, boolean or String only.
      {Row::query, "1,null,x,5", R"({"type":"array"})", false, kForm, R"([true,null,"x","5"])"},
      // Path styles.
      {Row::path, "3,4,5", kIntArray, false, kSimple, "[3,4,5]"},
      {Row::path, ".3.4.5", kIntArray, false, kLabel, R"(["3.4.5"])"},
      {Row::path, ".3,4,5", kIntArray, true, kLabel, "[3,4,5]"},
      {Row::path, "..3", kIntArray, false, kLabel, "[3]"},
      {Row::path, ";id=3,4,5", kIntArray, false, kMatrix, R"(["3","4","5"])"},
      {Row::path, ";id=3;id=4", kIntArray, true, kMatrix, R"(["3","4"])"},
      {Row::path, ";id", kIntArray, false, kMatrix, "[]"},
      {Row::path, ";id;x", kIntArray, true, kMatrix, "[]"},
      {Row::path, ";id=a,1,b,2", kObject, false, kMatrix, R"({"a":"1","b":"2"})"},
      {Row::path, ";a=1;b=2", kObject, true, kMatrix, R"({"a":"1","b":"2"})"},
      {Row::path, ";a", kObject, false, kMatrix, "{}"},
      {Row::path, "a,1,b,2", kObject, false, kSimple, R"({"a":"1","b":"2"})"},
      {Row::path, "a=1,b=x=y", kObject, true, kSimple, R"({"a":"1","b":"x=y"})"},
      {Row::path, ".a=1.b=2", kObject, true, kLabel, R"({"a":"1","b":"2"})"},
      {Row::path, ".a,1", kObject, false, kLabel, R"({"a":"1"})"},
      // Header objects.
      {Row::header, "a=1,b", kObject, true, kSimple, R"({"a":"1"})"},
      {Row::header, "a,b=2", kObject, true, kSimple, R"({"b":"2"})"},
      // Swagger 2.0 collection formats.
      {Row::swagger2, "1\t2", kIntArray, true, kTsv, "[1,2]"},
      {Row::swagger2, "1 2", kIntArray, true, kSsv, "[1,2]"},
      {Row::swagger2, "1|2", kIntArray, true, kPipes, "[1,2]"},
      {Row::swagger2, "1,2", kIntArray, true, kCsv, "[1,2]"},
      {Row::swagger2, "1,2", kObject, true, kCsv, R"([true,"2"])"},  // items under {}: "1" is true
      {Row::swagger2_form, "1,2", kIntArray, true, kMulti, R"("1,2")"},
      {Row::swagger2_form, "1\t2", kIntArray, true, kTsv, "[1,2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(coerced(c.row, c.text, c.schema, c.explode, c.style), c.value)
        << c.text << " under " << c.schema << " explode " << c.explode << " style " << static_cast<int>(c.style);
  }
}

TEST(DelimitedValues, ItemHints) {
  // The items of `text`, a schema that is its own root.
  JsonValue storage;
  auto items_of = [&](const JsonValue& schema) { return item_schema_types(schema, {}, schema, storage); };
  // Array and object are removed from the item types; a string item is never a number.
  const JsonValue mixed = json(R"({"items":{"type":["array","integer","string"]}})");
  ItemSchema item = items_of(mixed);
  EXPECT_EQ(item.hints.types.bits, JsonTypeSet::kInteger | JsonTypeSet::kString);
  EXPECT_TRUE(item.hints.numeric_string);
  // Types that cannot be determined: the five scalar types.
  const JsonValue bogus = json(R"({"items":{"type":"bogus"}})");
  item = items_of(bogus);
  EXPECT_EQ(item.hints.types.bits, 31);
  EXPECT_TRUE(item.hints.numeric_string);
  // No "items": the shared empty schema.
  EXPECT_EQ(items_of(json("{}")).schema, &empty_schema());
  EXPECT_EQ(items_of(json("true")).schema, &empty_schema());
  // "items" of any value is taken.
  const JsonValue odd = json(R"({"items":[1]})");
  EXPECT_EQ(write_json(*items_of(odd).schema), "[1]");
  // The schema and its items are read after their references, resolved against the root.
  const JsonValue root = json(R"({"$ref":"#/$defs/List","$defs":{"List":{"items":{"$ref":"#/$defs/Id"}},
      "Id":{"type":"integer"}}})");
  item = items_of(root);
  EXPECT_EQ(item.hints.types.bits, JsonTypeSet::kInteger);
  EXPECT_FALSE(item.hints.numeric_string);
  EXPECT_EQ(item.schema, root.find("$defs")->find("Id"));
  // A property's items resolve against the body schema, not the property.
  item = item_schema_types(*root.find("$defs")->find("List"), {}, root, storage);
  EXPECT_EQ(item.hints.types.bits, JsonTypeSet::kInteger);
  // Every "allOf" part applies to the value, so its items are the value's items too (referenced parts
  // and nested "allOf"s as well); several items schemas meet, and where their types disagree none is
  // left: the pieces stay text.
  struct Case {
    const char* schema;
    int types;
  };
  const Case cases[] = {
      {R"({"allOf":[{"type":"array","items":{"type":"string"}}]})", JsonTypeSet::kString},
      {R"({"allOf":[{"$ref":"#/$defs/L"}],"$defs":{"L":{"allOf":[{"items":{"$ref":"#/$defs/I"}}]},
          "I":{"type":"integer"}}})",
       JsonTypeSet::kInteger},
      {R"({"type":"array","items":{"type":["integer","string"]},"allOf":[{"items":{"type":"integer"}}]})",
       JsonTypeSet::kInteger},
      {R"({"allOf":[{"items":{"type":"integer"}},{"items":{"type":"string"}}]})", 0},
  };
  for (const Case& c : cases) {
    const JsonValue schema = json(c.schema);
    EXPECT_EQ(items_of(schema).hints.types.bits, c.types) << c.schema;
  }
}

}  // namespace
}  // namespace lumivore::openapi

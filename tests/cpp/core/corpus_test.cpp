// Real documents: every JSON and YAML file of the OpenAPI corpus reads, and documents published in
// both forms read to equal values.
#include <filesystem>
#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/schema_document.h"
#include "core/yaml_reader.h"
#include "testing/corpus_files.h"

namespace lumivore {
namespace {

namespace fs = std::filesystem;

TEST(Corpus, EveryDocumentReads) {
  ASSERT_TRUE(fs::is_directory(corpus::kOpenApi)) << corpus::kOpenApi;
  std::size_t json_files = 0;
  std::size_t yaml_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus::kOpenApi)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    bool is_json = ext == ".json";
    bool is_yaml = ext == ".yaml" || ext == ".yml";
    if (!is_json && !is_yaml) continue;
    std::string text = corpus::read_file(entry.path());
    JsonReadResult r = is_json ? read_json(text) : read_yaml(text);
    ASSERT_TRUE(r.ok()) << entry.path() << ": " << r.error().text();
    if (is_json) {
      ++json_files;
      // Compact output reads back to an equal value, which writes the same text again.
      std::string compact = write_json(r.value());
      JsonReadResult again = read_json(compact);
      ASSERT_TRUE(again.ok()) << entry.path();
      EXPECT_TRUE(json_equal(r.value(), again.value())) << entry.path();
      EXPECT_EQ(write_json(again.value()), compact) << entry.path();
      // A JSON text is also YAML 1.2: both readers must agree on it. libyaml refuses \u escapes
      // of UTF-16 surrogates (JSON's way to write characters beyond U+FFFF); that is the one known
      // difference.
      JsonReadResult as_yaml = read_yaml(text);
      if (as_yaml.ok()) {
        EXPECT_TRUE(json_equal(r.value(), as_yaml.value())) << entry.path();
      } else {
        EXPECT_NE(as_yaml.error().message.find("invalid Unicode character escape code"), std::string::npos)
            << entry.path() << ": " << as_yaml.error().text();
      }
    } else {
      ++yaml_files;
    }
  }
  EXPECT_GE(json_files, 19u);
  EXPECT_GE(yaml_files, 2900u);
}

TEST(Corpus, JsonAndYamlFormsAreEqual) {
  const char* pairs[][2] = {
      {"openapi-3.0/oai-examples/petstore.json", "openapi-3.0/oai-examples/petstore.yaml"},
      {"openapi-3.1/oai-examples/webhook-example.json", "openapi-3.1/oai-examples/webhook-example.yaml"},
  };
  for (const auto& pair : pairs) {
    JsonReadResult json = read_json(corpus::read_file(corpus::kOpenApi / pair[0]));
    JsonReadResult yaml = read_yaml(corpus::read_file(corpus::kOpenApi / pair[1]));
    ASSERT_TRUE(json.ok() && yaml.ok()) << pair[0];
    EXPECT_TRUE(json_equal(json.value(), yaml.value())) << pair[0] << "\n"
                                                        << write_json(json.value()) << "\n"
                                                        << write_json(yaml.value());
  }
}

TEST(Corpus, CopyingADocumentIsConstantTime) {
  JsonValue doc = read_json(corpus::read_file(corpus::kOpenApi / "swagger-2.0/kubernetes/swagger.json")).value();
  std::vector<JsonValue> copies(1000, doc);
  EXPECT_EQ(doc.use_count(), 1001u);
  EXPECT_TRUE(copies.back().same_node(doc));
}

TEST(SchemaDocument, ReaderOrderAndCombinedError) {
  // JSON first: a JSON text reads as JSON; YAML-only text falls back to YAML.
  EXPECT_EQ(write_json(parse_schema_document("{\"a\": 1}", false).value()), R"({"a":1})");
  EXPECT_EQ(write_json(parse_schema_document("a: 0x10\n", false).value()), R"({"a":16})");
  // YAML first: JSON text is valid YAML too, so the YAML reader's value is the result.
  EXPECT_EQ(write_json(parse_schema_document("[1.50, 0x1]", true).value()), R"([1.50,1])");
  // Whichever reader went first, the JSON message comes first.
  const char* bad = "{\"a\": [1, 2}\n";
  for (bool yaml_first : {false, true}) {
    SchemaDocumentResult r = parse_schema_document(bad, yaml_first);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "Parse error:\n"
              "  JSON: unexpected character '}' at line 1 column 12\n"
              "  YAML: did not find expected ',' or ']' while parsing a flow sequence at line 1 column 12");
  }
}

}  // namespace
}  // namespace lumivore

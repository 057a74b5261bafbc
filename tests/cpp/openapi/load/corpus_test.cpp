// Every document of the shared OpenAPI corpus loads, with the path and operation counts that the
// corpus's SOURCES.md lists for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/schema_document.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/reference_resolver.h"
#include "testing/corpus_files.h"

namespace lumivore::openapi {
namespace {

// Chooses the YAML parser when the path ends in ".yaml" or ".yml" and JSON otherwise; a parse
// failure is recorded with the path and error text as a non-fatal expectation, so the caller goes
// on.
JsonValue parse_document(const std::string& path) {
  const bool yaml = path.ends_with(".yaml") || path.ends_with(".yml");
  SchemaDocumentResult parsed = parse_schema_document(corpus::read_file(path), yaml);
  EXPECT_TRUE(parsed.ok()) << path << ": " << (parsed.ok() ? "" : parsed.error().text());
  return parsed.value();
}

// Every string "$ref" value in `document`.
std::vector<JsonValue> references_in(const JsonValue& document) {
  // Depth-first walk with an explicit stack of pointers into the const document, so the order
  // found is not document order; each match is copied into the result.
  std::vector<JsonValue> found;
  std::vector<const JsonValue*> work{&document};
  while (!work.empty()) {
    const JsonValue* node = work.back();
    work.pop_back();
    if (node->is_array()) {
      for (const JsonValue& element : node->elements()) work.push_back(&element);
    } else if (node->is_object()) {
      for (const JsonMember& member : node->members()) {
        // Only string "$ref" values are collected, but every member value is still pushed, so
        // "$ref" members holding objects or arrays are searched too.
        if (member.key == "$ref" && member.value.is_string()) found.push_back(member.value);
        work.push_back(&member.value);
      }
    }
  }
  return found;
}

TEST(Corpus, EveryDocumentLoadsWithItsListedCounts) {
  const std::vector<corpus::ListedDocument> documents = corpus::listed_documents();
  // The corpus size is pinned, so adding or dropping a listed document fails here until the count
  // is changed.
  ASSERT_EQ(documents.size(), 44u);
  for (const corpus::ListedDocument& listed : documents) {
    SCOPED_TRACE(listed.file);
    const std::string path = (corpus::kOpenApi / listed.file).string();
    const JsonValue document = parse_document(path);
    // No caller base path; the file path becomes the spec's location, which the last check
    // compares.
    ApiSpec spec = load_api_document(document, std::nullopt, path);
    EXPECT_EQ(spec.path_count(), listed.paths);
    EXPECT_EQ(spec.operation_count(), listed.operations);
    EXPECT_EQ(spec.location(), std::optional<std::string>(path));
  }
}

// The same document written as JSON and as YAML loads to the same model.
TEST(Corpus, JsonAndYamlFormsLoadAlike) {
  // Each stem has a ".json" and a ".yaml" sibling holding the same document.
  for (const char* stem : {"swagger-2.0/oai-examples/petstore", "openapi-3.0/oai-examples/petstore"}) {
    SCOPED_TRACE(stem);
    const JsonValue from_json = parse_document((corpus::kOpenApi / stem).string() + ".json");
    const JsonValue from_yaml = parse_document((corpus::kOpenApi / stem).string() + ".yaml");
    // Both loads get no base path and no location, so only the parsed content can differ.
    ApiSpec a = load_api_document(from_json, std::nullopt, std::nullopt);
    ApiSpec b = load_api_document(from_yaml, std::nullopt, std::nullopt);
    EXPECT_EQ(a.base_path(), b.base_path());
    // Asserted so the paths()[i] indexing below stays in range for both specs.
    ASSERT_EQ(a.path_count(), b.path_count());
    for (std::size_t i = 0; i < a.path_count(); ++i) {
      const PathEntry& x = a.paths()[i];
      const PathEntry& y = b.paths()[i];
      EXPECT_EQ(x.key, y.key);
      ASSERT_EQ(x.item.size(), y.item.size());
      // Methods are looked up in y by method rather than by position, so only the set of
      // operations must match.
      for (auto entry : x.item) {
        const Operation* other = y.item.get(entry.method);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(entry.operation.operation_id, other->operation_id);
        EXPECT_EQ(entry.operation.tags, other->tags);
        EXPECT_EQ(entry.operation.responses.size(), other->responses.size());
        EXPECT_EQ(entry.operation.default_response.description, other->default_response.description);
      }
    }
  }
}

// The JSON tree's "file#pointer" references are read (each file once); plain file names are not
// references the resolver follows.
TEST(Corpus, PetstoreSeparateFollowsItsJsonFiles) {
  const std::string path = (corpus::kOpenApi / "swagger-2.0/oai-examples/petstore-separate/spec/swagger.json").string();
  const JsonValue document = parse_document(path);
  // The document's own path is given so that "file#pointer" references resolve relative to it.
  ReferenceResolver resolver(document, SchemaDialect::swagger2, path);
  std::size_t followed = 0;
  for (const JsonValue& reference : references_in(document)) {
    SCOPED_TRACE(reference.as_string());
    LoadResult<const JsonValue*> result = resolver.resolve(reference, false);
    // A reference without '#' is a plain file name, which must fail as unsupported rather than be
    // read.
    if (reference.as_string().find('#') == std::string_view::npos) {
      EXPECT_EQ(result.error().code(), LoadErrorCode::unsupported_reference);
      continue;
    }
    ASSERT_TRUE(result.ok());
    // Every followed reference lands on an object that has a "name" member.
    EXPECT_TRUE(result.value()->contains("name"));
    ++followed;
  }
  // Two references are followed yet one file is cached, so both point into the same file and it is
  // read once.
  EXPECT_EQ(followed, 2u);
  EXPECT_EQ(resolver.cached_file_count(), 1u);
}

// The YAML tree's references are not read: files are read as JSON only.
TEST(Corpus, DigitalOceanYamlReferencesAreLeftOut) {
  const std::string path =
      (corpus::kOpenApi / "openapi-3.0/digitalocean/specification/DigitalOcean-public.v2.yaml").string();
  const JsonValue document = parse_document(path);
  ReferenceResolver resolver(document, SchemaDialect::openapi30, path);
  const std::vector<JsonValue> references = references_in(document);
  // A floor on the count keeps the loop below from passing vacuously.
  EXPECT_GT(references.size(), 600u);
  for (const JsonValue& reference : references) {
    SCOPED_TRACE(reference.as_string());
    // Each reference fails, since the files it names are YAML and are read as JSON only.
    EXPECT_FALSE(resolver.resolve(reference, false).ok());
  }
  // Failed reads leave nothing in the file cache.
  EXPECT_EQ(resolver.cached_file_count(), 0u);
}

}  // namespace
}  // namespace lumivore::openapi

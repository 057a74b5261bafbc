// Real documents: a keyword map builds for every component schema of every corpus document, the
// same with walks replayed from a memo as without, and the walkers over the same schemas end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/yaml_reader.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/schema_ref.h"
#include "kwtally/type_marks.h"
#include "openapi/model/schema_inspection.h"
#include "testing/corpus_files.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;

namespace fs = std::filesystem;

// Whether every "$ref" reachable from the schema (through the definitions it names) is local and
// names something: what bundling needs before a schema becomes a model's schema.
bool bundles(const JsonValue& document, const JsonValue& schema) {
  std::vector<const JsonValue*> work;
  SchemaSet seen;
  if (schema.is_object() || schema.is_array()) work.push_back(&schema);
  while (!work.empty()) {
    const JsonValue* v = work.back();
    work.pop_back();
    auto push = [&](const JsonValue* next) {
      if ((next->is_object() || next->is_array()) && seen.insert(next).second) work.push_back(next);
    };
    if (v->is_array()) {
      for (const JsonValue& e : v->elements()) push(&e);
      continue;
    }
    if (const JsonValue* ref = v->find("$ref"); ref != nullptr && ref->is_string()) {
      if (!ref->as_string().starts_with("#/")) return false;
      const JsonValue* target = resolve_decoded_ref(document, ref->as_string());
      if (target == nullptr) return false;
      push(target);
    }
    for (const JsonMember& m : v->members()) push(&m.value);
  }
  return true;
}

// A corpus document read, with the draft its schemas are written in and the pointer of its
// definitions ("/definitions" or "/components/schemas").
struct ReadDocument {
  JsonValue document;
  Draft draft = Draft::draft4;
  std::string base = "/definitions";
};

ReadDocument read_document(const std::string& name) {
  const fs::path path = corpus::kOpenApi / name;
  const std::string text = corpus::read_file(path);
  const bool yaml = path.extension() == ".yaml" || path.extension() == ".yml";
  JsonReadResult read = yaml ? read_yaml(text) : read_json(text);
  if (!read.ok()) ADD_FAILURE() << name << ": " << read.error().text();
  ReadDocument out;
  if (!read.ok()) return out;
  out.document = read.value();
  if (const JsonValue* version = out.document.find("openapi"); version != nullptr && version->is_string()) {
    out.draft = version->as_string().starts_with("3.1") ? Draft::draft2020_12 : Draft::draft4;
    out.base = "/components/schemas";
  }
  return out;
}

TEST(Corpus, KeywordMapsOfEveryComponentSchema) {
  std::vector<corpus::ListedDocument> documents = corpus::listed_documents();
  ASSERT_EQ(documents.size(), 44u);
  std::size_t schemas = 0, skipped = 0, entries = 0;
  std::chrono::steady_clock::duration build_time{}, walker_time{};
  for (const corpus::ListedDocument& listed : documents) {
    const std::string& name = listed.file;
    const ReadDocument read = read_document(name);
    const JsonValue& document = read.document;
    const Draft draft = read.draft;
    const std::string& base = read.base;
    const JsonValue* definitions = resolve_pointer(document, base);
    if (definitions == nullptr || !definitions->is_object()) continue;
    for (const JsonMember& member : definitions->members()) {
      const JsonValue& schema = member.value;
      if (!bundles(document, schema)) {
        ++skipped;
        std::cout << "[ corpus   ] left out: " << name << " " << join_pointer(base, member.key) << "\n";
        continue;
      }
      ++schemas;
      const std::string pointer = join_pointer(base, member.key);
      KeywordMap map;
      auto start = std::chrono::steady_clock::now();
      try {
        SchemaSet visited;
        build_keyword_map(document, schema, draft, visited, pointer, map);
      } catch (const InternalStop& stop) {
        ADD_FAILURE() << name << " " << pointer << ": " << stop.what();
        continue;
      }
      build_time += std::chrono::steady_clock::now() - start;
      entries += map.size();
      EXPECT_NE(map.find(pointer), nullptr) << name << " " << pointer;

      start = std::chrono::steady_clock::now();
      KeywordMap marks;
      mark_string_type_keywords(document, schema, marks, pointer);
      SchemaSet visited;
      walk_subschemas(document, schema, marks, pointer, visited, draft);
      (void)openapi::effective_schema_type(schema);
      (void)openapi::is_numeric_string_schema(schema);
      walker_time += std::chrono::steady_clock::now() - start;
    }
  }
  using ms = std::chrono::duration<double, std::milli>;
  std::cout << "[ corpus   ] " << schemas << " component schemas (" << skipped
            << " left out: non-local or missing references), " << entries << " entries; keyword maps built in "
            << ms(build_time).count() << " ms, marks and inspection in " << ms(walker_time).count() << " ms\n";
  EXPECT_GT(schemas, 3000u);
}

// Each component schema's map, built as a schema of its own that refers to the definition (the
// document's members beside the "$ref", so that every reference resolves), is the same with the walks
// that the maps before it made replayed from one memo as without: the same keys in the same order,
// the same kinds.
TEST(Corpus, ReplayedWalksGiveTheWalksMaps) {
  std::size_t compared = 0, replays = 0;
  for (const corpus::ListedDocument& listed : corpus::listed_documents()) {
    const ReadDocument read = read_document(listed.file);
    const std::string& name = listed.file;
    const JsonValue* definitions = resolve_pointer(read.document, read.base);
    if (definitions == nullptr || !definitions->is_object()) continue;
    auto pool = std::make_shared<TextPool>();
    KeywordWalkMemo memo(pool);
    for (const JsonMember& member : definitions->members()) {
      if (!bundles(read.document, member.value)) continue;
      JsonValue root = read.document;
      root.set("$ref", JsonValue::string("#" + join_pointer(read.base, member.key)));
      KeywordMap replayed(pool);
      KeywordMap walked(pool);
      ASSERT_TRUE(build_keyword_map(root, read.draft, replayed, &memo));
      build_keyword_map(root, read.draft, walked);
      ASSERT_EQ(replayed.size(), walked.size()) << name << " " << member.key;
      for (EntryIndex i = 0; i < walked.size(); ++i) {
        ASSERT_EQ(replayed.key(i), walked.key(i)) << name << " " << member.key;
        ASSERT_EQ(replayed.entry(i).kind, walked.entry(i).kind) << name << " " << walked.key(i);
      }
      ++compared;
    }
    replays += memo.replays();
  }
  EXPECT_GT(compared, 3000u);
  EXPECT_GT(replays, 10000u);
}

}  // namespace
}  // namespace lumivore::kwtally

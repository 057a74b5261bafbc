// validate_traced and count_check: one traced run per value, the root entry counted once per value,
// hits once per check; and, on the real corpus, every location the validator reports has its key.
#include "kwtally/validate_traced.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/yaml_reader.h"
#include "kwtally/schema_ref.h"
#include "kwtally/type_marks.h"
#include "testing/corpus_files.h"
#include "tracer_support.h"
#include "testing/json_literal.h"

namespace lumivore::kwtally {
namespace {

using jsonschema::Draft;
using lumivore::testing::json;
using testing::counters;
using testing::TracedModel;

TEST(ValidateTraced, RootEntryOncePerValue) {
  TracedModel model(R"({"type": "integer"})", Draft::draft2020_12);
  model.validate("1");
  model.validate(R"("x")");
  model.validate("2");
  EXPECT_EQ(counters(model.map), (std::vector<std::string>{"=2/1/0", "/type=2/1/0"}));
  EXPECT_EQ(model.map.hits(), 0u);  // hits belong to the check
  EXPECT_EQ(model.map.completed_at(), 0);
}

TEST(ValidateTraced, CountCheck) {
  TracedModel model(R"({"type": ["integer", "string"], "maximum": 9})", Draft::draft2020_12);
  // Two candidates of one parameter value: one check, one hit.
  const std::vector<JsonValue> candidates = {json("5"), json(R"("5")")};
  count_check(model.map, model.schema, candidates, *model.validator, 100);
  EXPECT_EQ(model.map.hits(), 1u);
  EXPECT_EQ(model.at("").valid, 2u);
  EXPECT_EQ(model.at("/maximum").not_applicable, 1u);
  EXPECT_FALSE(model.map.all_complete());
  EXPECT_EQ(model.map.completed_at(), 0);

  // A check without values (a body that did not decode) counts a hit and traces nothing.
  count_check(model.map, model.schema, {}, *model.validator, 200);
  EXPECT_EQ(model.map.hits(), 2u);
  EXPECT_EQ(model.at("").valid, 2u);

  // The check during which all_complete turns true stamps the map; later checks do not.
  const std::vector<JsonValue> failing = {json("10"), json("null")};
  count_check(model.map, model.schema, failing, *model.validator, 300);
  EXPECT_TRUE(model.map.all_complete());
  EXPECT_EQ(model.map.completed_at(), 300);
  count_check(model.map, model.schema, candidates, *model.validator, 400);
  EXPECT_EQ(model.map.completed_at(), 300);
  EXPECT_EQ(model.map.hits(), 4u);
}

// ---------------------------------------------------------------- the corpus

namespace fs = std::filesystem;

// Puts `value` into `root` at `pointer`, making the objects on the way. False when the way is
// blocked (a non-object, or an array, stands where an object is needed).
bool put_at(JsonValue& root, std::string_view pointer, const JsonValue& value) {
  JsonValue* at = &root;
  std::size_t pos = 1;
  while (pos <= pointer.size()) {
    std::size_t slash = pointer.find('/', pos);
    if (slash == std::string_view::npos) slash = pointer.size();
    std::optional<std::string> segment = unescape_pointer_segment(pointer.substr(pos, slash - pos));
    if (!segment || !at->is_object()) return false;
    if (slash == pointer.size()) {
      at->set(*segment, value);
      return true;
    }
    if (at->find(*segment) == nullptr) at->set(*segment, JsonValue::object());
    at = at->find_mut(*segment);
    pos = slash + 1;
  }
  return false;
}

// A model's schema as the loader makes it: the schema with every definition it reaches (directly or
// through other definitions) copied in at its own pointer. nullopt when a reference is not local or
// names nothing (the loader leaves such a schema out).
std::optional<JsonValue> self_contained(const JsonValue& document, const JsonValue& schema) {
  JsonValue out = schema;
  std::vector<const JsonValue*> work;
  if (schema.is_object() || schema.is_array()) work.push_back(&schema);
  SchemaSet seen{&schema};
  std::vector<std::string> targets;
  while (!work.empty()) {
    const JsonValue* v = work.back();
    work.pop_back();
    auto push = [&](const JsonValue& next) {
      if ((next.is_object() || next.is_array()) && seen.insert(&next).second) work.push_back(&next);
    };
    if (v->is_array()) {
      for (const JsonValue& e : v->elements()) push(e);
      continue;
    }
    if (const JsonValue* ref = v->find("$ref"); ref != nullptr && ref->is_string()) {
      if (!ref->as_string().starts_with("#/")) return std::nullopt;
      const JsonValue* target = resolve_decoded_ref(document, ref->as_string());
      if (target == nullptr) return std::nullopt;
      auto pointer = decode_ref_pointer(ref->as_string());
      targets.push_back(pointer.value());
      push(*target);
    }
    for (const JsonMember& m : v->members()) push(m.value);
  }
  if (!out.is_object()) return out;
  for (const std::string& pointer : targets) {
    if (!put_at(out, pointer, *resolve_pointer(document, pointer))) return std::nullopt;
  }
  return out;
}

// Every "example" and "default" value found anywhere in the schema, at most `limit`.
void collect_examples(const JsonValue& schema, std::vector<JsonValue>& out, std::size_t limit) {
  std::vector<const JsonValue*> work{&schema};
  while (!work.empty() && out.size() < limit) {
    const JsonValue* v = work.back();
    work.pop_back();
    if (v->is_array()) {
      for (const JsonValue& e : v->elements()) work.push_back(&e);
    } else if (v->is_object()) {
      for (const JsonMember& m : v->members()) {
        if (m.key == "example" || m.key == "default") {
          out.push_back(m.value);
        } else {
          work.push_back(&m.value);
        }
      }
    }
  }
}

// An instance shaped after the schema, so that validation reaches deep locations: every declared
// property, one item per array, through references and the first (or, with `last_branch`, the last)
// branch of "anyOf"/"oneOf"; "example", "enum" and "const" values where the schema gives them.
JsonValue shaped_instance(const JsonValue& root, const JsonValue& schema, bool last_branch, int depth = 0) {
  if (depth > 12 || !schema.is_object()) return JsonValue::object();
  if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
    const JsonValue* target = resolve_decoded_ref(root, ref->as_string());
    return target ? shaped_instance(root, *target, last_branch, depth + 1) : JsonValue();
  }
  if (const JsonValue* example = schema.find("example"); example != nullptr && !last_branch) return *example;
  if (const JsonValue* e = schema.find("enum"); e != nullptr && e->is_array() && !e->empty()) {
    return last_branch ? e->elements().back() : e->elements().front();
  }
  if (const JsonValue* c = schema.find("const")) return *c;
  for (std::string_view keyword : {"oneOf", "anyOf"}) {
    const JsonValue* branches = schema.find(keyword);
    if (branches != nullptr && branches->is_array() && !branches->empty()) {
      const JsonValue& branch = last_branch ? branches->elements().back() : branches->elements().front();
      return shaped_instance(root, branch, last_branch, depth + 1);
    }
  }
  if (const JsonValue* all = schema.find("allOf"); all != nullptr && all->is_array()) {
    JsonValue merged = JsonValue::object();
    for (const JsonValue& branch : all->elements()) {
      JsonValue part = shaped_instance(root, branch, last_branch, depth + 1);
      if (!part.is_object()) return part;
      for (const JsonMember& m : part.members()) merged.set(m.key, m.value);
    }
    if (const JsonValue* properties = schema.find("properties"); properties != nullptr && properties->is_object()) {
      for (const JsonMember& m : properties->members()) {
        merged.set(m.key, shaped_instance(root, m.value, last_branch, depth + 1));
      }
    }
    return merged;
  }
  std::string_view type;
  if (const JsonValue* t = schema.find("type"); t != nullptr) {
    if (t->is_string()) type = t->as_string();
    if (t->is_array() && !t->empty() && t->elements().front().is_string()) type = t->elements().front().as_string();
  }
  if (type.empty() && (schema.contains("properties") || schema.contains("additionalProperties"))) type = "object";
  if (type.empty() && schema.contains("items")) type = "array";
  if (type == "object") {
    JsonValue object = JsonValue::object();
    if (const JsonValue* properties = schema.find("properties"); properties != nullptr && properties->is_object()) {
      for (const JsonMember& m : properties->members()) {
        object.set(m.key, shaped_instance(root, m.value, last_branch, depth + 1));
      }
    }
    if (const JsonValue* extra = schema.find("additionalProperties"); extra != nullptr && extra->is_object()) {
      object.set("x-extra", shaped_instance(root, *extra, last_branch, depth + 1));
    }
    return object;
  }
  if (type == "array") {
    JsonValue array = JsonValue::array();
    if (const JsonValue* items = schema.find("items"); items != nullptr) {
      if (items->is_array()) {
        for (const JsonValue& item : items->elements())
          array.push_back(shaped_instance(root, item, last_branch, depth + 1));
      } else {
        array.push_back(shaped_instance(root, *items, last_branch, depth + 1));
      }
    }
    return array;
  }
  if (type == "string") return JsonValue::string(last_branch ? "" : "text");
  if (type == "integer") return JsonValue::integer(last_branch ? -1 : 3);
  if (type == "number") return JsonValue::number(last_branch ? "1e400" : "2.5");
  if (type == "boolean") return JsonValue::boolean(last_branch);
  return JsonValue();
}

// Every component schema of every corpus document, made self-contained, compiled and given a keyword
// map; then its examples, defaults and a few plain values are validated with tracing. No location
// the validator reports may lack its key, and tracing never changes the verdict.
TEST(ValidateTracedCorpus, EveryReportedLocationHasItsKey) {
  const std::vector<corpus::ListedDocument> documents = corpus::listed_documents();
  ASSERT_EQ(documents.size(), 44u);
  const std::vector<JsonValue> generated = {json("{}"),   json("null"), json(R"("text")"),
                                            json("12.5"), json("[{}]"), json("true")};
  std::size_t schemas = 0, validations = 0, left_out = 0, not_compiled = 0, entries = 0, reached = 0;
  std::map<std::string, std::size_t> stops;  // stop text -> occurrences
  auto start = std::chrono::steady_clock::now();
  for (const corpus::ListedDocument& listed : documents) {
    const std::string& name = listed.file;
    const fs::path path = corpus::kOpenApi / name;
    const bool yaml = path.extension() == ".yaml" || path.extension() == ".yml";
    const std::string text = corpus::read_file(path);
    JsonReadResult read = yaml ? read_yaml(text) : read_json(text);
    ASSERT_TRUE(read.ok()) << name;
    const JsonValue& document = read.value();

    Draft draft = Draft::draft4;
    std::string base = "/definitions";
    if (const JsonValue* version = document.find("openapi"); version != nullptr && version->is_string()) {
      if (version->as_string().starts_with("3.1")) draft = Draft::draft2020_12;
      base = "/components/schemas";
    }
    const JsonValue* definitions = resolve_pointer(document, base);
    if (definitions == nullptr || !definitions->is_object()) continue;
    for (const JsonMember& member : definitions->members()) {
      std::optional<JsonValue> schema = self_contained(document, member.value);
      if (!schema) {
        ++left_out;
        continue;
      }
      jsonschema::ValidatorOptions options;
      options.draft = draft;
      options.retriever = [](std::string_view uri) {
        return jsonschema::RetrievedDocument{std::nullopt, std::string("no fetching in tests: ") + std::string(uri)};
      };
      jsonschema::CompileResult compiled = jsonschema::compile_validator(*schema, options);
      if (!compiled.ok()) {
        ++not_compiled;
        continue;
      }
      KeywordMap map;
      try {
        mark_string_types_everywhere(*schema, map, draft);
        build_keyword_map(*schema, draft, map);
      } catch (const InternalStop& stop) {
        if (stops[std::string("building: ") + stop.what()]++ == 0) {
          ADD_FAILURE() << name << " " << join_pointer(base, member.key) << ": " << stop.what();
        }
        continue;
      }
      ++schemas;

      std::vector<JsonValue> instances = generated;
      instances.push_back(shaped_instance(*schema, *schema, false));
      instances.push_back(shaped_instance(*schema, *schema, true));
      collect_examples(*schema, instances, 64);
      for (const JsonValue& instance : instances) {
        const std::uint64_t valid_before = map.find("")->valid;
        try {
          validate_traced(map, *schema, instance, compiled.value(), 1);
        } catch (const InternalStop& stop) {
          if (stops[stop.what()]++ == 0) {
            ADD_FAILURE() << name << " " << join_pointer(base, member.key) << ": " << stop.what();
          }
          continue;
        }
        ++validations;
        EXPECT_EQ(map.find("")->valid > valid_before, compiled.value().is_valid(instance))
            << name << " " << member.key << ": tracing changed the verdict";
      }
      entries += map.size();
      for (EntryIndex i = 0; i < map.size(); ++i) {
        const KeywordEntry& e = map.entry(i);
        if (e.valid + e.invalid + e.not_applicable != 0) ++reached;
      }
    }
  }
  using seconds = std::chrono::duration<double>;
  std::cout << "[ corpus   ] " << schemas << " schemas, " << validations << " traced validations (" << left_out
            << " schemas left out for references, " << not_compiled << " not compiled), " << reached << " of "
            << entries << " entries reached, in " << seconds(std::chrono::steady_clock::now() - start).count()
            << " s\n";
  for (const auto& [text, count] : stops) std::cout << "[ corpus   ] stop x" << count << ": " << text << "\n";
  EXPECT_TRUE(stops.empty());
  EXPECT_GT(schemas, 3000u);
}

}  // namespace
}  // namespace lumivore::kwtally

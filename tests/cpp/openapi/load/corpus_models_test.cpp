// Every corpus document loads completely: its parameter, body and response models are counted
// against the numbers known for it, and every model validates, with keyword tracing, the examples
// and defaults written in its schema, a few made-up values and one value shaped after the schema,
// without an internal stop (an event at a location the keyword map builder never made, an "enum"
// hit without its member), and far within an exchange's work budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/internal_stop.h"
#include "core/json_writer.h"
#include "core/schema_document.h"
#include "jsonschema/work_budget.h"
#include "kwtally/schema_ref.h"
#include "kwtally/validate_traced.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/schema_compile_cache.h"
#include "testing/corpus_files.h"
#include "testing/validator_behaviour.h"

namespace lumivore::openapi {
namespace {

// Distinct example values tried per model at most (a few documents hold thousands per schema).
constexpr std::size_t kMaxExamplesPerModel = 200;

struct Expected {
  const char* file;
  std::size_t parameters;  // non-body definitions
  std::size_t bodies;      // request-body models and Swagger 2.0 body parameters
  std::size_t responses;   // response media-type models
};

// What each document holds once loaded. Left out on purpose, as the loader's rules say: schemas
// referring to other files or by "$id" (DigitalOcean's YAML tree, petstore-31, petstore-separate's
// body), parameters with "content" instead of "schema", and every response of an operation whose
// responses include a "$ref" that does not resolve (DigitalOcean).
const Expected kDocuments[] = {
    {"openapi-3.0/box/openapi.json", 572, 119, 983},
    {"openapi-3.0/digitalocean/specification/DigitalOcean-public.v2.yaml", 525, 0, 0},
    {"openapi-3.0/oai-examples/api-with-examples.yaml", 0, 0, 0},
    {"openapi-3.0/oai-examples/callback-example.yaml", 1, 0, 1},
    {"openapi-3.0/oai-examples/link-example.yaml", 13, 0, 5},
    {"openapi-3.0/oai-examples/petstore-expanded.yaml", 4, 1, 7},
    {"openapi-3.0/oai-examples/petstore.json", 2, 1, 5},
    {"openapi-3.0/oai-examples/petstore.yaml", 2, 1, 5},
    {"openapi-3.0/oai-examples/uspto.yaml", 4, 1, 4},
    {"openapi-3.0/stripe/spec3.json", 1059, 417, 834},
    {"openapi-3.0/swagger-petstore/openapi.yaml", 17, 17, 25},
    {"openapi-3.0/twilio/twilio_api_v2010.json", 813, 62, 167},
    {"openapi-3.0/twilio/twilio_conversations_v1.yaml", 254, 38, 87},
    {"openapi-3.1/discord/openapi.json", 473, 112, 673},
    {"openapi-3.1/oai-examples/non-oauth-scopes.yaml", 0, 0, 0},
    {"openapi-3.1/oai-examples/webhook-example.json", 0, 0, 0},
    {"openapi-3.1/oai-examples/webhook-example.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/comp_pathitems.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/json_schema_dialect.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/mega.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/minimal_hooks.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/parameter-object-examples.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/path_item_servers_parameters.yaml", 1, 1, 1},
    {"openapi-3.1/oai-schema-tests-pass/request-body-examples.yaml", 0, 2, 0},
    {"openapi-3.1/oai-schema-tests-pass/response-object-examples.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/schema.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/style-defaults.yaml", 0, 0, 0},
    {"openapi-3.1/oai-schema-tests-pass/valid_schema_types.yaml", 0, 0, 0},
    {"openapi-3.1/openai/openapi.yaml", 574, 119, 467},
    {"openapi-3.1/redocly-museum/openapi.yaml", 11, 3, 24},
    {"openapi-3.1/swagger-petstore-31/openapi.yaml", 1, 0, 0},
    {"swagger-2.0/docker-engine/swagger.yaml", 248, 30, 0},
    {"swagger-2.0/kubernetes/swagger.json", 8849, 533, 0},
    {"swagger-2.0/oai-examples/api-with-examples.json", 0, 0, 0},
    {"swagger-2.0/oai-examples/petstore-expanded.yaml", 4, 1, 0},
    {"swagger-2.0/oai-examples/petstore-minimal.json", 0, 0, 0},
    {"swagger-2.0/oai-examples/petstore-separate/spec/swagger.json", 4, 0, 0},
    {"swagger-2.0/oai-examples/petstore-simple.json", 4, 1, 0},
    {"swagger-2.0/oai-examples/petstore-with-external-docs.json", 4, 1, 0},
    {"swagger-2.0/oai-examples/petstore.json", 2, 0, 0},
    {"swagger-2.0/oai-examples/petstore.yaml", 2, 0, 0},
    {"swagger-2.0/oai-examples/uber.yaml", 12, 0, 0},
    {"swagger-2.0/slack-web/slack_web_openapi_v2.json", 671, 0, 0},
    {"swagger-2.0/swagger-petstore-v2/petstorev2.json", 18, 7, 0},
};

// The values under "example" and "default" members and the elements of "examples" arrays, anywhere
// in `schema`, each distinct value once, at most kMaxExamplesPerModel.
std::vector<JsonValue> examples_in(const JsonValue& schema) {
  std::vector<JsonValue> found;
  std::unordered_set<std::size_t> seen;
  auto keep = [&](const JsonValue& value) {
    if (found.size() >= kMaxExamplesPerModel) return;
    if (!seen.insert(json_hash(value)).second) return;
    found.push_back(value);
  };
  std::vector<const JsonValue*> work{&schema};
  while (!work.empty() && found.size() < kMaxExamplesPerModel) {
    const JsonValue* node = work.back();
    work.pop_back();
    if (node->is_array()) {
      for (const JsonValue& element : node->elements()) work.push_back(&element);
    } else if (node->is_object()) {
      for (const JsonMember& member : node->members()) {
        if (member.key == "example" || member.key == "default") keep(member.value);
        if (member.key == "examples" && member.value.is_array()) {
          for (const JsonValue& element : member.value.elements()) keep(element);
        }
        work.push_back(&member.value);
      }
    }
  }
  return found;
}

// A value shaped after `schema`: every declared property filled, one item per array, the first
// member of an "enum", the first branch of "anyOf" / "oneOf", the properties of all "allOf" branches,
// so that validation reaches the nested keywords (and their "enum" and "type" members) of the
// referenced definitions. Bounded in depth and size.
class InstanceMaker {
 public:
  explicit InstanceMaker(const JsonValue& root) : root_(root) {}

  JsonValue make(const JsonValue& schema, int depth = 0) {
    if (!schema.is_object() || depth > kMaxDepth || ++nodes_ > kMaxNodes) return JsonValue::string("x");
    if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
      if (const JsonValue* target = kwtally::resolve_decoded_ref(root_, ref->as_string()))
        return make(*target, depth + 1);
    }
    if (const JsonValue* values = schema.find("enum"); values != nullptr && values->is_array() && !values->empty()) {
      return (*values)[0];
    }
    if (const JsonValue* value = schema.find("const")) return *value;
    for (const char* keyword : {"anyOf", "oneOf"}) {
      if (const JsonValue* branches = schema.find(keyword);
          branches != nullptr && branches->is_array() && !branches->empty()) {
        return make((*branches)[0], depth + 1);
      }
    }
    JsonValue object = JsonValue::object();
    bool is_object = false;
    if (const JsonValue* branches = schema.find("allOf"); branches != nullptr && branches->is_array()) {
      for (const JsonValue& branch : branches->elements()) {
        JsonValue part = make(branch, depth + 1);
        if (!part.is_object()) return part;
        is_object = true;
        for (const JsonMember& member : part.members()) object.set(member.key, member.value);
      }
    }
    std::string type = type_of(schema);
    if (const JsonValue* properties = schema.find("properties"); properties != nullptr && properties->is_object()) {
      is_object = true;
      for (const JsonMember& property : properties->members())
        object.set(property.key, make(property.value, depth + 1));
    }
    if (is_object || type == "object") return object;
    if (type == "array") {
      JsonValue array = JsonValue::array();
      if (const JsonValue* items = schema.find("items"); items != nullptr && items->is_object()) {
        array.push_back(make(*items, depth + 1));
      }
      return array;
    }
    if (type == "integer") return JsonValue::integer(1);
    if (type == "number") return JsonValue::number("1.5");
    if (type == "boolean") return JsonValue::boolean(true);
    if (type == "null") return JsonValue::null();
    return JsonValue::string("x");
  }

 private:
  static constexpr int kMaxDepth = 12;
  static constexpr std::size_t kMaxNodes = 5000;

  static std::string type_of(const JsonValue& schema) {
    const JsonValue* type = schema.find("type");
    if (type == nullptr) return {};
    if (type->is_string()) return std::string(type->as_string());
    if (type->is_array()) {
      for (const JsonValue& name : type->elements()) {
        if (name.is_string() && name.as_string() != "null") return std::string(name.as_string());
      }
    }
    return {};
  }

  const JsonValue& root_;
  std::size_t nodes_ = 0;
};

// Counts a traced validation's work without keeping its events.
class DroppingSink final : public jsonschema::KeywordEventSink {
 public:
  void on_keyword_event(const jsonschema::KeywordEvent&) override {}
};

// No example may come near the work budget of an exchange: a sixteenth of its base, at most.
constexpr std::int64_t kMaxExampleWork = jsonschema::kBaseWorkUnits / 16;

struct Tally {
  std::int64_t most_work = 0;  // the largest work of one traced validation
  std::size_t parameters = 0;
  std::size_t bodies = 0;
  std::size_t responses = 0;
  std::size_t validations = 0;
  std::size_t stops = 0;
  std::size_t entries = 0;
  std::size_t entries_reached = 0;  // entries that some traced validation counted
};

class CorpusModels : public ::testing::TestWithParam<Expected> {};

TEST_P(CorpusModels, LoadCompletelyAndTraceTheirExamples) {
  const Expected& expected = GetParam();
  const std::string path = (corpus::kOpenApi / expected.file).string();
  const bool yaml = path.ends_with(".yaml") || path.ends_with(".yml");
  SchemaDocumentResult parsed = parse_schema_document(corpus::read_file(path), yaml);
  ASSERT_TRUE(parsed.ok()) << path;

  std::optional<ApiSpec> spec;
  ASSERT_NO_THROW(spec.emplace(load_api_document(parsed.value(), std::nullopt, path)));

  const std::vector<JsonValue> made_up = {JsonValue::object(), JsonValue::null(), JsonValue::string("x"),
                                          JsonValue::number("1.5"), JsonValue::integer(7)};
  Tally tally;
  auto trace = [&](SchemaModel& model, const std::string& where) {
    std::vector<JsonValue> instances = examples_in(model.schema);
    instances.insert(instances.end(), made_up.begin(), made_up.end());
    instances.push_back(InstanceMaker(model.schema).make(model.schema));
    for (const JsonValue& instance : instances) {
      ++tally.validations;
      try {
        kwtally::validate_traced(model.keyword_map, model.schema, instance, model.validator, 1.0);
        jsonschema::WorkBudget budget(jsonschema::kBaseWorkUnits);
        DroppingSink sink;
        EXPECT_NE(model.validator.validate_traced(instance, sink, budget), jsonschema::Verdict::out_of_work) << where;
        tally.most_work = std::max(tally.most_work, jsonschema::kBaseWorkUnits - budget.left());
      } catch (const InternalStop& stop) {
        if (++tally.stops <= 5) {
          ADD_FAILURE() << where << ": " << stop.what() << "\n  instance: " << write_json(instance).substr(0, 200);
        }
      }
    }
    tally.entries += model.keyword_map.size();
    for (kwtally::EntryIndex i = 0; i < model.keyword_map.size(); ++i) {
      const kwtally::KeywordEntry& entry = model.keyword_map.entry(i);
      if (entry.valid + entry.invalid + entry.not_applicable > 0) ++tally.entries_reached;
    }
  };
  for (PathEntry& entry : spec->paths()) {
    for (auto [method, operation] : entry.item) {
      const std::string where = std::string(http::method_name(method)) + " " + entry.key;
      for (Parameter& parameter : operation.parameters) {
        (parameter.is_body() ? tally.bodies : tally.parameters)++;
        trace(parameter.model(), where + " " + std::string(parameter_location_text(parameter.location())) + " " +
                                     std::string(parameter.name()));
      }
      auto trace_response = [&](Response& response, const std::string& status) {
        for (MediaTypeModel& model : response.content) {
          ++tally.responses;
          trace(model, where + " " + status + " " + std::string(model.media_type.essence()));
        }
      };
      for (Response& response : operation.responses) trace_response(response, "response");
      trace_response(operation.default_response, "default");
    }
  }
  EXPECT_EQ(tally.parameters, expected.parameters);
  EXPECT_EQ(tally.bodies, expected.bodies);
  EXPECT_EQ(tally.responses, expected.responses);
  EXPECT_EQ(tally.stops, 0u) << tally.stops << " of " << tally.validations << " traced validations stopped";
  EXPECT_LT(tally.most_work, kMaxExampleWork);
  std::printf("most work of one example: %lld units\n", static_cast<long long>(tally.most_work));
  RecordProperty("most_work", std::to_string(tally.most_work));
  RecordProperty("models", std::to_string(tally.parameters + tally.bodies + tally.responses));
  RecordProperty("traced_validations", std::to_string(tally.validations));
  RecordProperty("keyword_entries", std::to_string(tally.entries));
  RecordProperty("entries_reached", std::to_string(tally.entries_reached));
}

// A load compiles each definition whose references reach no cycle once and lets its later compiles
// use the nodes: every model's validator behaves as a compile of its schema alone (the same events,
// verdicts, work units and errors) for its first examples, the made-up values and a value shaped
// after its schema.
class CorpusSharedNodes : public ::testing::TestWithParam<Expected> {};

TEST_P(CorpusSharedNodes, EveryModelBehavesAsItsOwnCompile) {
  constexpr std::size_t kExamples = 4;
  const std::string path = (corpus::kOpenApi / GetParam().file).string();
  const bool yaml = path.ends_with(".yaml") || path.ends_with(".yml");
  SchemaDocumentResult parsed = parse_schema_document(corpus::read_file(path), yaml);
  ASSERT_TRUE(parsed.ok()) << path;
  ApiSpec spec = load_api_document(parsed.value(), std::nullopt, path);
  const std::vector<JsonValue> made_up = {JsonValue::object(), JsonValue::null(), JsonValue::string("x"),
                                          JsonValue::integer(7)};
  std::size_t compared = 0;
  auto compare = [&](const SchemaModel& model, SchemaSide side, const std::string& where) {
    JsonValue schema = model.schema;
    LoadResult<CompiledSchema> alone = compile_schema_validator(schema, model.validator.draft(), side);
    ASSERT_TRUE(alone.ok()) << where;
    std::vector<JsonValue> instances = examples_in(model.schema);
    if (instances.size() > kExamples) instances.resize(kExamples);
    instances.insert(instances.end(), made_up.begin(), made_up.end());
    instances.push_back(InstanceMaker(model.schema).make(model.schema));
    for (const JsonValue& instance : instances) {
      ASSERT_EQ(lumivore::testing::validator_behaviour(model.validator, instance),
                lumivore::testing::validator_behaviour(alone.value().validator, instance))
          << where << "\n  instance: " << write_json(instance).substr(0, 200);
    }
    ++compared;
  };
  for (PathEntry& entry : spec.paths()) {
    for (auto [method, operation] : entry.item) {
      const std::string where = std::string(http::method_name(method)) + " " + entry.key;
      for (Parameter& parameter : operation.parameters) compare(parameter.model(), SchemaSide::request, where);
      for (Response& response : operation.responses) {
        for (MediaTypeModel& model : response.content) compare(model, SchemaSide::response, where + " response");
      }
      for (MediaTypeModel& model : operation.default_response.content) {
        compare(model, SchemaSide::response, where + " default");
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

std::string test_name(const ::testing::TestParamInfo<Expected>& info) {
  std::string name;
  for (const char* p = info.param.file; *p != '\0'; ++p)
    name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, CorpusModels, ::testing::ValuesIn(kDocuments), test_name);

// The documents whose schemas share most (draft 4, many definitions reached from many places).
const Expected kSharingDocuments[] = {kDocuments[0],  kDocuments[9],  kDocuments[11],
                                      kDocuments[31], kDocuments[32], kDocuments[42]};
INSTANTIATE_TEST_SUITE_P(Documents, CorpusSharedNodes, ::testing::ValuesIn(kSharingDocuments), test_name);

}  // namespace
}  // namespace lumivore::openapi

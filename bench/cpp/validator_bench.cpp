// Validation of realistic data: component schemas of corpus documents (with every component beside
// them for their references) against instances built from the schemas' examples, in plain mode and
// in tracing mode twice:
//   Tracing/    the validator's own cost: a sink that counts events, as cheap as a sink can be, run
//               as recording runs its sink (a final class, called without a virtual call);
//   Recording/  what a recorded body pays: kwtally's tracer planning the counts of a keyword map of
//               the schema, the sink CoverageMap.record uses.
// Cases: Box's "File" object, an array of 10,000 of them, Stripe's "invoice" and Kubernetes' apps/v1
// "Deployment".
//
// The inputs come from bench/python/validator_peers.py, which runs this program and the peers
// (jsonschema-rs, Python's jsonschema) in the same run and prints the ratios. Run alone, it asks that
// script to write the inputs to a temporary directory (LUMIVORE_VALIDATOR_BENCH_DIR names another).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "corpus_files.h"
#include "core/json_reader.h"
#include "core/text_pool.h"
#include "jsonschema/trace_loop.h"
#include "jsonschema/validator.h"
#include "kwtally/count_plan.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/trace_binding.h"
#include "kwtally/type_marks.h"
#include "kwtally/validate_traced.h"

namespace {

namespace js = lumivore::jsonschema;
using lumivore::JsonValue;

std::string input_directory() {
  if (const char* dir = std::getenv("LUMIVORE_VALIDATOR_BENCH_DIR")) return dir;
  std::string dir = (std::filesystem::temp_directory_path() / "lumivore_validator_bench").string();
  std::string script =
      (std::filesystem::path(__FILE__).parent_path().parent_path() / "python" / "validator_peers.py").string();
  std::string command = "python3 '" + script + "' --prepare '" + dir + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot prepare the inputs: %s\n", command.c_str());
    std::exit(1);
  }
  return dir;
}

std::string input_bytes(const std::string& name) {
  static const std::string dir = input_directory();
  return lumivore::bench::file_bytes(dir + "/" + name);
}

JsonValue load(const std::string& name) {
  lumivore::JsonReadResult result = lumivore::read_json(input_bytes(name));
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), result.error().text().c_str());
    std::exit(1);
  }
  return result.value();
}

class CountingSink final : public js::KeywordEventSink {
 public:
  void on_keyword_event(const js::KeywordEvent&) override { ++events; }
  std::size_t events = 0;
};

struct Case {
  JsonValue schema;
  js::Validator validator;
  JsonValue instance;
  std::size_t instance_bytes = 0;  // the instance's JSON text, which sizes a recording's work budget
};

Case make_case(const char* schema_file, const char* instance_file) {
  js::ValidatorOptions options;
  options.draft = js::Draft::draft4;
  JsonValue schema = load(schema_file);
  js::CompileResult compiled = js::compile_validator(schema, options);
  if (!compiled.ok()) {
    std::fprintf(stderr, "compile failed at %s: %s\n", compiled.error().location.c_str(),
                 compiled.error().message.c_str());
    std::exit(1);
  }
  Case c{schema, compiled.value(), load(instance_file), input_bytes(instance_file).size()};
  if (!c.validator.is_valid(c.instance)) {  // check before timing
    for (const auto& error : c.validator.validation_errors(c.instance)) {
      std::fprintf(stderr, "%s at %s (%s)\n", error.message.c_str(), error.instance_location.c_str(),
                   error.keyword_location.c_str());
    }
    std::exit(1);
  }
  return c;
}

void plain(benchmark::State& state, const Case& c) {
  for (auto _ : state) benchmark::DoNotOptimize(c.validator.is_valid(c.instance));
}

void tracing(benchmark::State& state, const Case& c) {
  CountingSink sink;
  for (auto _ : state) {
    js::WorkBudget budget = js::WorkBudget::unlimited();
    benchmark::DoNotOptimize(js::validate_traced_direct(c.validator, c.instance, sink, budget));
  }
  state.counters["events"] = static_cast<double>(sink.events) / static_cast<double>(state.iterations());
}

// What one recorded body pays for its traced validation: the counts planned as CoverageMap.record
// plans them (then dropped, as applying them is not tracing).
void recording(benchmark::State& state, const Case& c) {
  namespace kw = lumivore::kwtally;
  // The map, its validator and its binding live as long as the case, as a model's do: the map's keys
  // and the validator's locations share one pool, as a load's do (the tracer finds a numbered location's
  // entry by its number); the binding learns any other location's entry on its first event, once, as
  // it does on a map's first recordings.
  struct Model {
    std::shared_ptr<lumivore::TextPool> pool = std::make_shared<lumivore::TextPool>();
    kw::KeywordMap map{pool};
    std::optional<js::Validator> validator;
    std::unique_ptr<kw::TraceBinding> binding;
  };
  static std::map<const Case*, Model> models;
  Model& model = models[&c];
  if (!model.binding) {
    kw::mark_string_types_everywhere(c.schema, model.map, js::Draft::draft4);
    kw::build_keyword_map(c.schema, js::Draft::draft4, model.map);
    js::ValidatorOptions options;
    options.draft = js::Draft::draft4;
    options.location_pool = model.pool;
    js::CompileResult compiled = js::compile_validator(c.schema, options);
    if (!compiled.ok()) std::exit(1);  // compiled without the pool in make_case
    model.validator = std::move(compiled).value();
    model.binding = std::make_unique<kw::TraceBinding>(model.map, c.schema);
  }
  const kw::KeywordMap& map = model.map;
  const js::Validator& validator = *model.validator;
  const kw::TraceBinding& binding = *model.binding;
  kw::CountPlan plan;
  const auto record = [&] {
    plan.clear();
    plan.reset_work(c.instance_bytes);
    kw::plan_check(plan, kw::CountTarget{}, map, binding, std::span<const JsonValue>(&c.instance, 1), validator, 0.0);
  };
  record();
  if (plan.ran_out_in()) {
    std::fprintf(stderr, "the recording ran out of work\n");
    std::exit(1);
  }
  state.counters["ops"] = static_cast<double>(plan.size());
  for (auto _ : state) {
    record();
    benchmark::DoNotOptimize(plan.size());
  }
}

// The cases' inputs are <name>.schema.json and <name>.instance.json (validator_peers.py writes them).
constexpr const char* kCases[] = {"object", "array_10000", "stripe", "kubernetes"};

const Case& case_named(const std::string& name) {
  static std::map<std::string, Case> cases;
  auto found = cases.find(name);
  if (found == cases.end()) {
    found = cases.emplace(name, make_case((name + ".schema.json").c_str(), (name + ".instance.json").c_str())).first;
  }
  return found->second;
}

int register_all() {
  for (const char* name : kCases) {
    const benchmark::TimeUnit unit =
        std::string(name) == "array_10000" ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark((std::string("Plain/") + name).c_str(), [name](benchmark::State& state) {
      plain(state, case_named(name));
    })->Unit(unit);
    benchmark::RegisterBenchmark((std::string("Tracing/") + name).c_str(), [name](benchmark::State& state) {
      tracing(state, case_named(name));
    })->Unit(unit);
    benchmark::RegisterBenchmark((std::string("Recording/") + name).c_str(), [name](benchmark::State& state) {
      recording(state, case_named(name));
    })->Unit(unit);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

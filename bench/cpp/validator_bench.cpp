// Validation of realistic data: component schemas of corpus documents (with every component beside
// them for their references) against instances built from the schemas' examples, in plain mode and
// in tracing mode (a sink that counts events, as cheap as a sink can be). Cases: Box's "File"
// object, an array of 10,000 of them, Stripe's "invoice" and Kubernetes' apps/v1 "Deployment".
//
// The inputs come from bench/python/validator_peers.py, which runs this program and the peers
// (jsonschema-rs, Python's jsonschema) in the same run and prints the ratios. Run alone, it asks that
// script to write the inputs to a temporary directory (LUMIVORE_VALIDATOR_BENCH_DIR names another).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "corpus_files.h"
#include "core/json_reader.h"
#include "jsonschema/validator.h"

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

JsonValue load(const std::string& name) {
  static const std::string dir = input_directory();
  lumivore::JsonReadResult result = lumivore::read_json(lumivore::bench::file_bytes(dir + "/" + name));
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), result.error().text().c_str());
    std::exit(1);
  }
  return result.value();
}

class CountingSink : public js::KeywordEventSink {
 public:
  void on_keyword_event(const js::KeywordEvent&) override { ++events; }
  std::size_t events = 0;
};

struct Case {
  js::Validator validator;
  JsonValue instance;
};

Case make_case(const char* schema_file, const char* instance_file) {
  js::ValidatorOptions options;
  options.draft = js::Draft::draft4;
  js::CompileResult compiled = js::compile_validator(load(schema_file), options);
  if (!compiled.ok()) {
    std::fprintf(stderr, "compile failed at %s: %s\n", compiled.error().location.c_str(),
                 compiled.error().message.c_str());
    std::exit(1);
  }
  Case c{compiled.value(), load(instance_file)};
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
  for (auto _ : state) benchmark::DoNotOptimize(c.validator.validate_traced(c.instance, sink));
  state.counters["events"] = static_cast<double>(sink.events) / static_cast<double>(state.iterations());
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

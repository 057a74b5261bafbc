// Tracing cost per validation: one Stripe component schema ("customer", OpenAPI 3.0, so draft 4)
// validated plainly, with the validator's tracing into a sink that ignores every event, and with the
// keyword tracer counting into the schema's keyword map (validate_traced).
//
//   BM_Plain         Validator::is_valid
//   BM_TracedEmpty   Validator::validate_traced into a sink that does nothing: the validator's share
//   BM_Traced        kwtally::validate_traced: validator events plus the tracer's counting
//
// Instances: one shaped after the schema (every declared property, one item per array, first
// branch of each anyOf; expandable fields are strings there), the same with the last branches (the
// expanded objects), and {}. Counters per validation: events, heap allocations. At the end the run
// prints the ratios traced/plain and traced/traced-empty for each instance.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "jsonschema/validator.h"
#include "kwtally/keyword_map_builder.h"
#include "kwtally/schema_ref.h"
#include "kwtally/type_marks.h"
#include "kwtally/validate_traced.h"

namespace {

// Counts every call of the global operator new below since the program started; each benchmark
// reads it before and after its loop and divides the difference by the iteration count, so only
// the count matters and relaxed order suffices.
std::atomic<std::uint64_t> g_allocations{0};

// A zero-byte request becomes one byte so that each new still gets a distinct non-null block, and
// a failed malloc throws std::bad_alloc, as operator new must.
[[gnu::noinline]] void* counted_alloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Frees are passed on uncounted: only allocations per validation are reported.
[[gnu::noinline]] void counted_free(void* p) noexcept { std::free(p); }

}  // namespace

// These replace the global forms for the whole program, so allocations made inside the validator
// and the tracer are counted too.
void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using lumivore::JsonMember;
using lumivore::JsonValue;
namespace jsonschema = lumivore::jsonschema;
namespace kwtally = lumivore::kwtally;

constexpr const char* kDocument = "openapi-3.0/stripe/spec3.json";
constexpr const char* kComponent = "customer";

// Builds an instance that follows `schema`: a $ref is resolved against `root`, enum takes its
// first or last value, anyOf is tried before oneOf, and a schema with properties but no type
// counts as an object. Past depth 10 it returns {}, which ends recursive references. For example
// {"type":"array","items":{"type":"integer"}} gives [3].
JsonValue shaped(const JsonValue& root, const JsonValue& schema, bool last, int depth = 0) {
  if (depth > 10 || !schema.is_object()) return JsonValue::object();
  if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
    const JsonValue* target = kwtally::resolve_decoded_ref(root, ref->as_string());
    return target ? shaped(root, *target, last, depth + 1) : JsonValue();
  }
  if (const JsonValue* e = schema.find("enum"); e != nullptr && e->is_array() && !e->empty()) {
    return last ? e->elements().back() : e->elements().front();
  }
  for (std::string_view keyword : {"anyOf", "oneOf"}) {
    const JsonValue* branches = schema.find(keyword);
    if (branches != nullptr && branches->is_array() && !branches->empty()) {
      return shaped(root, last ? branches->elements().back() : branches->elements().front(), last, depth + 1);
    }
  }
  std::string_view type;
  if (const JsonValue* t = schema.find("type"); t != nullptr && t->is_string()) type = t->as_string();
  if (type.empty() && schema.contains("properties")) type = "object";
  if (type == "object") {
    JsonValue object = JsonValue::object();
    if (const JsonValue* properties = schema.find("properties"); properties != nullptr && properties->is_object()) {
      for (const JsonMember& m : properties->members()) object.set(m.key, shaped(root, m.value, last, depth + 1));
    }
    return object;
  }
  if (type == "array") {
    JsonValue array = JsonValue::array();
    if (const JsonValue* items = schema.find("items"); items != nullptr)
      array.push_back(shaped(root, *items, last, depth + 1));
    return array;
  }
  if (type == "string") return JsonValue::string("text");
  if (type == "integer") return JsonValue::integer(3);
  if (type == "number") return JsonValue::number("2.5");
  if (type == "boolean") return JsonValue::boolean(true);
  return JsonValue();
}

// The component with every definition it reaches copied in at its own pointer, as a loaded model
// holds it.
JsonValue self_contained(const JsonValue& document, const JsonValue& schema) {
  JsonValue out = schema;
  JsonValue schemas = JsonValue::object();
  std::vector<const JsonValue*> work{&schema};
  kwtally::SchemaSet seen{&schema};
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
      constexpr std::string_view kPrefix = "#/components/schemas/";
      std::string_view text = ref->as_string();
      const JsonValue* target = kwtally::resolve_decoded_ref(document, text);
      if (target != nullptr && text.starts_with(kPrefix)) {
        schemas.set(text.substr(kPrefix.size()), *target);
        // The target is pushed as well, so the references inside it are followed and copied in
        // too.
        push(*target);
      }
    }
    // An object's members are pushed even when it holds a $ref, so siblings of the reference are
    // walked as well.
    for (const JsonMember& m : v->members()) push(m.value);
  }
  JsonValue components = JsonValue::object();
  components.set("schemas", schemas);
  out.set("components", components);
  return out;
}

// Filled once by model(). The order of `instances` is the benchmark argument (0 shaped, 1
// expanded, 2 empty) that RatioReporter prints by index.
struct Model {
  JsonValue schema;
  std::optional<jsonschema::Validator> validator;
  std::vector<std::pair<std::string, JsonValue>> instances;
};

const Model& model() {
  // The static lambda runs on the first call, so reading, compiling and shaping happen before any
  // benchmark reads its `before` count and starts its loop.
  static const Model m = [] {
    Model out;
    lumivore::JsonReadResult read =
        lumivore::read_json(lumivore::bench::file_bytes(lumivore::bench::kOpenApiCorpus + kDocument));
    if (!read.ok()) {
      std::fprintf(stderr, "cannot read %s\n", kDocument);
      std::exit(1);
    }
    out.schema = self_contained(
        read.value(), *lumivore::resolve_pointer(read.value(), std::string("/components/schemas/") + kComponent));
    jsonschema::ValidatorOptions options;
    options.draft = jsonschema::Draft::draft4;
    jsonschema::CompileResult compiled = jsonschema::compile_validator(out.schema, options);
    if (!compiled.ok()) {
      std::fprintf(stderr, "does not compile: %s\n", compiled.error().message.c_str());
      std::exit(1);
    }
    out.validator = std::move(compiled).value();
    // Both instances take the self-contained schema as their own root, so their references resolve
    // into the copied components.
    out.instances = {{"shaped", shaped(out.schema, out.schema, false)},
                     {"expanded", shaped(out.schema, out.schema, true)},
                     {"empty", JsonValue::object()}};
    return out;
  }();
  return m;
}

// Each BM_Traced run builds its own map, so counts from one instance never carry into another.
kwtally::KeywordMap fresh_map() {
  kwtally::KeywordMap map;
  kwtally::mark_string_types_everywhere(model().schema, map, jsonschema::Draft::draft4);
  kwtally::build_keyword_map(model().schema, jsonschema::Draft::draft4, map);
  return map;
}

// Only counts the events, so BM_TracedEmpty measures what the validator's tracing costs without
// any work done per event.
class CountingSink final : public jsonschema::KeywordEventSink {
 public:
  void on_keyword_event(const jsonschema::KeywordEvent&) override { ++events; }
  std::uint64_t events = 0;
};

// An `events` of zero omits the events counter, which is how BM_Plain and BM_Traced report
// allocations only.
void set_counters(benchmark::State& state, std::uint64_t allocations, std::uint64_t events) {
  const double n = double(state.iterations());
  state.counters["allocs_per_validation"] = double(allocations) / n;
  if (events != 0) state.counters["events_per_validation"] = double(events) / n;
}

void BM_Plain(benchmark::State& state) {
  const Model& m = model();
  // state.range(0) comes from DenseRange(0, 2) and indexes `instances`.
  const JsonValue& instance = m.instances[state.range(0)].second;
  state.SetLabel(m.instances[state.range(0)].first);
  // Read after model() and the sink exist, so their setup allocations fall outside the difference.
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(m.validator->is_valid(instance));
  set_counters(state, g_allocations.load() - before, 0);
}

void BM_TracedEmpty(benchmark::State& state) {
  const Model& m = model();
  const JsonValue& instance = m.instances[state.range(0)].second;
  state.SetLabel(m.instances[state.range(0)].first);
  CountingSink sink;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(m.validator->validate_traced(instance, sink));
  set_counters(state, g_allocations.load() - before, sink.events);
}

void BM_Traced(benchmark::State& state) {
  const Model& m = model();
  const JsonValue& instance = m.instances[state.range(0)].second;
  state.SetLabel(m.instances[state.range(0)].first);
  // Built outside the loop: every iteration counts into the same map, and `map_entries` records
  // its size.
  kwtally::KeywordMap map = fresh_map();
  state.counters["map_entries"] = double(map.size());
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) kwtally::validate_traced(map, m.schema, instance, *m.validator, 1.0);
  set_counters(state, g_allocations.load() - before, 0);
}

BENCHMARK(BM_Plain)->DenseRange(0, 2);
BENCHMARK(BM_TracedEmpty)->DenseRange(0, 2);
BENCHMARK(BM_Traced)->DenseRange(0, 2);

// Keeps every run's time per iteration so that the ratios can be printed after the table.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  // Keyed by the run name, such as "BM_Plain/1". Every benchmark here keeps the default time unit,
  // so the later ratios have no unit.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Runs after the table. operator[] yields 0 for a run that was filtered out, and any zero skips
  // that instance. If BM_Traced/0 takes 30 µs and BM_Plain/0 takes 10 µs, traced/plain prints as
  // 3.00.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int i = 0; i < 3; ++i) {
      const std::string arg = "/" + std::to_string(i);
      const double plain = times_["BM_Plain" + arg], empty = times_["BM_TracedEmpty" + arg],
                   traced = times_["BM_Traced" + arg];
      if (plain == 0 || empty == 0 || traced == 0) continue;
      std::printf("%-9s traced/plain %.2f  traced/validator-tracing-only %.2f\n", model().instances[i].first.c_str(),
                  traced / plain, traced / empty);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// The custom reporter is passed in so the ratios follow the normal table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

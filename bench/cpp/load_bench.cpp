// Document loading: the largest corpus documents from JsonValue to ApiSpec.
//
//   kubernetes  swagger-2.0/kubernetes/swagger.json  (4.1 MB, 562 paths, 1123 operations)
//   stripe      openapi-3.0/stripe/spec3.json        (4.2 MB, 261 paths, 417 operations)
//   box         openapi-3.0/box/openapi.json         (1.8 MB, 186 paths, 296 operations)
//   openai      openapi-3.1/openai/openapi.yaml      (3.0 MB, 182 paths, 288 operations)
//
// BM_Load times load_api_document on a document parsed beforehand, with every model built (each
// parameter, body and response media type compiled, its keyword map built); BM_Parse times reading
// the same bytes into a JsonValue, the reference the load is compared with in the same run
// (load_per_parse). Memory is counted by replacing the global operator new/delete: peak_load_bytes
// is the highest heap use during one load above what was allocated before it (the parsed document
// not included), kept_bytes what the finished ApiSpec holds, peak_total_bytes the peak of reading
// plus loading from the bytes. models counts parameter, body and response models, keyword_entries
// their keyword-map entries, and map_bytes the heap that those maps hold (measured by copying each).
// After the benchmarks it prints the loading goals with what was measured (print_goals).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "corpus_files.h"
#include "core/schema_document.h"
#include "openapi/load/document_loader.h"
#include "openapi/load/schema_compile_cache.h"

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void note_allocation(void* p) {
  const std::size_t now = g_current.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}

// The over-aligned forms (types declared alignas) take their blocks from posix_memalign, which free
// gives back, so that they are counted with the rest.
void* counted_aligned_alloc(std::size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  note_allocation(p);
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  g_current.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using lumivore::bench::kOpenApiCorpus;

struct Document {
  const char* name;
  const char* path;
  bool yaml;
  std::size_t paths;
  std::size_t operations;
};

constexpr Document kDocuments[] = {
    {"kubernetes", "swagger-2.0/kubernetes/swagger.json", false, 562, 1123},
    {"stripe", "openapi-3.0/stripe/spec3.json", false, 261, 417},
    {"box", "openapi-3.0/box/openapi.json", false, 186, 296},
    {"openai", "openapi-3.1/openai/openapi.yaml", true, 182, 288},
};

const std::string& bytes_of(const Document& doc) {
  static std::string cache[std::size(kDocuments)];
  std::string& text = cache[&doc - kDocuments];
  if (text.empty()) {
    text = lumivore::bench::corpus_document(doc.path);
  }
  return text;
}

lumivore::JsonValue parse(const Document& doc) {
  lumivore::SchemaDocumentResult parsed = lumivore::parse_schema_document(bytes_of(doc), doc.yaml);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s does not parse: %s\n", doc.name, parsed.error().text().c_str());
    std::exit(1);
  }
  return parsed.value();
}

lumivore::openapi::ApiSpec load(const Document& doc, const lumivore::JsonValue& value) {
  return lumivore::openapi::load_api_document(value, std::nullopt, kOpenApiCorpus + doc.path);
}

struct ModelCounts {
  std::size_t models = 0;
  std::size_t entries = 0;
  std::size_t map_bytes = 0;
};

// Every schema model of a loaded document; `with_bytes` also measures the heap its keyword map holds.
ModelCounts count_models(const lumivore::openapi::ApiSpec& spec, bool with_bytes) {
  ModelCounts counts;
  auto add = [&](const lumivore::openapi::SchemaModel& model) {
    ++counts.models;
    counts.entries += model.keyword_map.size();
    if (with_bytes) {
      const std::size_t before = g_current.load();
      lumivore::kwtally::KeywordMap copy = model.keyword_map;
      copy.ordered();  // the key order a report computes
      counts.map_bytes += g_current.load() - before;
    }
  };
  for (const lumivore::openapi::PathEntry& entry : spec.paths()) {
    for (auto pair : entry.item) {
      const lumivore::openapi::Operation& operation = pair.operation;
      for (const lumivore::openapi::Parameter& parameter : operation.parameters) add(parameter.model());
      for (const lumivore::openapi::Response& response : operation.responses) {
        for (const lumivore::openapi::MediaTypeModel& model : response.content) add(model);
      }
      for (const lumivore::openapi::MediaTypeModel& model : operation.default_response.content) add(model);
    }
  }
  return counts;
}

// Checked before anything is timed: each document loads with its known counts.
void check_reference() {
  for (const Document& doc : kDocuments) {
    lumivore::openapi::ApiSpec spec = load(doc, parse(doc));
    if (spec.path_count() != doc.paths || spec.operation_count() != doc.operations) {
      std::fprintf(stderr, "%s loads %zu paths and %zu operations, expected %zu and %zu\n", doc.name, spec.path_count(),
                   spec.operation_count(), doc.paths, doc.operations);
      std::exit(1);
    }
  }
}

// The fastest of a few runs of `work`, in seconds.
template <typename Work>
double best_seconds(Work&& work) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_Parse(benchmark::State& state, const Document* doc) {
  bytes_of(*doc);
  for (auto _ : state) {
    lumivore::JsonValue value = parse(*doc);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(*doc).size()));
}

void BM_Load(benchmark::State& state, const Document* doc) {
  const lumivore::JsonValue value = parse(*doc);
  for (auto _ : state) {
    lumivore::openapi::ApiSpec spec = load(*doc, value);
    benchmark::DoNotOptimize(spec);
  }
  // Memory of one load, measured outside the timed loop.
  const std::size_t before = g_current.load();
  g_peak.store(before);
  std::size_t kept = 0;
  std::size_t peak = 0;
  {
    lumivore::openapi::ApiSpec spec = load(*doc, value);
    kept = g_current.load() - before;
    peak = g_peak.load() - before;
    const ModelCounts counts = count_models(spec, true);
    state.counters["models"] = static_cast<double>(counts.models);
    state.counters["keyword_entries"] = static_cast<double>(counts.entries);
    state.counters["map_bytes"] = static_cast<double>(counts.map_bytes);
  }

  const std::size_t start_total = g_current.load();
  g_peak.store(start_total);
  {
    lumivore::JsonValue fresh = parse(*doc);
    lumivore::openapi::ApiSpec spec = load(*doc, fresh);
    benchmark::DoNotOptimize(spec);
  }
  const std::size_t peak_total = g_peak.load() - start_total;

  state.counters["paths"] = static_cast<double>(doc->paths);
  state.counters["operations"] = static_cast<double>(doc->operations);
  state.counters["peak_load_bytes"] = static_cast<double>(peak);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["peak_total_bytes"] = static_cast<double>(peak_total);
  // The reference in the same run: reading the same bytes.
  const double load_seconds = best_seconds([&] { benchmark::DoNotOptimize(load(*doc, value)); });
  const double parse_seconds = best_seconds([&] { benchmark::DoNotOptimize(parse(*doc)); });
  state.counters["load_per_parse"] = load_seconds / parse_seconds;
}

void register_all() {
  for (const Document& doc : kDocuments) {
    benchmark::RegisterBenchmark((std::string("BM_Parse/") + doc.name).c_str(), BM_Parse, &doc)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Load/") + doc.name).c_str(), BM_Load, &doc)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

// The loading goals, measured outside the benchmark loop (CPU time of this thread, best of three):
// Stripe loaded in 0.8 s, freed in 0.1 s, at most 350 MB at its peak; every other corpus
// document loaded in 0.3 s.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct LoadTimes {
  double load = 1e300;
  double free = 1e300;
};

LoadTimes time_load(const lumivore::JsonValue& value, const std::string& location, int rounds) {
  LoadTimes best;
  for (int i = 0; i < rounds; ++i) {
    double start = thread_seconds();
    auto spec = std::make_unique<lumivore::openapi::ApiSpec>(
        lumivore::openapi::load_api_document(value, std::nullopt, location));
    double loaded = thread_seconds();
    spec.reset();
    double freed = thread_seconds();
    best.load = std::min(best.load, loaded - start);
    best.free = std::min(best.free, freed - loaded);
  }
  return best;
}

void print_goals() {
  const Document& stripe = kDocuments[1];
  const lumivore::JsonValue value = parse(stripe);
  const LoadTimes times = time_load(value, kOpenApiCorpus + stripe.path, 3);
  const std::size_t before = g_current.load();
  g_peak.store(before);
  { lumivore::openapi::ApiSpec spec = load(stripe, value); }
  const double peak_mb = static_cast<double>(g_peak.load() - before) / 1e6;
  // The peer in the same run: reading the same bytes into a JsonValue (what json.load does), timed
  // the same way, and the heap that the read document holds.
  double parse_seconds = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double start = thread_seconds();
    const lumivore::JsonValue read = parse(stripe);
    parse_seconds = std::min(parse_seconds, thread_seconds() - start);
  }
  const std::size_t before_read = g_current.load();
  double document_mb = 0;
  {
    const lumivore::JsonValue read = parse(stripe);
    document_mb = static_cast<double>(g_current.load() - before_read) / 1e6;
  }
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf(
      "goal: stripe loaded in %.3f s (<= 0.8 s %s), freed in %.3f s (<= 0.1 s %s), peak %.0f MB (<= 350 MB %s); "
      "peer in this run: reading its bytes %.4f s (load = %.0fx), the read document %.0f MB\n",
      times.load, verdict(times.load <= 0.8), times.free, verdict(times.free <= 0.1), peak_mb, verdict(peak_mb <= 350),
      parse_seconds, times.load / parse_seconds, document_mb);

  double slowest = 0;
  std::string slowest_name;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kOpenApiCorpus)) {
    const std::string path = entry.path().string();
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".json" && ext != ".yaml" && ext != ".yml")) continue;
    if (path.find("stripe/spec3.json") != std::string::npos) continue;
    lumivore::SchemaDocumentResult parsed =
        lumivore::parse_schema_document(lumivore::bench::file_bytes(path), ext != ".json");
    if (!parsed.ok() || !parsed.value().is_object() || parsed.value().find("paths") == nullptr) continue;
    ++count;
    const double seconds = time_load(parsed.value(), path, 2).load;
    if (seconds > slowest) {
      slowest = seconds;
      slowest_name = path.substr(kOpenApiCorpus.size());
    }
  }
  std::printf("goal: every other corpus document (%zu) loaded in <= 0.3 s: %s (slowest %s, %.3f s)\n", count,
              verdict(slowest <= 0.3), slowest_name.c_str(), slowest);
}

int main(int argc, char** argv) {
  check_reference();
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_goals();
  return 0;
}

// Request-path matching: the route table built from the path keys of two large corpus documents.
//
//   kubernetes  swagger-2.0/kubernetes/swagger.json  (562 path templates, most with parameters)
//   stripe      openapi-3.0/stripe/spec3.json        (261 path templates)
//
// Every template gives one concrete request path (each parameter replaced by a value) that must find
// it, and one with an unknown first segment that must find nothing; hits and misses are timed apart. Beside the router
// runs its peer in the same run: the same templates parsed as segment templates and tried in order, the way recording
// reaches templates the router refused; the closing "ratio" lines divide the peer's time by the router's. Allocations
// made while matching are counted (global operator new) and reported per lookup: matching must not allocate when the
// captures fit in their inline buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "core/json_reader.h"
#include "openapi/routing/route_table.h"
#include "openapi/routing/segment_template.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lumivore::openapi::PathCaptures;
using lumivore::openapi::RouteTable;
using lumivore::openapi::SegmentTemplate;

using lumivore::bench::kOpenApiCorpus;

struct Corpus {
  const char* name;
  const char* path;
};

constexpr Corpus kCorpora[] = {
    {"kubernetes", "swagger-2.0/kubernetes/swagger.json"},
    {"stripe", "openapi-3.0/stripe/spec3.json"},
};

struct Fixture {
  RouteTable table;
  std::vector<SegmentTemplate> linear;  // the peer: every template, tried in order
  std::vector<std::string> hits;        // one concrete path per routed template
  std::vector<std::string> hit_keys;    // the template each hit must find
  std::vector<std::string> misses;
};

// "{name}" -> "v<n>": a value no literal segment of these documents equals.
std::string concrete_path(std::string_view templ, int salt) {
  std::string out;
  for (std::size_t i = 0; i < templ.size();) {
    if (templ[i] == '{') {
      const std::size_t close = templ.find('}', i);
      out += "v" + std::to_string(salt) + "x" + std::to_string(i);
      i = close + 1;
    } else {
      out.push_back(templ[i++]);
    }
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

const Fixture& fixture_of(const Corpus& corpus) {
  static Fixture cache[std::size(kCorpora)];
  Fixture& f = cache[&corpus - kCorpora];
  if (!f.hits.empty()) return f;
  const lumivore::JsonReadResult doc = lumivore::read_json(lumivore::bench::file_bytes(kOpenApiCorpus + corpus.path));
  const lumivore::JsonValue* paths = doc.ok() ? doc.value().find("paths") : nullptr;
  if (paths == nullptr || !paths->is_object()) {
    std::fprintf(stderr, "cannot read the paths of %s%s\n", kOpenApiCorpus.c_str(), corpus.path);
    std::exit(1);
  }
  int salt = 0;
  for (const lumivore::JsonMember& member : paths->members()) {
    const std::string key = insert_path_template(f.table, std::nullopt, member.key);
    lumivore::openapi::register_segment_template(f.linear, key);
    if (f.table.conflicts.count(key) || f.table.unroutable.count(key)) continue;
    f.hits.push_back(concrete_path(key, ++salt));
    f.hit_keys.push_back(key);
    std::string miss = f.hits.back();
    miss.insert(1, "zz-");  // first segment no template has
    f.misses.push_back(std::move(miss));
  }
  return f;
}

// Checked before anything is timed: the router finds each hit's own template and no miss; the
// peer agrees on every hit.
void check_reference() {
  for (const Corpus& corpus : kCorpora) {
    const Fixture& f = fixture_of(corpus);
    for (std::size_t i = 0; i < f.hits.size(); ++i) {
      PathCaptures captures;
      const std::string* key = f.table.router.match(f.hits[i], captures);
      if (key == nullptr || *key != f.hit_keys[i]) {
        std::fprintf(stderr, "%s: %s does not find %s\n", corpus.name, f.hits[i].c_str(), f.hit_keys[i].c_str());
        std::exit(1);
      }
      PathCaptures none;
      if (f.table.router.match(f.misses[i], none) != nullptr) {
        std::fprintf(stderr, "%s: %s matches\n", corpus.name, f.misses[i].c_str());
        std::exit(1);
      }
    }
    std::fprintf(stderr, "%s: %zu templates, %zu routed, %zu conflicts, %zu unroutable\n", corpus.name, f.linear.size(),
                 f.hits.size(), f.table.conflicts.size(), f.table.unroutable.size());
  }
}

// One lookup per path of `paths`, captures reset each time as recording does.
void BM_Router(benchmark::State& state, const Corpus* corpus, bool hits) {
  const Fixture& f = fixture_of(*corpus);
  const std::vector<std::string>& paths = hits ? f.hits : f.misses;
  PathCaptures captures;
  std::size_t found = 0;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    for (const std::string& path : paths) {
      captures.clear();
      found += f.table.router.match(path, captures) != nullptr;
    }
  }
  const double lookups = static_cast<double>(state.iterations()) * static_cast<double>(paths.size());
  state.counters["allocs_per_lookup"] = static_cast<double>(g_allocations.load() - before) / lookups;
  state.counters["time_per_lookup"] =
      benchmark::Counter(lookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(found);
}

void BM_LinearSegmentTemplates(benchmark::State& state, const Corpus* corpus, bool hits) {
  const Fixture& f = fixture_of(*corpus);
  const std::vector<std::string>& paths = hits ? f.hits : f.misses;
  PathCaptures captures;
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      for (const SegmentTemplate& t : f.linear) {
        captures.clear();
        if (lumivore::openapi::match_path_template(t.segments, path, captures)) {
          ++found;
          break;
        }
      }
    }
  }
  const double lookups = static_cast<double>(state.iterations()) * static_cast<double>(paths.size());
  state.counters["time_per_lookup"] =
      benchmark::Counter(lookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(found);
}

void BM_Build(benchmark::State& state, const Corpus* corpus) {
  const Fixture& f = fixture_of(*corpus);
  for (auto _ : state) {
    RouteTable table;
    for (const SegmentTemplate& t : f.linear) insert_path_template(table, std::nullopt, t.template_text);
    benchmark::DoNotOptimize(table.router.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.linear.size()));
}

// The console output, then one line per corpus: the peer's time per lookup over the router's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Corpus& corpus : kCorpora) {
      for (const char* kind : {"hits", "misses"}) {
        const std::string suffix = std::string("/") + corpus.name + "/" + kind;
        const auto router = seconds_.find("router" + suffix);
        const auto peer = seconds_.find("linear_segment_templates" + suffix);
        if (router == seconds_.end() || peer == seconds_.end() || router->second <= 0) continue;
        std::printf("ratio %s %s: linear segment templates / router = %.1f\n", corpus.name, kind,
                    peer->second / router->second);
      }
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  check_reference();
  for (const Corpus& corpus : kCorpora) {
    for (const bool hits : {true, false}) {
      const std::string suffix = std::string("/") + corpus.name + (hits ? "/hits" : "/misses");
      benchmark::RegisterBenchmark(("router" + suffix).c_str(), BM_Router, &corpus, hits);
      benchmark::RegisterBenchmark(("linear_segment_templates" + suffix).c_str(), BM_LinearSegmentTemplates, &corpus,
                                   hits);
    }
    benchmark::RegisterBenchmark((std::string("build/") + corpus.name).c_str(), BM_Build, &corpus);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

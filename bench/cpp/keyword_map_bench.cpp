// Keyword maps: building them for the largest corpus document, and looking entries up by key.
//
//   kubernetes  swagger-2.0/kubernetes/swagger.json  (4.1 MB, 771 definitions, draft 4)
//
// BM_BuildComponentMaps builds the keyword map of every definition of the document (its references
// followed inside the document, as the models' bundled schemas are walked), the load-time cost.
// BM_Parse reads the same bytes into a JsonValue: the reference the build is compared with in the
// same run.
//
// The lookup benchmarks take every key of the built maps, map by map in a shuffled order within each
// map, and look each one up in its map, as the tracer does for every evaluated keyword while
// recording. BM_LookupAndCount also
// bumps the entry's counter (the all-complete bookkeeping included). The peers hold the same keys:
// std::unordered_map<std::string, KeywordEntry> with string_view lookup, and std::map (an ordered
// tree, the obvious structure for key-ordered iteration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "corpus_files.h"
#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "kwtally/keyword_map_builder.h"

namespace {

using lumivore::JsonValue;
using namespace lumivore::kwtally;
using lumivore::jsonschema::Draft;

const std::string& document_text() {
  static const std::string text =
      lumivore::bench::file_bytes(lumivore::bench::kOpenApiCorpus + "swagger-2.0/kubernetes/swagger.json");
  return text;
}

const JsonValue& document() {
  static const JsonValue doc = lumivore::read_json(document_text()).value();
  return doc;
}

std::vector<KeywordMap> build_all(const JsonValue& doc) {
  std::vector<KeywordMap> maps;
  const JsonValue* definitions = doc.find("definitions");
  if (definitions == nullptr || !definitions->is_object()) return maps;
  maps.reserve(definitions->size());
  for (const lumivore::JsonMember& m : definitions->members()) {
    maps.emplace_back();
    SchemaSet visited;
    build_keyword_map(doc, m.value, Draft::draft4, visited, lumivore::join_pointer("/definitions", m.key), maps.back());
  }
  return maps;
}

struct Probe {
  std::size_t map;
  std::string key;
};

struct Fixture {
  std::vector<KeywordMap> maps = build_all(document());
  std::vector<Probe> probes;
  std::vector<std::unordered_map<std::string, KeywordEntry>> hashed;
  std::vector<std::map<std::string, KeywordEntry, std::less<>>> ordered;

  Fixture() {
    for (std::size_t i = 0; i < maps.size(); ++i) {
      hashed.emplace_back();
      ordered.emplace_back();
      for (EntryIndex e : maps[i].ordered()) {
        std::string key(maps[i].key(e));
        probes.push_back({i, key});
        hashed.back().emplace(key, maps[i].entry(e));
        ordered.back().emplace(key, maps[i].entry(e));
      }
    }
    // One validation looks keys up in one map: probes go map by map, keys shuffled within a map.
    std::mt19937_64 random(42);
    auto begin = probes.begin();
    while (begin != probes.end()) {
      auto end = std::find_if(begin, probes.end(), [&](const Probe& p) { return p.map != begin->map; });
      std::shuffle(begin, end, random);
      begin = end;
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) benchmark::DoNotOptimize(lumivore::read_json(text));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_BuildComponentMaps(benchmark::State& state) {
  const JsonValue& doc = document();
  std::size_t entries = 0;
  for (auto _ : state) {
    std::vector<KeywordMap> maps = build_all(doc);
    entries = 0;
    for (const KeywordMap& m : maps) entries += m.size();
    benchmark::DoNotOptimize(maps);
  }
  state.counters["maps"] = double(fixture().maps.size());
  state.counters["entries"] = double(entries);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(entries));
}
BENCHMARK(BM_BuildComponentMaps)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const Probe& p : f.probes) benchmark::DoNotOptimize(f.maps[p.map].index_of(p.key));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(f.probes.size()));
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond);

void BM_LookupAndCount(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const Probe& p : f.probes) {
      KeywordMap& map = f.maps[p.map];
      if (std::optional<EntryIndex> e = map.index_of(p.key)) map.count(*e, EvaluationOutcome::valid);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(f.probes.size()));
}
BENCHMARK(BM_LookupAndCount)->Unit(benchmark::kMillisecond);

void BM_LookupPeerUnorderedMap(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const Probe& p : f.probes) {
      auto& m = f.hashed[p.map];
      auto it = m.find(p.key);
      benchmark::DoNotOptimize(it);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(f.probes.size()));
}
BENCHMARK(BM_LookupPeerUnorderedMap)->Unit(benchmark::kMillisecond);

void BM_LookupPeerOrderedMap(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const Probe& p : f.probes) {
      auto& m = f.ordered[p.map];
      auto it = m.find(std::string_view(p.key));
      benchmark::DoNotOptimize(it);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(f.probes.size()));
}
BENCHMARK(BM_LookupPeerOrderedMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

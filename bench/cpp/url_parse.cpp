// URL parsing: a million typical test-client URLs per iteration.
//
// Two input sets, the same ones bench/python/url_parse.py gives Python's urllib.parse.urlsplit:
//   same     "http://testserver/api/v1/pets/123?limit=10", a million times
//   distinct "http://testserver/api/v1/pets/<i>?limit=10" for i = 0 .. 999999
// Run it through bench/python/url_parse.py to get the ratio against Python in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

constexpr int kCount = 1'000'000;
constexpr const char* kTypical = "http://testserver/api/v1/pets/123?limit=10";

const std::vector<std::string>& same_inputs() {
  static const std::vector<std::string> inputs(kCount, kTypical);
  return inputs;
}

const std::vector<std::string>& distinct_inputs() {
  static const std::vector<std::string> inputs = [] {
    std::vector<std::string> v;
    v.reserve(kCount);
    for (int i = 0; i < kCount; ++i) v.push_back("http://testserver/api/v1/pets/" + std::to_string(i) + "?limit=10");
    return v;
  }();
  return inputs;
}

// Checked before anything is timed: the parse must give the expected components.
void check_reference() {
  const auto result = lumivore::url::parse_url(kTypical);
  const bool ok = result.ok() && result.value().href() == kTypical && result.value().host() == "testserver" &&
                  result.value().path() == "/api/v1/pets/123" && result.value().query() == "limit=10";
  if (!ok) {
    std::fprintf(stderr, "url_parse: the reference URL does not parse as expected\n");
    std::exit(1);
  }
}

void parse_all(benchmark::State& state, const std::vector<std::string>& inputs) {
  check_reference();
  for (auto _ : state) {
    for (const std::string& input : inputs) {
      auto result = lumivore::url::parse_url(input);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
}

void BM_url_parse_same(benchmark::State& state) { parse_all(state, same_inputs()); }
void BM_url_parse_distinct(benchmark::State& state) { parse_all(state, distinct_inputs()); }

BENCHMARK(BM_url_parse_same)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_url_parse_distinct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

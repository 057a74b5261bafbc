// "pattern" matching: the PCRE2 adapter on a typical username pattern and short strings.
//
// The inputs, the same that bench/python/regex_bench.py gives Python's re in the same run: ten short
// strings (five match, five do not), cycled to a million searches per iteration, with the pattern
//   ^[a-z0-9_-]{3,16}$
// compiled once. Run it through bench/python/regex_bench.py to get the ratio against Python.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "jsonschema/regex/regex_pcre2.h"

namespace {

constexpr int kCount = 1'000'000;
constexpr const char* kPattern = "^[a-z0-9_-]{3,16}$";

struct Sample {
  const char* text;
  bool matches;
};
// UTF-8 text; "\xC3\xA9" is "é".
constexpr Sample kSamples[] = {
    {"user_01", true}, {"john-doe", true},         {"ab", false},          {"this_is_way_too_long_for_it", false},
    {"Alice", false},  {"x9_y8_z7", true},         {"hello world", false}, {"\xC3\xA9milie", false},
    {"a_b-c", true},   {"1234567890123456", true},
};
constexpr int kSampleCount = sizeof kSamples / sizeof kSamples[0];

const std::vector<std::string>& inputs() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(kCount);
    for (int i = 0; i < kCount; ++i) out.emplace_back(kSamples[i % kSampleCount].text);
    return out;
  }();
  return v;
}

lumivore::regex::CompiledRegex compile_checked() {
  auto result = lumivore::regex::CompiledRegex::compile(kPattern);
  if (!result.ok()) {
    std::fprintf(stderr, "regex_bench: %s does not compile: %s\n", kPattern, result.error().message.c_str());
    std::exit(1);
  }
  auto regex = std::move(result).value();
  // Checked before anything is timed: every sample gives its expected answer.
  for (const Sample& s : kSamples) {
    if (regex.search(s.text) != s.matches) {
      std::fprintf(stderr, "regex_bench: wrong answer on \"%s\"\n", s.text);
      std::exit(1);
    }
  }
  return regex;
}

void BM_regex_search(benchmark::State& state) {
  const auto regex = compile_checked();
  const auto& texts = inputs();
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& text : texts) matched += regex.search(text) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
  state.counters["jit"] = regex.jit_compiled() ? 1 : 0;
}

BENCHMARK(BM_regex_search)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

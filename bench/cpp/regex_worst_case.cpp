// "pattern" matching at its worst: patterns that backtrack exponentially, searched through the PCRE2
// adapter until its step limit stops them. The time of one such search is the bound that a hostile
// value can cost a validation (it should stay within a few milliseconds); no peer runs here, since
// an engine without a limit would not finish.
//
// Each benchmark searches one subject that cannot match; the answer is checked before anything is
// timed (a search stopped by the limit reads as no match).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "jsonschema/regex/regex_pcre2.h"

namespace {

struct Case {
  const char* pattern;
  std::string subject;
};

const Case kCases[] = {
    {"(a+)+$", std::string(40, 'a') + "!"},
    {"(a|aa)+$", std::string(40, 'a') + "!"},
    {"^(\\w+\\s?)*$", std::string(40, 'a') + "!"},
    {"^((?!x).)*(a+)+y", std::string(5000, 'a')},
    {"^(?:[a-z0-9]+,?)*$",
     [] {
       std::string s;
       for (int i = 0; i < 20000; ++i) s += "abc,";
       return s + "!";
     }()},
};

void BM_worst_case_search(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  auto compiled = lumivore::regex::CompiledRegex::compile(c.pattern);
  if (!compiled.ok()) {
    std::fprintf(stderr, "regex_worst_case: %s does not compile\n", c.pattern);
    std::exit(1);
  }
  const auto& regex = compiled.value();
  if (regex.search(c.subject)) {
    std::fprintf(stderr, "regex_worst_case: %s matched its subject\n", c.pattern);
    std::exit(1);
  }
  for (auto _ : state) benchmark::DoNotOptimize(regex.search(c.subject));
  state.SetLabel(c.pattern);
  state.counters["jit"] = regex.jit_compiled() ? 1 : 0;
}

BENCHMARK(BM_worst_case_search)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

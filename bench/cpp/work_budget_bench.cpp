// The work budget's share of one exchange: every schema node entered, every event and every pattern
// search of a recording pays a unit from the exchange's budget (a decrement and a compare on the
// evaluation's counter). This puts the cost of those checks beside the exchange they belong to.
//
// The exchange: PUT /pet of the Swagger petstore (openapi-3.0/swagger-petstore/openapi.yaml) with a
// full Pet as the JSON request body and the same Pet as the JSON 200 response, recorded with
// ApiCoverage::record_interaction: routing, the body checks of both sides, the counts.
//
//   BM_Exchange      one exchange recorded; `units` is what it takes from its budget
//   BM_Hostile       one exchange of a document and traffic built to cost the most per byte: an
//                    "enum" of 40,000 decimals against a body of as many (664 KiB), a GET with 40,000
//                    exploded query values against an "enum" of as many, 1,000 "regex" format texts
//                    of 10 KB; each must stay under a second (`units` is what it takes from its budget)
//   BM_BudgetChecks  the same number of checks alone, each on a counter kept in memory as in the
//                    evaluation (the compiler may neither keep it in a register nor merge the
//                    checks); then the exchange and the checks timed side by side in the same run
//                    (exchange_ns, checks_ns, the least of five rounds each): `share` is the checks'
//                    time over the exchange's (the goal: under 0.02)
//
// The checks alone are an upper bound of what they cost inside the evaluation, where they overlap
// with the work around them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/schema_document.h"
#include "corpus_files.h"
#include "jsonschema/eval_context.h"
#include "openapi/load/document_loader.h"
#include "openapi/record/api_coverage.h"
#include "openapi/record/recording_plan.h"

namespace {

using lumivore::openapi::ApiCoverage;
using lumivore::openapi::Interaction;

constexpr const char* kPet =
    R"({"id": 10, "name": "doggie", "category": {"id": 1, "name": "Dogs"}, "photoUrls": ["https://p.example/1.png"],)"
    R"( "tags": [{"id": 1, "name": "friendly"}, {"id": 2, "name": "small"}], "status": "available"})";

struct Fixture {
  lumivore::JsonValue document;
  std::optional<Interaction> exchange;
  std::int64_t units = 0;
};

ApiCoverage fresh(const lumivore::JsonValue& document) {
  return ApiCoverage(lumivore::openapi::load_api_document(document, std::nullopt, std::nullopt), false, {});
}

Fixture& fixture() {
  static Fixture* made = [] {
    auto* f = new Fixture;
    lumivore::SchemaDocumentResult parsed = lumivore::parse_schema_document(
        lumivore::bench::corpus_document("openapi-3.0/swagger-petstore/openapi.yaml"), true);
    if (!parsed.ok()) {
      std::fprintf(stderr, "cannot read the petstore document\n");
      std::exit(1);
    }
    f->document = parsed.value();
    lumivore::url::UrlParseResult url = lumivore::url::parse_url("https://petstore.example/api/v3/pet");
    f->exchange.emplace(
        Interaction{lumivore::http::Method::PUT, std::move(url).value(), std::string(kPet), {}, std::nullopt, 1.7e9});
    f->exchange->headers.insert("Content-Type", "application/json");
    lumivore::openapi::InteractionResponse response;
    response.status_code = 200;
    response.body = std::string(kPet);
    response.headers.insert("Content-Type", "application/json");
    f->exchange->response = std::move(response);
    // Check before timing: the exchange reaches its operation and counts both bodies, and what it
    // takes from its budget.
    ApiCoverage coverage = fresh(f->document);
    lumivore::openapi::RecordingPlan plan;
    coverage.plan_interaction(*f->exchange, plan);
    const std::int64_t budget = lumivore::jsonschema::WorkBudget::for_input(2 * std::string(kPet).size()).left();
    f->units = (budget - plan.counts.work().left() + 3) / 4 * 4;
    if (!plan.operation || !plan.response || f->units < 100) {
      std::fprintf(stderr, "the exchange does not reach PUT /pet with its bodies (%lld units)\n",
                   static_cast<long long>(f->units));
      std::exit(1);
    }
    return f;
  }();
  return *made;
}

// `units` budget checks (a multiple of four) as the evaluation makes them, four per turn of the loop
// so that the loop's own count costs little beside them.
[[gnu::noinline]] void spend_units(lumivore::jsonschema::EvalContext& ctx, std::int64_t units) {
  for (std::int64_t i = 0; i < units; i += 4) {
    ctx.spend(1);
    benchmark::ClobberMemory();
    ctx.spend(1);
    benchmark::ClobberMemory();
    ctx.spend(1);
    benchmark::ClobberMemory();
    ctx.spend(1);
    benchmark::ClobberMemory();
  }
}

void BM_Exchange(benchmark::State& state) {
  Fixture& f = fixture();
  ApiCoverage coverage = fresh(f.document);
  for (auto _ : state) coverage.record_interaction(*f.exchange);
  state.counters["units"] = static_cast<double>(f.units);
  state.counters["per_exchange"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Exchange);

// ---- hostile exchanges

struct Hostile {
  std::optional<ApiCoverage> coverage;
  std::optional<Interaction> exchange;
  std::int64_t units = 0;
};

std::string hostile_document(const std::string& path, const std::string& operation) {
  return R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {")" + path + R"(": )" + operation +
         "}}";
}

std::string post_array_of(const std::string& items) {
  return R"({"post": {"requestBody": {"content": {"application/json": {"schema": {"type": "array", "items": )" + items +
         R"(}}}}, "responses": {"200": {"description": ""}}}})";
}

Hostile make_hostile(int which) {
  constexpr int kValues = 40000;
  std::string document;
  std::string url = "https://h.example/p";
  std::optional<std::string> body;
  if (which == 0) {
    std::string members = "[";
    std::string values = "[";
    for (int i = 0; i < kValues; ++i) {
      const std::string text = std::to_string(i) + ".123456789012";
      members += (i ? ", " : "") + text;
      values += (i ? ", " : "") + text + "0";
    }
    document = hostile_document("/p", post_array_of(R"({"enum": )" + members + "]}"));
    body = values + "]";
  } else if (which == 1) {
    std::string members = "[";
    url = "https://h.example/q?";
    for (int i = 0; i < kValues; ++i) {
      members += std::string(i ? ", " : "") + "\"m" + std::to_string(i) + "\"";
      url += std::string(i ? "&" : "") + "v=m" + std::to_string(kValues - 1 - i);
    }
    document = hostile_document("/q", R"({"get": {"parameters": [{"name": "v", "in": "query", "explode": true,
        "schema": {"type": "array", "items": {"enum": )" +
                                          members + R"(]}}}], "responses": {"200": {"description": ""}}}})");
  } else {
    std::string text;
    while (text.size() < 10000) text += "(a|b)*c[x-z]+";
    body = "[";
    for (int i = 0; i < 1000; ++i) *body += (i ? ", \"" : "\"") + text + "\"";
    *body += "]";
    document = hostile_document("/p", post_array_of(R"({"type": "string", "format": "regex"})"));
  }
  lumivore::SchemaDocumentResult parsed = lumivore::parse_schema_document(document, false);
  if (!parsed.ok()) {
    std::fprintf(stderr, "hostile document %d does not read\n", which);
    std::exit(1);
  }
  Hostile h;
  h.coverage.emplace(lumivore::openapi::load_api_document(parsed.value(), std::nullopt, std::nullopt), false,
                     lumivore::openapi::BuildOptions{});
  lumivore::url::UrlParseResult parsed_url = lumivore::url::parse_url(url);
  h.exchange.emplace(Interaction{which == 1 ? lumivore::http::Method::GET : lumivore::http::Method::POST,
                                 std::move(parsed_url).value(),
                                 body,
                                 {},
                                 std::nullopt,
                                 1.7e9});
  h.exchange->headers.insert("Content-Type", "application/json");
  // Check before timing: the exchange reaches its operation and is counted within its budget.
  lumivore::openapi::RecordingPlan plan;
  h.coverage->plan_interaction(*h.exchange, plan);
  const std::int64_t budget = lumivore::jsonschema::WorkBudget::for_input(body ? body->size() : 0).left();
  h.units = budget - plan.counts.work().left();
  if (!plan.operation || plan.counts.empty()) {
    std::fprintf(stderr, "hostile exchange %d does not reach its operation\n", which);
    std::exit(1);
  }
  return h;
}

void BM_Hostile(benchmark::State& state) {
  Hostile h = make_hostile(static_cast<int>(state.range(0)));
  for (auto _ : state) h.coverage->record_interaction(*h.exchange);
  static const char* const kNames[] = {"enum of 40,000 decimals x as many", "40,000 query values x enum of as many",
                                       "1,000 regex texts of 10 KB"};
  state.SetLabel(kNames[state.range(0)]);
  state.counters["units"] = static_cast<double>(h.units);
}
BENCHMARK(BM_Hostile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds per call of `work`, the least of five rounds of `calls` (the machine is shared).
template <class Work>
double least_seconds(int calls, Work&& work) {
  double least = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) work();
    least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
  }
  return least;
}

void BM_BudgetChecks(benchmark::State& state) {
  Fixture& f = fixture();
  lumivore::jsonschema::EvalContext ctx;
  const auto checks = [&] {
    ctx.work_left = lumivore::jsonschema::kMaxWorkUnits;
    spend_units(ctx, f.units);
  };
  for (auto _ : state) checks();
  // The exchange and the checks again, timed side by side.
  ApiCoverage coverage = fresh(f.document);
  const double exchange_seconds = least_seconds(4000, [&] { coverage.record_interaction(*f.exchange); });
  const double check_seconds = least_seconds(4000, checks);
  state.counters["units"] = static_cast<double>(f.units);
  state.counters["per_exchange"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["exchange_ns"] = exchange_seconds * 1e9;
  state.counters["checks_ns"] = check_seconds * 1e9;
  state.counters["share"] = check_seconds / exchange_seconds;
}
BENCHMARK(BM_BudgetChecks);

}  // namespace

BENCHMARK_MAIN();

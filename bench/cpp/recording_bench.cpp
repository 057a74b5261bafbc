// Recording: interactions recorded by URL against a loaded corpus document, in ns per interaction.
//
//   stripe      openapi-3.0/stripe/spec3.json        (261 paths, 417 operations)
//   kubernetes  swagger-2.0/kubernetes/swagger.json  (562 paths, 1123 operations)
//
// One interaction per operation is generated from the model: the template with every "{...}"
// replaced by an id, every declared query parameter given (limit=10, ...), a form body for POST
// requests whose operation takes one, and a 200 response with a small JSON object. Before anything
// is timed, each generated interaction is recorded once on a fresh map and must reach its own
// operation. Each benchmark iteration then records kInteractions of them, cycling through the list.
//
//   BM_Record        ApiCoverage::record_interaction: routing, every parameter check, the response
//   BM_RecordRequest the same without responses (routing and parameter checks only)
//   BM_Buffered      record_or_buffer_interaction on a buffering map, then one processing pass
//                    (copies each interaction into the buffer, as the binding layer hands them over)
//   BM_Route         the reference in the same run: routing path, route table, path table and
//                    method lookup only
//
// allocs_per_interaction counts calls of operator new during the timed loops (the global operator
// new is replaced for that).
//
// per_interaction is the figure to read (seconds per interaction with an SI suffix); compare
// BM_Record with BM_Route of the same run rather than absolute times across machines.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "core/schema_document.h"
#include "openapi/record/api_coverage.h"
#include "openapi/load/document_loader.h"
#include "openapi/routing/request_path.h"

namespace {
std::atomic<std::uint64_t> g_allocations{0};

void* counted_alloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lumivore::openapi::ApiCoverage;
using lumivore::openapi::Interaction;

constexpr std::size_t kInteractions = 100000;
using lumivore::bench::kOpenApiCorpus;

struct Document {
  const char* name;
  const char* path;
};
constexpr Document kDocuments[] = {
    {"stripe", "openapi-3.0/stripe/spec3.json"},
    {"kubernetes", "swagger-2.0/kubernetes/swagger.json"},
};

lumivore::JsonValue parse(const Document& doc) {
  lumivore::SchemaDocumentResult parsed =
      lumivore::parse_schema_document(lumivore::bench::file_bytes(kOpenApiCorpus + doc.path), false);
  if (!parsed.ok()) {
    std::fprintf(stderr, "cannot read %s%s\n", kOpenApiCorpus.c_str(), doc.path);
    std::exit(1);
  }
  return parsed.value();
}

std::string fill_template(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '{') {
      out.push_back(key[i]);
      continue;
    }
    const std::size_t close = key.find('}', i);
    if (close == std::string_view::npos) break;
    out += "id_1234";
    i = close;
  }
  return out;
}

struct Loaded {
  std::unique_ptr<lumivore::JsonValue> document;
  std::vector<Interaction> interactions;  // with responses
  std::vector<Interaction> requests;      // the same without
  std::vector<std::string> expected;      // template key of each
};

ApiCoverage fresh(const lumivore::JsonValue& document, bool buffering = false) {
  return ApiCoverage(lumivore::openapi::load_api_document(document, std::nullopt, std::nullopt), buffering, {});
}

Loaded& loaded(const Document& doc) {
  static std::unique_ptr<Loaded> cache[std::size(kDocuments)];
  std::unique_ptr<Loaded>& slot = cache[&doc - kDocuments];
  if (slot) return *slot;
  slot = std::make_unique<Loaded>();
  slot->document = std::make_unique<lumivore::JsonValue>(parse(doc));
  ApiCoverage coverage = fresh(*slot->document);
  for (const lumivore::openapi::PathEntry& entry : coverage.spec().paths()) {
    if (entry.key.find('#') != std::string::npos) continue;
    for (auto [method, operation] : entry.item) {
      std::string url = "https://api.example.com" + fill_template(entry.key);
      char separator = '?';
      bool form_body = false;
      for (const lumivore::openapi::Parameter& parameter : operation.parameters) {
        using lumivore::openapi::ParameterLocation;
        if (parameter.location() == ParameterLocation::query) {
          url += separator;
          url += std::string(parameter.name()) + (parameter.name() == "limit" ? "=10" : "=a1");
          separator = '&';
        }
        if (parameter.is_body() && parameter.name().starts_with("application/x-www-form-urlencoded")) form_body = true;
        if (parameter.location() == ParameterLocation::form_data) form_body = true;
      }
      lumivore::url::UrlParseResult parsed = lumivore::url::parse_url(url);
      if (!parsed.ok()) continue;
      Interaction interaction{method, std::move(parsed).value(), std::nullopt, {}, std::nullopt, 1.7e9};
      interaction.headers.insert("User-Agent", "bench/1.0");
      interaction.headers.insert("Accept", "application/json");
      if (form_body && method == lumivore::http::Method::POST) {
        interaction.body = "description=Bench+item&metadata[order]=6735&amount=2000";
        interaction.headers.insert("Content-Type", "application/x-www-form-urlencoded");
      }
      slot->requests.push_back(interaction);
      lumivore::openapi::InteractionResponse response;
      response.status_code = 200;
      response.elapsed = 0.01f;
      response.body =
          R"({"id": "id_1234", "object": "item", "livemode": false, "created": 1700000000, "metadata": {}})";
      response.headers.insert("Content-Type", "application/json");
      interaction.response = std::move(response);
      slot->interactions.push_back(std::move(interaction));
      slot->expected.push_back(entry.key);
    }
  }
  // Check before timing: the interactions reach their own operations (a template that the router
  // refused, or one shadowed by an earlier template of the same shape, may lose some requests to
  // another; a handful is allowed).
  ApiCoverage check = fresh(*slot->document);
  std::size_t reached = 0;
  for (std::size_t i = 0; i < slot->interactions.size(); ++i) {
    const lumivore::openapi::Operation* op =
        check.spec().find_item(slot->expected[i])->get(slot->interactions[i].method);
    const std::uint64_t before = op->hits;
    check.record_interaction(slot->interactions[i]);
    reached += op->hits == before + 1;
  }
  if (reached * 10 < slot->interactions.size() * 9) {
    std::fprintf(stderr, "%s: only %zu of %zu generated interactions reach their operation\n", doc.name, reached,
                 slot->interactions.size());
    std::exit(1);
  }
  return *slot;
}

// per_interaction: seconds per interaction, printed with an SI suffix ("850n" is 850 ns).
// `allocations_before`: g_allocations when the timed loop began.
void report(benchmark::State& state, std::size_t per_iteration, std::uint64_t allocations_before) {
  const auto items = static_cast<double>(state.iterations() * per_iteration);
  state.counters["allocs_per_interaction"] =
      static_cast<double>(g_allocations.load(std::memory_order_relaxed) - allocations_before) / items;
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["per_interaction"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Record(benchmark::State& state, const Document* doc, bool responses) {
  Loaded& data = loaded(*doc);
  const std::vector<Interaction>& list = responses ? data.interactions : data.requests;
  ApiCoverage coverage = fresh(*data.document);
  std::size_t next = 0;
  const std::uint64_t allocations = g_allocations.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInteractions; ++i) {
      coverage.record_interaction(list[next]);
      if (++next == list.size()) next = 0;
    }
  }
  report(state, kInteractions, allocations);
  state.counters["interactions"] = static_cast<double>(list.size());
}

void BM_Buffered(benchmark::State& state, const Document* doc) {
  Loaded& data = loaded(*doc);
  ApiCoverage coverage = fresh(*data.document, true);
  std::size_t next = 0;
  const std::uint64_t allocations = g_allocations.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInteractions; ++i) {
      coverage.record_or_buffer_interaction(data.interactions[next]);
      if (++next == data.interactions.size()) next = 0;
    }
    coverage.process_pending_interactions();
    state.PauseTiming();
    coverage.take_pending();
    state.ResumeTiming();
  }
  report(state, kInteractions, allocations);
}

void BM_Route(benchmark::State& state, const Document* doc) {
  Loaded& data = loaded(*doc);
  ApiCoverage coverage = fresh(*data.document);
  const lumivore::openapi::RouteTable& routes = coverage.spec().routes;
  std::string buffer;
  std::size_t next = 0;
  std::size_t found = 0;
  const std::uint64_t allocations = g_allocations.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInteractions; ++i) {
      const Interaction& interaction = data.interactions[next];
      if (++next == data.interactions.size()) next = 0;
      const std::string_view path = lumivore::openapi::routing_path(interaction.url, !routes.aliases.empty(), buffer);
      lumivore::openapi::PathCaptures captures;
      const std::string* key = routes.match(path, captures);
      if (key == nullptr) continue;
      const lumivore::openapi::PathItem* item = coverage.spec().find_item(*key);
      found += item != nullptr && item->get(interaction.method) != nullptr;
    }
  }
  benchmark::DoNotOptimize(found);
  report(state, kInteractions, allocations);
}

void register_all() {
  for (const Document& doc : kDocuments) {
    const std::string name = doc.name;
    benchmark::RegisterBenchmark(("BM_Route/" + name).c_str(), BM_Route, &doc)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Record/" + name).c_str(), BM_Record, &doc, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_RecordRequest/" + name).c_str(), BM_Record, &doc, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Buffered/" + name).c_str(), BM_Buffered, &doc)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

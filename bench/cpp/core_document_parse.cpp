// Document reading: the three largest corpus documents into JsonValue, and the cost of copying one.
//
//   kubernetes  swagger-2.0/kubernetes/swagger.json  (JSON reader)
//   stripe      openapi-3.0/stripe/spec3.json        (JSON reader)
//   openai      openapi-3.1/openai/openapi.yaml      (YAML reader)
//
// Each iteration reads the bytes already in memory and releases the value again (Python's peers
// pay for freeing their result as well). bench/python/core_document_parse.py runs this executable
// and Python's json.loads / PyYAML's CLoader on the same bytes and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/yaml_reader.h"

namespace {

const std::string kCorpus = std::string(LUMIVORE_SHARED_DIR) + "/corpora/openapi/";

struct Document {
  const char* name;
  const char* path;
  bool yaml;
};

constexpr Document kDocuments[] = {
    {"kubernetes", "swagger-2.0/kubernetes/swagger.json", false},
    {"stripe", "openapi-3.0/stripe/spec3.json", false},
    {"openai", "openapi-3.1/openai/openapi.yaml", true},
};

const std::string& bytes_of(const Document& doc) {
  static std::string cache[std::size(kDocuments)];
  std::string& text = cache[&doc - kDocuments];
  if (text.empty()) {
    std::ifstream in(kCorpus + doc.path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    if (text.empty()) {
      std::fprintf(stderr, "cannot read %s%s\n", kCorpus.c_str(), doc.path);
      std::exit(1);
    }
  }
  return text;
}

lumivore::JsonReadResult read(const Document& doc) {
  const std::string& text = bytes_of(doc);
  return doc.yaml ? lumivore::read_yaml(text) : lumivore::read_json(text);
}

// Checked before anything is timed: every document reads, and its compact form reads back equal.
void check_reference() {
  for (const Document& doc : kDocuments) {
    lumivore::JsonReadResult r = read(doc);
    if (!r.ok()) {
      std::fprintf(stderr, "%s does not read: %s\n", doc.name, r.error->text().c_str());
      std::exit(1);
    }
    lumivore::JsonReadResult again = lumivore::read_json(lumivore::write_json(r.value));
    if (!again.ok() || !lumivore::json_equal(r.value, again.value) || !r.value.find("paths")) {
      std::fprintf(stderr, "%s does not round-trip\n", doc.name);
      std::exit(1);
    }
  }
}

void BM_Read(benchmark::State& state, const Document* doc) {
  const std::string& text = bytes_of(*doc);
  for (auto _ : state) {
    lumivore::JsonReadResult r = doc->yaml ? lumivore::read_yaml(text) : lumivore::read_json(text);
    benchmark::DoNotOptimize(r.value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A copy of a whole parsed document: one reference count, whatever the size.
void BM_CopyDocument(benchmark::State& state) {
  lumivore::JsonValue doc = read(kDocuments[0]).value;
  for (auto _ : state) {
    lumivore::JsonValue copy = doc;
    benchmark::DoNotOptimize(copy);
  }
}

int register_all() {
  for (const Document& doc : kDocuments) {
    benchmark::RegisterBenchmark((std::string("read/") + doc.name).c_str(), BM_Read, &doc)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("copy/kubernetes", BM_CopyDocument);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  check_reference();
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

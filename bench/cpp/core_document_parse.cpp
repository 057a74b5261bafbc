// Document reading: every corpus document of 1 MB or more into JsonValue, one 13 MB document, and
// the cost of copying one.
//
//   kubernetes  swagger-2.0/kubernetes/swagger.json       (JSON reader)
//   stripe      openapi-3.0/stripe/spec3.json             (JSON reader)
//   box         openapi-3.0/box/openapi.json              (JSON reader)
//   twilio      openapi-3.0/twilio/twilio_api_v2010.json  (JSON reader)
//   discord     openapi-3.1/discord/openapi.json          (JSON reader)
//   slack       swagger-2.0/slack-web/slack_web_openapi_v2.json (JSON reader)
//   openai      openapi-3.1/openai/openapi.yaml           (YAML reader)
//   combined    a JSON array of stripe, kubernetes, twilio, box and discord (13 MB)
//
// Each iteration reads the bytes already in memory and releases the value again (Python's peers
// pay for freeing their result as well). bench/python/core_document_parse.py runs this executable
// and Python's json.loads / PyYAML's CLoader on the same bytes and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corpus_files.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/yaml_reader.h"

namespace {

struct Document {
  const char* name;
  const char* path;  // nullptr: the combined document
  bool yaml;
};

constexpr Document kDocuments[] = {
    {"kubernetes", "swagger-2.0/kubernetes/swagger.json", false},
    {"stripe", "openapi-3.0/stripe/spec3.json", false},
    {"box", "openapi-3.0/box/openapi.json", false},
    {"twilio", "openapi-3.0/twilio/twilio_api_v2010.json", false},
    {"discord", "openapi-3.1/discord/openapi.json", false},
    {"slack", "swagger-2.0/slack-web/slack_web_openapi_v2.json", false},
    {"openai", "openapi-3.1/openai/openapi.yaml", true},
    {"combined", nullptr, false},
};
// The parts of the combined document, in order (bench/python/core_document_parse.py builds the same).
constexpr const char* kCombined[] = {"stripe", "kubernetes", "twilio", "box", "discord"};

const std::string& bytes_of(const Document& doc);

std::string combined_bytes() {
  std::string text = "[";
  for (const char* name : kCombined) {
    for (const Document& doc : kDocuments) {
      if (std::string_view(doc.name) != name) continue;
      if (text.size() > 1) text += ",";
      text += bytes_of(doc);
    }
  }
  return text + "]";
}

const std::string& bytes_of(const Document& doc) {
  static std::string cache[std::size(kDocuments)];
  std::string& text = cache[&doc - kDocuments];
  if (text.empty()) {
    if (doc.path == nullptr) {
      text = combined_bytes();
      return text;
    }
    text = lumivore::bench::corpus_document(doc.path);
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
      std::fprintf(stderr, "%s does not read: %s\n", doc.name, r.error().text().c_str());
      std::exit(1);
    }
    lumivore::JsonReadResult again = lumivore::read_json(lumivore::write_json(r.value()));
    const bool has_paths = doc.path == nullptr ? r.value()[0].contains("paths") : r.value().contains("paths");
    if (!again.ok() || !lumivore::json_equal(r.value(), again.value()) || !has_paths) {
      std::fprintf(stderr, "%s does not round-trip\n", doc.name);
      std::exit(1);
    }
  }
}

void BM_Read(benchmark::State& state, const Document* doc) {
  const std::string& text = bytes_of(*doc);
  for (auto _ : state) {
    lumivore::JsonReadResult r = doc->yaml ? lumivore::read_yaml(text) : lumivore::read_json(text);
    benchmark::DoNotOptimize(r.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A copy of a whole parsed document: one reference count, whatever the size.
void BM_CopyDocument(benchmark::State& state) {
  lumivore::JsonValue doc = read(kDocuments[0]).value();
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

// Multipart parsing: a 10 MB multipart/form-data body of 1,000 parts, split by our pull parser.
//
// The body is built by the same recipe as in bench/python/multipart_parse.py, which runs this program
// and Python's email parser on the same bytes in one run and prints the ratio; the counters "bytes"
// and "fnv1a" let it check that both sides saw the same body. Each part carries Content-Disposition
// (every tenth also a filename) and a Content-Type, and 125 lines of 80 bytes; every 25th line holds
// "--" and a prefix of the boundary, so the delimiter search meets near-misses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "multipart/multipart_parser.h"

namespace {

constexpr int kParts = 1000;
constexpr int kLinesPerPart = 125;
constexpr const char* kBoundary = "----lumivoreBenchBoundary7MA4YWxkTrZu0gW";
constexpr const char* kPlainLine = "lorem ipsum dolor sit amet, consectetur adipiscing elit -- sed do eiu";
constexpr const char* kNearMissLine = "near miss: ------lumivoreBenchBound and --lumivore in the content xxx";

const std::string& bench_body() {
  static const std::string body = [] {
    std::string b;
    b.reserve(10'300'000);
    char prefix[32];
    for (int i = 0; i < kParts; ++i) {
      b += "--";
      b += kBoundary;
      b += "\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) + "\"";
      if (i % 10 == 0) b += "; filename=\"file" + std::to_string(i) + ".txt\"";
      b += "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
      for (int j = 0; j < kLinesPerPart; ++j) {
        std::snprintf(prefix, sizeof prefix, "%04d:%03d ", i, j);
        b += prefix;
        b += (j % 25 == 24) ? kNearMissLine : kPlainLine;
        b += "\r\n";
      }
    }
    b += "--";
    b += kBoundary;
    b += "--\r\n";
    return b;
  }();
  return body;
}

std::uint32_t fnv1a(const std::string& bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

struct Tally {
  int parts = 0;
  int files = 0;
  std::size_t content_bytes = 0;
  bool ended = false;
};

Tally parse(const std::string& body) {
  lumivore::multipart::MultipartParser parser(body, kBoundary);
  Tally t;
  for (;;) {
    lumivore::multipart::NextPart next = parser.next_part();
    if (auto* part = std::get_if<lumivore::multipart::Part>(&next)) {
      ++t.parts;
      if (part->filename) ++t.files;
      t.content_bytes += part->body.size() + (part->name ? part->name->size() : 0) +
                         (part->content_type ? part->content_type->view().size() : 0);
      continue;
    }
    t.ended = std::holds_alternative<lumivore::multipart::MultipartEnd>(next);
    return t;
  }
}

// Checked before anything is timed.
void check_reference(const std::string& body) {
  const Tally t = parse(body);
  const std::size_t line_bytes = 80;
  if (!t.ended || t.parts != kParts || t.files != kParts / 10 ||
      t.content_bytes < std::size_t{kParts} * (kLinesPerPart * line_bytes - 2)) {
    std::fprintf(stderr, "multipart_parse: the bench body does not parse as expected\n");
    std::exit(1);
  }
}

void BM_multipart_parse_10mb_1000_parts(benchmark::State& state) {
  const std::string& body = bench_body();
  check_reference(body);
  for (auto _ : state) {
    Tally t = parse(body);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  state.counters["bytes"] = static_cast<double>(body.size());
  state.counters["fnv1a"] = static_cast<double>(fnv1a(body));
}

BENCHMARK(BM_multipart_parse_10mb_1000_parts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

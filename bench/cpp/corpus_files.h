// What the benchmarks read from disk: the shared OpenAPI corpus and files written for them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace lumivore::bench {

// The folder of the real-world OpenAPI documents, with a trailing "/".
inline const std::string kOpenApiCorpus = std::string(LUMIVORE_SHARED_DIR) + "/corpora/openapi/";

// The bytes of the file at `path`; empty when it cannot be read (the caller's parse then says so).
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The bytes of the corpus document at `relative` (below kOpenApiCorpus); stops the program with a
// message when there are none.
inline std::string corpus_document(const char* relative) {
  std::string bytes = file_bytes(kOpenApiCorpus + relative);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s%s\n", kOpenApiCorpus.c_str(), relative);
    std::exit(1);
  }
  return bytes;
}

}  // namespace lumivore::bench

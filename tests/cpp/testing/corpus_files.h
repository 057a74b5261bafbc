// Test helper: where the shared corpora are (../shared/corpora beside the clone, compiled in as
// LUMIVORE_SHARED_DIR) and reading their files. Tests locate the corpora only through here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumivore::corpus {

// The folders of the shared corpora.
inline const std::filesystem::path kCorpora = std::filesystem::path(LUMIVORE_SHARED_DIR) / "corpora";
inline const std::filesystem::path kOpenApi = kCorpora / "openapi";
inline const std::filesystem::path kJsonSchemaTestSuite = kCorpora / "json-schema-test-suite";
inline const std::filesystem::path kWptUrl = kCorpora / "wpt-url";

// The bytes of the file at `path`; empty when it cannot be read (the caller's parse then says so).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A document of the OpenAPI corpus with the counts its SOURCES.md lists for it.
struct ListedDocument {
  std::string file;  // relative to kOpenApi
  std::size_t paths = 0;
  std::size_t operations = 0;
};

// The rows of the tables in SOURCES.md: | `file` | version | fmt | bytes | paths | ops | ...
inline std::vector<ListedDocument> listed_documents() {
  std::vector<ListedDocument> rows;
  std::istringstream sources(read_file(kOpenApi / "SOURCES.md"));
  for (std::string line; std::getline(sources, line);) {
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 6) continue;
    ListedDocument listed;
    const std::size_t open = cells[0].find('`');
    listed.file = cells[0].substr(open + 1, cells[0].find('`', open + 1) - open - 1);
    listed.paths = std::stoul(cells[4]);
    listed.operations = std::stoul(cells[5]);
    rows.push_back(listed);
  }
  return rows;
}

}  // namespace lumivore::corpus

// Reading the URL conformance data (the web-platform-tests files under
// LUMIVORE_SHARED_DIR/corpora/wpt-url/ and our own cases beside this file).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumivore::url::testing {

// One entry of urltestdata.json. Every expected component is absent when the entry expects
// failure. `error` is our own addition: the description a failure must carry.
struct UrlCase {
  std::string input;
  std::optional<std::string> base;
  bool failure = false;
  std::optional<std::string> error;
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

// One entry of toascii.json or IdnaTestV2.json: the expected ASCII host, or none for failure.
struct HostCase {
  std::string input;
  std::optional<std::string> output;
};

std::string wpt_path(const std::string& file);
std::string own_path(const std::string& file);

// Throw std::runtime_error when the file cannot be read or has another shape.
std::vector<UrlCase> load_url_cases(const std::string& path);
std::vector<HostCase> load_host_cases(const std::string& path);

}  // namespace lumivore::url::testing

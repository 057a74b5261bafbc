// Host processing against toascii.json and IdnaTestV2.json, checked the way the web-platform
// tests check them: "https://" + input + "/x" must fail when no output is expected, and otherwise
// give that output as host and hostname, "/x" as path and "https://" + output + "/x" as href.
// Empty inputs are skipped (they cannot be tested through a URL).
//
// ICU's UTS #46 data is as old as the machine's ICU (72: Unicode 15.0), while the test files follow
// the current Unicode version, so a few entries about newer characters are expected to fail. The
// pass rates are printed; the floors below are set just under what we reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "url/url.h"
#include "url_test_data.h"

namespace lumivore::url {
namespace {

struct Tally {
  int passed = 0;
  int total = 0;
  std::vector<std::string> failures;
};

Tally run_host_cases(const std::string& file) {
  Tally tally;
  for (const auto& c : testing::load_host_cases(testing::wpt_path(file))) {
    if (c.input.empty()) continue;
    ++tally.total;
    const UrlParseResult result = parse_url("https://" + c.input + "/x");
    bool pass;
    if (!c.output) {
      pass = !result.ok();
    } else {
      pass = result.ok() && result.value().host() == *c.output && !result.value().port() &&
             result.value().path() == "/x" && result.value().href() == "https://" + *c.output + "/x";
    }
    if (pass) {
      ++tally.passed;
    } else {
      tally.failures.push_back(c.input + " -> " + (result.ok() ? result.value().href() : "failure") + ", expected " +
                               (c.output ? *c.output : "failure"));
    }
  }
  std::printf("%s: %d of %d pass (%.1f%%)\n", file.c_str(), tally.passed, tally.total,
              100.0 * tally.passed / (tally.total == 0 ? 1 : tally.total));
  constexpr std::size_t kShown = 12;
  for (std::size_t i = 0; i < tally.failures.size() && i < kShown; ++i) {
    std::printf("  fails: %s\n", tally.failures[i].c_str());
  }
  if (tally.failures.size() > kShown) std::printf("  ... and %zu more\n", tally.failures.size() - kShown);
  return tally;
}

TEST(HostConformance, ToAscii) {
  const Tally tally = run_host_cases("toascii.json");
  EXPECT_EQ(tally.total, 87);
  EXPECT_GE(tally.passed, 80);
}

TEST(HostConformance, IdnaTestV2) {
  const Tally tally = run_host_cases("IdnaTestV2.json");
  EXPECT_EQ(tally.total, 2670);
  EXPECT_GE(tally.passed, 2596);
}

}  // namespace
}  // namespace lumivore::url

// The HTTP client's limits against scripted loopback servers: redirects under one deadline, the
// load's shared network budget, and interruption. Outcomes and counts are asserted, never times.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/scripted_http_server.h"

namespace lumivore::http {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedHttpServer;

HttpGetSettings settings_with_limit(milliseconds limit, bool fresh_limit_for_body) {
  HttpGetSettings settings(1 << 20);
  settings.versions = HttpGetSettings::Versions::http1_only;
  settings.time_limit = std::chrono::duration_cast<std::chrono::seconds>(limit);
  settings.fresh_limit_for_body = fresh_limit_for_body;
  return settings;
}

HttpGetError::Kind error_kind(const Result<std::string, HttpGetError>& result) {
  EXPECT_FALSE(result.ok());
  return !result.ok() ? result.error().kind : HttpGetError::Kind::transfer;
}

// /r/N redirects to /r/N+1 after `hop_delay`, until /r/5 answers with the document.
ScriptedHttpServer::Script slow_redirects(milliseconds hop_delay) {
  return [hop_delay](const std::string& target) {
    const int step = target.starts_with("/r/") ? std::stoi(target.substr(3)) : 99;
    if (step >= 5) return ScriptedHttpServer::Answer{ScriptedHttpServer::response(200, "{}")};
    return ScriptedHttpServer::Answer{
        ScriptedHttpServer::response(302, {}, "Location: /r/" + std::to_string(step + 1) + "\r\n"), hop_delay};
  };
}

// Each hop answers well within the limit, all five together do not: with a fresh limit for the body,
// the redirect heads still share the head's one limit (the final head alone starts the body's).
TEST(HttpGet, RedirectsShareTheHeadLimit) {
  ScriptedHttpServer fast(slow_redirects(milliseconds(0)));
  ScriptedHttpServer slow(slow_redirects(milliseconds(300)));
  ASSERT_TRUE(fast.listening() && slow.listening());
  for (bool fresh_body : {true, false}) {
    SCOPED_TRACE(fresh_body);
    const HttpGetSettings settings = settings_with_limit(milliseconds(1000), fresh_body);
    auto done = http_get(fast.origin() + "/r/0", settings);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done.value(), "{}");
    EXPECT_EQ(error_kind(http_get(slow.origin() + "/r/0", settings)), HttpGetError::Kind::timed_out);
  }
}

// Every request draws on the one budget: once a silent host has spent it, later requests fail
// before they connect, however much of their own limit is left.
TEST(HttpGet, ABudgetSpentFailsLaterRequestsWithoutConnecting) {
  ScriptedHttpServer silent([](const std::string&) { return ScriptedHttpServer::silence(); });
  ASSERT_TRUE(silent.listening());
  NetworkBudget budget(milliseconds(300));
  const HttpGetSettings settings = settings_with_limit(milliseconds(10000), false);
  EXPECT_EQ(error_kind(http_get(silent.origin() + "/a.json", settings, &budget)), HttpGetError::Kind::timed_out);
  EXPECT_LE(budget.remaining().count(), 0);
  EXPECT_EQ(error_kind(http_get(silent.origin() + "/b.json", settings, &budget)), HttpGetError::Kind::timed_out);
  EXPECT_EQ(silent.connections_once_accepted(1), 1);
}

// The interruption check is asked again and again while a request waits; its first true answer ends
// the request and, latched, every later one without a connection or another question.
TEST(HttpGet, InterruptionStopsTheRequestAndTheRestOfTheBudget) {
  ScriptedHttpServer silent([](const std::string&) { return ScriptedHttpServer::silence(); });
  ASSERT_TRUE(silent.listening());
  int asked = 0;
  NetworkBudget budget(NetworkBudget::kMaxLoadNetworkTime, [&asked] { return ++asked == 3; });
  const HttpGetSettings settings = settings_with_limit(milliseconds(10000), true);
  EXPECT_EQ(error_kind(http_get(silent.origin() + "/a.json", settings, &budget)), HttpGetError::Kind::interrupted);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(budget.interrupted());
  EXPECT_EQ(error_kind(http_get(silent.origin() + "/b.json", settings, &budget)), HttpGetError::Kind::interrupted);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(silent.connections_once_accepted(1), 1);
}

}  // namespace
}  // namespace lumivore::http

#include "url/proxy_selection.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace lumivore::url {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

struct ProxyCase {
  const char* label;
  std::map<std::string, std::string> env;
  const char* scheme;
  const char* host;
  int port;
  const char* expected;  // nullptr: direct
};

TEST(ProxySelection, FollowsTheEnvironmentRules) {
  const std::vector<ProxyCase> cases = {
      {"nothing set", {}, "http", "api.test", 80, nullptr},
      {"HTTP_PROXY for http", {{"HTTP_PROXY", "http://p:1"}}, "http", "api.test", 80, "http://p:1"},
      {"HTTP_PROXY not for https", {{"HTTP_PROXY", "http://p:1"}}, "https", "api.test", 443, nullptr},
      {"HTTPS_PROXY for https", {{"HTTPS_PROXY", "http://s:2"}}, "https", "api.test", 443, "http://s:2"},
      {"ALL_PROXY as fallback", {{"ALL_PROXY", "socks5://a:3"}}, "https", "api.test", 443, "socks5://a:3"},
      {"lower case read when upper unset", {{"http_proxy", "http://l:4"}}, "http", "api.test", 80, "http://l:4"},
      {"upper case wins over lower",
       {{"HTTP_PROXY", "http://u:5"}, {"http_proxy", "http://l:4"}},
       "http",
       "api.test",
       80,
       "http://u:5"},
      {"an empty upper-case value hides the lower-case one",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://l:4"}},
       "http",
       "api.test",
       80,
       nullptr},
      {"REQUEST_METHOD disables proxies",
       {{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}},
       "http",
       "api.test",
       80,
       nullptr},
      {"NO_PROXY domain suffix",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}},
       "http",
       "api.example.com",
       80,
       nullptr},
      {"NO_PROXY is no substring match",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}},
       "http",
       "badexample.com",
       80,
       "http://p:1"},
      {"NO_PROXY leading dot",
       {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}},
       "http",
       "example.com",
       80,
       nullptr},
      {"NO_PROXY star", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "http", "anything", 80, nullptr},
      {"NO_PROXY CIDR",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8, 127.0.0.1"}},
       "http",
       "10.1.2.3",
       80,
       nullptr},
      {"NO_PROXY CIDR miss",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}},
       "http",
       "11.1.2.3",
       80,
       "http://p:1"},
      {"NO_PROXY IPv6", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "::1"}}, "http", "[::1]", 80, nullptr},
      {"NO_PROXY with port",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "api.test:8080"}},
       "http",
       "api.test",
       80,
       "http://p:1"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto proxy = select_proxy(c.scheme, c.host, c.port, environment(c.env));
    if (c.expected == nullptr) {
      EXPECT_FALSE(proxy.has_value()) << *proxy;
    } else {
      ASSERT_TRUE(proxy.has_value());
      EXPECT_EQ(*proxy, c.expected);
    }
  }
}

}  // namespace
}  // namespace lumivore::url

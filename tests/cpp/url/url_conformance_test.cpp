// The URL parser against the web-platform-tests data (urltestdata.json) and our own cases in the
// same format (url_extra_cases.json).
//
// We parse without a base URL, so an entry is used when its base is null, or when its input is an
// absolute URL whose parse cannot look at the base. By the URL Standard the base is consulted for
// an input with a scheme only in two places:
//   - a special scheme equal to the base's scheme, not followed by "//" ("http:foo" against an
//     http base is relative; "http://foo" is not);
//   - "file:" against a file base, unless two slashes (either kind) follow.
// Entries whose base itself does not parse are left out too: their expected failure belongs to
// the base. Nothing else is left out.
//
// Compared: href, protocol, username, password, host, hostname, port, pathname, search, hash, each
// through the URL class getters of the standard. Not compared: "origin" (we keep no origin) and
// "searchParams" (we have no URLSearchParams serialiser). Every success is parsed again from its
// href and must give the same href.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/url.h"
#include "url_test_data.h"

namespace lumivore::url {
namespace {

using testing::UrlCase;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The input as the parser sees it: trimmed, tabs and newlines removed.
std::string cleaned(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The scheme (lower case) and what follows its ":", or nothing for relative input.
std::optional<std::pair<std::string, std::string>> split_scheme(std::string_view text) {
  const std::string s = cleaned(text);
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  if (i == s.size() || s[i] != ':') return std::nullopt;
  return std::make_pair(lower(s.substr(0, i)), s.substr(i + 1));
}

bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// See the file comment.
bool base_is_irrelevant(const UrlCase& c) {
  if (!c.base) return true;
  const auto input = split_scheme(c.input);
  const auto base = split_scheme(*c.base);
  if (!input || !base) return false;
  const auto& [scheme, rest] = *input;
  if (scheme != base->first) return true;
  if (is_special(scheme)) return rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  if (scheme == "file") return rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
  return true;
}

struct Getters {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

// The URL class getters of the standard, from our components.
Getters getters(const Url& url) {
  Getters g;
  g.href = url.href();
  g.protocol = std::string(url.scheme()) + ":";
  g.username = url.username();
  g.password = url.password();
  g.hostname = url.host();
  g.port = url.port() ? std::to_string(*url.port()) : "";
  g.host = g.hostname + (url.port() ? ":" + g.port : "");
  g.pathname = url.path();
  g.search = url.query() && !url.query()->empty() ? "?" + std::string(*url.query()) : "";
  g.hash = url.fragment() && !url.fragment()->empty() ? "#" + std::string(*url.fragment()) : "";
  return g;
}

void check_case(const UrlCase& c) {
  SCOPED_TRACE("input: " + c.input + (c.base ? " (base " + *c.base + ")" : ""));
  const UrlParseResult result = parse_url(c.input);
  if (c.failure) {
    EXPECT_FALSE(result.ok()) << "parsed as " << (result.ok() ? result.value().href() : "");
    if (!result.ok() && c.error) {
      EXPECT_EQ(url_error_text(result.error()), *c.error);
    }
    return;
  }
  ASSERT_TRUE(result.ok()) << "failed: " << url_error_text(result.error());
  const Getters g = getters(result.value());
  EXPECT_EQ(g.href, c.href);
  EXPECT_EQ(g.protocol, c.protocol);
  EXPECT_EQ(g.username, c.username);
  EXPECT_EQ(g.password, c.password);
  EXPECT_EQ(g.host, c.host);
  EXPECT_EQ(g.hostname, c.hostname);
  EXPECT_EQ(g.port, c.port);
  EXPECT_EQ(g.pathname, c.pathname);
  EXPECT_EQ(g.search, c.search);
  EXPECT_EQ(g.hash, c.hash);

  const UrlParseResult again = parse_url(g.href);
  ASSERT_TRUE(again.ok()) << "href does not parse again: " << url_error_text(again.error());
  EXPECT_EQ(again.value().href(), g.href);
}

// Checks every usable case of `cases`; returns how many were checked.
int check_cases(const std::vector<UrlCase>& cases) {
  int checked = 0;
  for (const UrlCase& c : cases) {
    if (!base_is_irrelevant(c)) continue;
    if (c.base && !parse_url(*c.base).ok()) continue;
    ++checked;
    check_case(c);
  }
  return checked;
}

TEST(UrlConformance, WptUrlTestData) {
  const auto cases = testing::load_url_cases(testing::wpt_path("urltestdata.json"));
  const int checked = check_cases(cases);
  std::printf("urltestdata.json: %d of %zu entries checked without a base\n", checked, cases.size());
  // 555 entries have a null base; absolute inputs with a base add to them.
  EXPECT_GE(checked, 555);
}

TEST(UrlConformance, OwnCases) {
  const auto cases = testing::load_url_cases(testing::own_path("url_extra_cases.json"));
  EXPECT_EQ(check_cases(cases), static_cast<int>(cases.size()));
}

}  // namespace
}  // namespace lumivore::url

// The Url components, error descriptions, percent-decoding and form pairs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "url/form_urlencoded.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace lumivore::url {
namespace {

Url parsed(std::string_view text) {
  UrlParseResult result = parse_url(text);
  if (!result.ok()) ADD_FAILURE() << text << ": " << url_error_text(result.error());
  return std::move(result).value();
}

TEST(Url, ComponentsAreViewsOfTheHref) {
  const Url url = parsed("HTTP://User:Pw@Example.COM:8080/a/./b/../c?q=1#frag");
  EXPECT_EQ(url.href(), "http://User:Pw@example.com:8080/a/c?q=1#frag");
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_TRUE(url.is_special());
  EXPECT_EQ(url.username(), "User");
  EXPECT_EQ(url.password(), "Pw");
  EXPECT_TRUE(url.has_host());
  EXPECT_EQ(url.host(), "example.com");
  EXPECT_EQ(url.port(), 8080);
  EXPECT_EQ(url.path(), "/a/c");
  EXPECT_EQ(url.query(), "q=1");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_FALSE(url.has_opaque_path());
  const char* begin = url.href().data();
  const char* end = begin + url.href().size();
  for (std::string_view part :
       {url.scheme(), url.username(), url.password(), url.host(), url.path(), *url.query(), *url.fragment()}) {
    EXPECT_TRUE(part.data() >= begin && part.data() + part.size() <= end);
  }
}

TEST(Url, AbsentAndEmptyComponentsDiffer) {
  const Url bare = parsed("http://h/p");
  EXPECT_EQ(bare.query(), std::nullopt);
  EXPECT_EQ(bare.fragment(), std::nullopt);
  EXPECT_EQ(bare.port(), std::nullopt);
  EXPECT_EQ(bare.username(), "");
  EXPECT_EQ(bare.password(), "");

  const Url empty = parsed("http://h:80/p?#");
  EXPECT_EQ(empty.href(), "http://h/p?#");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");
  EXPECT_EQ(empty.port(), std::nullopt);  // the default port is dropped

  const Url only_user = parsed("sc://u@h");
  EXPECT_EQ(only_user.username(), "u");
  EXPECT_EQ(only_user.password(), "");
  EXPECT_EQ(only_user.path(), "");

  const Url only_password = parsed("sc://:p@h");
  EXPECT_EQ(only_password.href(), "sc://:p@h");
  EXPECT_EQ(only_password.username(), "");
  EXPECT_EQ(only_password.password(), "p");
}

TEST(Url, HostsAndPathsOfTheOtherShapes) {
  const Url file = parsed("file:///tmp/x");
  EXPECT_TRUE(file.has_host());
  EXPECT_EQ(file.host(), "");
  EXPECT_EQ(file.path(), "/tmp/x");

  const Url mail = parsed("mailto:someone@example.com?subject=hi");
  EXPECT_FALSE(mail.has_host());
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_EQ(mail.path(), "someone@example.com");
  EXPECT_EQ(mail.query(), "subject=hi");

  const Url dotted = parsed("web+demo:/.//not-a-host/");
  EXPECT_FALSE(dotted.has_host());
  EXPECT_EQ(dotted.path(), "//not-a-host/");  // the "/." is not part of the path

  EXPECT_EQ(parsed("https://example.com").path(), "/");
  EXPECT_EQ(parsed("http://[::1]:9/").host(), "[::1]");
}

TEST(Url, FragmentAndEncodedHashAreKeptAsSerialised) {
  const Url url = parsed("http://testserver/a%23rev/5?x=1#rev/5 6");
  EXPECT_EQ(url.path(), "/a%23rev/5");
  EXPECT_EQ(url.fragment(), "rev/5%206");
  // A query in the fragment is part of the fragment.
  EXPECT_EQ(parsed("http://h/p#a?x=1").query(), std::nullopt);
}

TEST(Url, InvalidUtf8CountsAsReplacementCharacters) {
  // 0xFF is never valid; 0xC3 lacks its continuation; ED A0 80 would be a surrogate: three
  // maximal invalid subparts.
  EXPECT_EQ(parsed("http://h/\xFF\xC3?\xED\xA0\x80").href(), "http://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

TEST(Url, HostileInputStaysLinear) {
  std::string deep = "http://h";
  for (int i = 0; i < 100000; ++i) deep += "/a";
  for (int i = 0; i < 100000; ++i) deep += "/..";
  EXPECT_EQ(parsed(deep).href(), "http://h/");

  const UrlParseResult huge_number = parse_url("http://0x" + std::string(5000, 'f') + "/");
  ASSERT_FALSE(huge_number.ok());
  EXPECT_EQ(huge_number.error(), UrlError::invalid_ipv4_address);
}

TEST(UrlError, EveryKindHasItsOwnDescription) {
  const std::vector<std::pair<UrlError, std::string_view>> texts = {
      {UrlError::relative_url_without_base, "relative URL without a base"},
      {UrlError::empty_host, "empty host"},
      {UrlError::invalid_port, "invalid port number"},
      {UrlError::invalid_ipv4_address, "invalid IPv4 address"},
      {UrlError::invalid_ipv6_address, "invalid IPv6 address"},
      {UrlError::invalid_domain_character, "invalid domain character"},
      {UrlError::invalid_international_domain, "invalid international domain name"},
      {UrlError::too_long, "URL too long"},
  };
  std::set<std::string_view> seen;
  for (const auto& [error, text] : texts) {
    EXPECT_EQ(url_error_text(error), text);
    seen.insert(url_error_text(error));
  }
  EXPECT_EQ(seen.size(), texts.size());
}

TEST(UrlParseResult, ReadingTheWrongSideIsAnInternalStop) {
  const UrlParseResult failure = parse_url("no scheme");
  EXPECT_THROW((void)failure.value(), InternalStop);
  const UrlParseResult success = parse_url("http://h/");
  EXPECT_THROW((void)success.error(), InternalStop);
}

TEST(PercentDecode, DecodesBytesAndKeepsMalformedEscapes) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"%41%62c", "Abc"}, {"%zz%4", "%zz%4"}, {"%%41", "%A"},
      {"100%", "100%"},   {"%2b+%2F", "++/"}, {"%FF%00", std::string_view("\xFF\0", 2)},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

TEST(FormUrlencoded, SplitsPairsLikeBrowsers) {
  using Pairs = std::vector<FormPair>;
  const std::vector<std::pair<std::string_view, Pairs>> cases = {
      {"a=1&a=2&b", {{"a", "1"}, {"a", "2"}, {"b", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"&&", {}},
      {"", {}},
      {"=x&y=", {{"", "x"}, {"y", ""}}},
      {"q=a+b%21", {{"q", "a b!"}}},
      {"%2B=+", {{"+", " "}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"n=%C3%A9", {{"n", "\xC3\xA9"}}},
      {"n=%FF&m=%E2%82", {{"n", "\xEF\xBF\xBD"}, {"m", "\xEF\xBF\xBD"}}},
      {"filter%5Bx%5D=1", {{"filter[x]", "1"}}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_form_urlencoded(input), expected) << input;
}

}  // namespace
}  // namespace lumivore::url

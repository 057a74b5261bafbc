/*
 * Checks Request::create: it parses the URL text as an absolute URL and records the method, body
 * and headers as given. It fails with the URL parser's error when the text is not absolute or not
 * well formed.
 */
#include "http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lumivore::http {
namespace {

// The URL text decides success; a failure carries the parser's own description.
TEST(Request, CreateParsesAnAbsoluteUrl) {
  struct Case {
    const char* text;
    const char* href_or_error;  // the href on success, the error text on failure
    bool ok;
  };
  // Successful rows show the normalised href: scheme and host lower-cased, surrounding whitespace
  // dropped, the default port 443 removed and dot segments resolved, so "/a/./b/../c" becomes
  // "/a/c".
  const Case cases[] = {
      {"HTTP://Example.COM/pets/1?limit=5#frag", "http://example.com/pets/1?limit=5#frag", true},
      {"  https://api.test:443/a/./b/../c\t ", "https://api.test/a/c", true},
      {"http://api.test/#", "http://api.test/#", true},
      {"/pets/1", "relative URL without a base", false},
      {"pets/1?x=1", "relative URL without a base", false},
      {"", "relative URL without a base", false},
      {"//api.test/pets", "relative URL without a base", false},
      {"http://", "empty host", false},
      {"http://user@/pets", "empty host", false},
      {"http://api.test:99999/", "invalid port number", false},
      {"http://api.test:8o/", "invalid port number", false},
      {"http://1.2.3.256/", "invalid IPv4 address", false},
      {"http://[::1/", "invalid IPv6 address", false},
      {"http://api test/", "invalid domain character", false},
  };
  for (const Case& c : cases) {
    RequestResult r = Request::create(Method::GET, c.text, std::nullopt, Headers());
    // ASSERT ends the test at the first mismatch, so value() or error() is never read from the
    // wrong side of the result.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.value().url.href(), c.href_or_error) << c.text;
    } else {
      EXPECT_EQ(url::url_error_text(r.error()), c.href_or_error) << c.text;
    }
  }
}

TEST(Request, KeepsFragmentAndEveryPart) {
  Headers headers;
  headers.insert("Content-Type", "application/json");
  RequestResult r =
      Request::create(Method::PATCH, "http://api.test/pets/1?q=a%20b#frag", std::string("{}"), std::move(headers));
  ASSERT_TRUE(r.ok());
  Request req = std::move(r).value();
  EXPECT_EQ(req.method, Method::PATCH);
  EXPECT_EQ(req.url.path(), "/pets/1");
  EXPECT_EQ(req.url.query(), "q=a%20b");
  EXPECT_EQ(req.url.fragment(), "frag");
  EXPECT_EQ(req.body, "{}");
  // Header lookup ignores case, so the name inserted as Content-Type is found under CONTENT-TYPE.
  EXPECT_EQ(req.headers.get("CONTENT-TYPE"), "application/json");
}

// Absent, empty and binary bodies stay apart and unchanged.
TEST(Request, BodyAbsentEmptyAndBinaryStayDistinct) {
  // The embedded NUL keeps the length at three bytes only if the body is held by length, not cut
  // at the first zero byte.
  const std::string binary("a\0\xFF", 3);
  const std::optional<std::string> bodies[] = {std::nullopt, std::string(), binary};
  for (const auto& body : bodies) {
    RequestResult r = Request::create(Method::POST, "http://api.test/", body, Headers());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().body, body);
  }
}

// Recording moves the parts on; the buffers handed in must be the ones that come out.
TEST(Request, CreateMovesBodyAndHeadersWithoutCopying) {
  // 4096 bytes is past any short-string buffer, so the data lives on the heap and keeps its
  // address across a move. A copy would show a different pointer.
  std::string body(4096, 'x');
  const char* body_data = body.data();
  Headers headers;
  headers.insert("X-Long", std::string(4096, 'v'));
  const char* value_data = headers.get("x-long")->data();

  RequestResult r = Request::create(Method::PUT, "http://api.test/", std::move(body), std::move(headers));
  ASSERT_TRUE(r.ok());
  const Request& req = r.value();
  EXPECT_EQ(req.body->data(), body_data);
  EXPECT_EQ(req.headers.get("X-LONG")->data(), value_data);
}

}  // namespace
}  // namespace lumivore::http

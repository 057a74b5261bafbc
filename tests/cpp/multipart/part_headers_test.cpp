/*
 * Tests how a multipart part's header list is read. The name and filename are taken from the first
 * Content-Disposition header, which is matched by name in any case. The first Content-Type header
 * is returned as text, with invalid UTF-8 replaced rather than rejected. The tests also cover
 * trim_quotes, which the parameter values above rely on. Each table row carries its input, so a
 * failing expectation reports which header text broke.
 */
#include "multipart/part_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumivore::multipart {
namespace {

// The value is split at every ";" before quotes are looked at, so `filename="a;b.txt"` leaves the
// piece `filename="a`, and trim_quotes turns it into "a".
TEST(ContentDisposition, NameAndFilename) {
  struct Case {
    std::string value;
    std::optional<std::string> name;
    std::optional<std::string> filename;
  };
  // Quotes are trimmed but escapes are not read: `name="a\"b"` keeps both the backslash and the
  // inner quote.
  const Case cases[] = {
      {"form-data; name=\"field\"", "field", std::nullopt},
      {"form-data; name=field; filename=\"a.txt\"", "field", "a.txt"},
      {"form-data", std::nullopt, std::nullopt},
      {"form-data; Name=\"x\"", std::nullopt, std::nullopt},      // parameter names are case-sensitive
      {"form-data; name=\"a\"; name=\"b\"", "b", std::nullopt},   // the later one wins
      {"form-data; name=\"f\"; filename=\"a;b.txt\"", "f", "a"},  // ";" splits before quotes count
      {"form-data;name=x;filename=", "x", ""},
      {"form-data; name=\"\"", "", std::nullopt},
      {"form-data; name=\"a\\\"b\"", "a\\\"b", std::nullopt},  // backslashes stay
      {"form-data; name =\"x\"", std::nullopt, std::nullopt},  // no white space around "="
      {"form-data; name=\" x \"", " x ", std::nullopt},
      {"anything; \t name=\"x\" \t ", "x", std::nullopt},               // the type is not checked
      {"form-data;\xE3\x80\x80name=\"x\"\xC2\xA0", "x", std::nullopt},  // Unicode white space trimmed
      {"form-data; name=\"caf\xC3\xA9\"", "caf\xC3\xA9", std::nullopt},
      {"form-data; xname=\"x\"; myfilename=\"y\"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<HeaderField> headers = {{"Content-Disposition", c.value}};
    auto result = parse_content_disposition(headers);
    // ASSERT stops this case before value() is read from an error result.
    ASSERT_TRUE(result.ok()) << c.value;
    const ContentDisposition& cd = result.value();
    EXPECT_EQ(cd.name, c.name) << c.value;
    EXPECT_EQ(cd.filename, c.filename) << c.value;
  }
}

// X-Other is skipped even though its value looks like a parameter list, and CONTENT-DISPOSITION
// beats the later lower-case header.
TEST(ContentDisposition, FirstHeaderOfAnyCaseAndErrors) {
  const std::vector<HeaderField> two = {{"X-Other", "name=\"no\""},
                                        {"CONTENT-DISPOSITION", "form-data; name=\"first\""},
                                        {"content-disposition", "form-data; name=\"second\""}};
  EXPECT_EQ(parse_content_disposition(two).value().name, "first");

  const std::vector<HeaderField> none = {{"Content-Type", "text/plain"}};
  EXPECT_EQ(parse_content_disposition(none).error(), MultipartError::missing_content_disposition);
  // An empty header list gives the same error as a list without the header.
  EXPECT_EQ(parse_content_disposition({}).error(), MultipartError::missing_content_disposition);

  // Only the first one counts, even when a later one would have been readable.
  const std::vector<HeaderField> bad = {{"Content-Disposition", "form-data; name=\"\xFF\""},
                                        {"Content-Disposition", "form-data; name=\"ok\""}};
  // The error from the first header is returned as is; the readable second header is never tried.
  EXPECT_EQ(parse_content_disposition(bad).error(), MultipartError::invalid_content_disposition);
  // A UTF-8-encoded surrogate code point counts as invalid text, like a stray byte.
  const std::vector<HeaderField> surrogate = {{"Content-Disposition", "form-data; name=\"\xED\xA0\x80\""}};
  EXPECT_EQ(parse_content_disposition(surrogate).error(), MultipartError::invalid_content_disposition);
}

// Unlike Content-Disposition, bad bytes here yield repaired text, not an error.
TEST(ContentType, FirstHeaderRepairedNotRejected) {
  const std::vector<HeaderField> headers = {{"content-type", "text/plain"}, {"Content-Type", "image/png"}};
  auto plain = find_content_type(headers);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->view(), "text/plain");
  EXPECT_FALSE(plain->repaired());

  const std::vector<HeaderField> upper = {{"CONTENT-TYPE", "a/b; x=\xFF\xC3"}};
  auto repaired = find_content_type(upper);
  ASSERT_TRUE(repaired);
  EXPECT_TRUE(repaired->repaired());
  // Both the lone \xFF and the truncated \xC3 sequence become one U+FFFD each, written as EF BF
  // BD.
  EXPECT_EQ(repaired->view(), "a/b; x=\xEF\xBF\xBD\xEF\xBF\xBD");

  // The repaired text survives copies of its holder.
  RepairedText copy = *repaired;
  // Dropping the original holder checks that the copy owns its repaired bytes rather than viewing
  // the original's buffer.
  repaired.reset();
  EXPECT_EQ(copy.view(), "a/b; x=\xEF\xBF\xBD\xEF\xBF\xBD");

  EXPECT_FALSE(find_content_type(std::vector<HeaderField>{{"Content-Disposition", "form-data"}}));
}

TEST(TrimQuotes, EveryQuoteAtEitherEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\"", "a"}, {"\"\"a\"\"", "a"}, {"\"a", "a"},   {"a\"", "a"},         {"a", "a"},
      {"", ""},       {"\"", ""},         {"\"\"\"", ""}, {"\"a\"b\"", "a\"b"}, {"\"a\\\"", "a\\"},
  };
  // Quotes are stripped one by one from each end until none is left, and inner quotes stay:
  // "\"a\"b\"" gives a"b. A backslash does not protect a quote, so "\"a\\\"" ends as a\.
  for (const auto& [text, want] : cases) EXPECT_EQ(trim_quotes(text), want) << text;
}

}  // namespace
}  // namespace lumivore::multipart

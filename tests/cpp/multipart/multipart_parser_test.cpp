/*
 * Drives MultipartParser over whole multipart bodies, pulling parts with next_part until it yields
 * MultipartEnd or a MultipartError. parse_all flattens that loop into the parts seen and the final
 * error, and the table in Bodies pins which error each malformed shape gets and which parts come
 * out before it. Other tests look at a part's fields and borrowed slices, the per-part header
 * limit, errors that repeat, find_boundary against a byte-by-byte scan, odd boundaries, and bodies
 * large enough that work repeated per part or per dash would be far too slow.
 */
#include "multipart/multipart_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>
#include "testing/hang_guard.h"

namespace lumivore::multipart {
namespace {

// The helpers and most cases build on this boundary, so the delimiter is "--XyZ123" and the close
// delimiter "--XyZ123--".
constexpr std::string_view kBoundary = "XyZ123";

// A well-formed part under kBoundary: delimiter line, Content-Disposition, blank line, content, CR LF.
std::string field(std::string_view name, std::string_view content) {
  // The trailing CR LF is the one the next delimiter claims, so the content comes back without it.
  return "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
         "\"\r\n\r\n" + std::string(content) + "\r\n";
}
// Carries no CR LF after it; cases append one where they need it.
std::string close_delimiter() { return "--" + std::string(kBoundary) + "--"; }

// A part as the tests compare it: name is nullopt when the part carried none, and body is a
// std::string built from the parser's slice.
struct Seen {
  std::optional<std::string> name;
  std::string body;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets gtest print expected and actual parts on a failed comparison, showing a missing name as
// (none).
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << (s.name ? "\"" + *s.name + "\"" : "(none)") << ", \"" << s.body << "\"}";
}

// Every part up to the end or the first error, and the error (nullopt at the end).
struct Outcome {
  std::vector<Seen> parts;
  std::optional<MultipartError> error;
};

// Loops until next_part returns something other than a Part; MultipartEnd leaves error empty, so
// no error means the body ended cleanly, while parts produced before an error are kept.
Outcome parse_all(std::string_view body, std::string_view boundary = kBoundary) {
  MultipartParser parser(body, boundary);
  Outcome out;
  for (;;) {
    NextPart next = parser.next_part();
    if (Part* part = std::get_if<Part>(&next)) {
      out.parts.push_back(
          {part->name ? std::optional<std::string>(*part->name) : std::nullopt, std::string(part->body)});
      continue;
    }
    if (const MultipartError* error = std::get_if<MultipartError>(&next)) out.error = *error;
    return out;
  }
}

TEST(MultipartParser, Bodies) {
  using E = MultipartError;
  // A complete Content-Disposition line naming the part "a", for cases that spell their delimiters
  // by hand.
  const std::string cd = "Content-Disposition: form-data; name=\"a\"\r\n";
  struct Case {
    const char* what;
    std::string body;
    std::vector<Seen> parts;
    std::optional<MultipartError> error;
  };
  // In "dash before the delimiter" the first dash of "---XyZ123--" is followed by "-XyZ123", not
  // the boundary, so the delimiter starts one byte later and the content keeps "v\r\n-", as no CR
  // LF sits right before it. In "a longer boundary is not ours", "--XyZ1234" starts with the
  // delimiter but the next byte "4" is neither padding nor CR LF, hence missing_crlf.
  const Case cases[] = {
      {"empty body", "", {}, std::nullopt},
      {"no delimiter at all", "just some text\r\n", {}, E::missing_boundary},
      {"two fields",
       field("a", "1") + field("b", "two\r\nlines") + close_delimiter(),
       {{"a", "1"}, {"b", "two\r\nlines"}},
       std::nullopt},
      {"preamble skipped", "preamble -- text\r\n" + field("a", "1") + close_delimiter(), {{"a", "1"}}, std::nullopt},
      {"preamble without line break", "xx" + field("a", "1") + close_delimiter(), {{"a", "1"}}, std::nullopt},
      {"only the close delimiter", close_delimiter(), {}, std::nullopt},
      {"close delimiter after a preamble", "hello\r\n" + close_delimiter() + "\r\n", {}, std::nullopt},
      {"epilogue never read",
       field("a", "1") + close_delimiter() + "\r\n--XyZ123\r\ngarbage",
       {{"a", "1"}},
       std::nullopt},
      {"close delimiter without CR LF before it",
       "--XyZ123\r\n" + cd + "\r\nvalue--XyZ123--",
       {{"a", "value"}},
       std::nullopt},
      {"transport padding",
       "--XyZ123  \t\r\n" + cd + "\r\nv\r\n--XyZ123 \r\n" + cd + "\r\nw\r\n--XyZ123--",
       {{"a", "v"}, {"a", "w"}},
       std::nullopt},
      {"bare LF after the delimiter", "--XyZ123\n" + cd + "\r\nv\r\n--XyZ123--", {}, E::missing_crlf},
      {"other byte before CR LF", "--XyZ123 x\r\n" + cd + "\r\nv\r\n--XyZ123--", {}, E::missing_crlf},
      {"a longer boundary is not ours", "--XyZ1234\r\n" + cd + "\r\nv\r\n--XyZ1234--", {}, E::missing_crlf},
      {"delimiter at the very end", "--XyZ123", {}, E::missing_crlf},
      {"delimiter and CR at the end", "--XyZ123\r", {}, E::missing_crlf},
      {"lone dash after the delimiter", "--XyZ123-", {}, E::missing_crlf},
      {"second part lacks its CR LF",
       field("a", "1") + "--XyZ123" + cd + "\r\nv\r\n" + close_delimiter(),
       {{"a", "1"}},
       E::missing_crlf},
      {"header names in any case",
       "--XyZ123\r\nCONTENT-TYPE: text/plain\r\ncontent-DISPOSITION: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ123--",
       {{"a", "v"}},
       std::nullopt},
      {"Name= is not a name",
       "--XyZ123\r\nContent-Disposition: form-data; Name=\"a\"\r\n\r\nv\r\n--XyZ123--",
       {{std::nullopt, "v"}},
       std::nullopt},
      {"content keeps everything without CR LF before the delimiter",
       "--XyZ123\r\n" + cd + "\r\nv\n--XyZ123\r\n" + cd + "\r\nw\r--XyZ123--",
       {{"a", "v\n"}, {"a", "w\r"}},
       std::nullopt},
      {"only one CR LF belongs to the delimiter",
       "--XyZ123\r\n" + cd + "\r\nv\r\n\r\n--XyZ123--",
       {{"a", "v\r\n"}},
       std::nullopt},
      {"empty content", "--XyZ123\r\n" + cd + "\r\n--XyZ123--", {{"a", ""}}, std::nullopt},
      {"empty content with CR LF", "--XyZ123\r\n" + cd + "\r\n\r\n--XyZ123--", {{"a", ""}}, std::nullopt},
      {"delimiter inside content mid-line ends it",
       "--XyZ123\r\n" + cd + "\r\nsee --XyZ123 here\r\n--XyZ123--",
       {{"a", "see "}},
       E::missing_crlf},
      {"delimiter inside content after padding",
       "--XyZ123\r\n" + cd + "\r\nsee --XyZ123 \r\nmore\r\n--XyZ123--",
       {{"a", "see "}},
       E::unterminated_headers},
      {"boundary prefixes inside content",
       "--XyZ123\r\n" + cd + "\r\n--XyZ12 -XyZ123 --xyz123 ---XyZ12\r\n--XyZ123--",
       {{"a", "--XyZ12 -XyZ123 --xyz123 ---XyZ12"}},
       std::nullopt},
      {"dash before the delimiter", "--XyZ123\r\n" + cd + "\r\nv\r\n---XyZ123--", {{"a", "v\r\n-"}}, std::nullopt},
      {"no blank line: the next part's blank line ends the headers",
       "--XyZ123\r\n" + cd + "v\r\n" + field("b", "1") + close_delimiter(),
       {},
       E::invalid_headers},
      {"no blank line anywhere", "--XyZ123\r\n" + cd + "--XyZ123--", {}, E::unterminated_headers},
      {"no header block", "--XyZ123\r\n", {}, E::unterminated_headers},
      {"part without headers", "--XyZ123\r\n\r\nv\r\n\r\n--XyZ123--", {}, E::missing_content_disposition},
      {"part without headers whose content looks like headers",
       "--XyZ123\r\n\r\n" + cd + "\r\nv\r\n--XyZ123--",
       {},
       E::missing_content_disposition},
      {"missing Content-Disposition after good parts",
       field("a", "1") + field("b", "2") + "--XyZ123\r\nContent-Type: text/plain\r\n\r\nv\r\n" + field("c", "3") +
           close_delimiter(),
       {{"a", "1"}, {"b", "2"}},
       E::missing_content_disposition},
      {"Content-Disposition not UTF-8",
       "--XyZ123\r\nContent-Disposition: form-data; name=\"\xC0\xAF\"\r\n\r\nv\r\n--XyZ123--",
       {},
       E::invalid_content_disposition},
      {"malformed header line", "--XyZ123\r\n" + cd + "Bad Header: x\r\n\r\nv\r\n--XyZ123--", {}, E::invalid_headers},
      {"missing close delimiter, content runs to the end",
       field("a", "1") + "--XyZ123\r\n" + cd + "\r\nlast",
       {{"a", "1"}},
       E::missing_boundary},
      {"missing close delimiter, body ends with a delimiter line",
       field("a", "1") + "--XyZ123\r\n",
       {{"a", "1"}},
       E::unterminated_headers},
      {"missing close delimiter, body ends with the delimiter",
       field("a", "1") + "--XyZ123",
       {{"a", "1"}},
       E::missing_crlf},
  };
  // Both the parts produced before stopping and the error are checked; in "delimiter inside
  // content after padding" no blank line follows "--XyZ123 \r\n", and the expected error is
  // unterminated_headers rather than invalid_headers even though "more" has no colon.
  for (const Case& c : cases) {
    const Outcome got = parse_all(c.body);
    EXPECT_EQ(got.parts, c.parts) << c.what;
    EXPECT_EQ(got.error, c.error) << c.what;
  }
}

// Headers come in any order and letter case; the first content holds CR LF and LF bytes of its
// own, and only the final CR LF before the delimiter is dropped from it.
TEST(MultipartParser, PartFields) {
  const std::string body =
      "--XyZ123\r\n"
      "Content-Disposition: form-data; name=\"upload\"; filename=\"a;b.png\"\r\n"
      "Content-Type: image/png\r\n"
      "X-Extra:  kept  \r\n"
      "\r\n"
      "\x89PNG\r\n\x1A\n\r\n"
      "--XyZ123\r\n"
      "content-type: text/plain; charset=\xFF\r\n"
      "content-disposition: form-data; name=plain\r\n"
      "\r\n"
      "x\r\n"
      "--XyZ123--";
  MultipartParser parser(body, kBoundary);

  NextPart first = parser.next_part();
  Part* part = std::get_if<Part>(&first);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->name, "upload");
  EXPECT_EQ(part->filename, "a");
  ASSERT_TRUE(part->content_type);
  EXPECT_EQ(part->content_type->view(), "image/png");
  EXPECT_EQ(part->body, "\x89PNG\r\n\x1A\n");
  ASSERT_EQ(part->headers.size(), 3u);
  EXPECT_EQ(part->headers[2].name, "X-Extra");
  EXPECT_EQ(part->headers[2].value, "kept");
  // Borrowed, not copied: the slices point into the body.
  EXPECT_GE(part->body.data(), body.data());
  EXPECT_LE(part->body.data() + part->body.size(), body.data() + body.size());
  EXPECT_GE(part->name->data(), body.data());
  EXPECT_FALSE(part->content_type->repaired());
  // After a part the position rests on the next delimiter; searching from 10 skips the one at 0
  // and finds the second.
  EXPECT_EQ(parser.position(), body.find("--XyZ123", 10));

  NextPart second = parser.next_part();
  part = std::get_if<Part>(&second);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->name, "plain");
  EXPECT_FALSE(part->filename);
  ASSERT_TRUE(part->content_type);
  EXPECT_EQ(part->content_type->view(), "text/plain; charset=\xEF\xBF\xBD");  // repaired, not an error
  EXPECT_EQ(part->body, "x");

  // The end repeats: another call after the close delimiter again yields MultipartEnd, and the
  // position stands at the body's end.
  EXPECT_TRUE(std::holds_alternative<MultipartEnd>(parser.next_part()));
  EXPECT_TRUE(std::holds_alternative<MultipartEnd>(parser.next_part()));
  EXPECT_EQ(parser.position(), body.size());
}

TEST(MultipartParser, HeaderCountLimit) {
  auto with_headers = [](int extra) {
    std::string body = "--XyZ123\r\nContent-Disposition: form-data; name=\"a\"\r\n";
    for (int i = 0; i < extra; ++i) body += "X-H" + std::to_string(i) + ": v\r\n";
    return body + "\r\nv\r\n--XyZ123--";
  };
  // Content-Disposition plus 31 extras makes 32 fields, the last being X-H30 at index 31.
  const std::string at_limit = with_headers(31);
  MultipartParser parser(at_limit, kBoundary);
  NextPart next = parser.next_part();
  ASSERT_TRUE(std::holds_alternative<Part>(next));
  EXPECT_EQ(std::get<Part>(next).headers.size(), kMaxPartHeaders);
  EXPECT_EQ(std::get<Part>(next).headers[31].name, "X-H30");
  EXPECT_EQ(std::get<Part>(next).body, "v");
  EXPECT_TRUE(std::holds_alternative<MultipartEnd>(parser.next_part()));

  // With 33 fields the part fails as invalid_headers rather than with a separate count error.
  EXPECT_EQ(parse_all(with_headers(32)).error, MultipartError::invalid_headers);
}

TEST(MultipartParser, ErrorsAreFinal) {
  // After an error the parser does not resume from wherever the error left its position, even though
  // a well-formed part follows.
  const std::string body = "--XyZ123\r\nContent-Type: a/b\r\n\r\nv\r\n" + field("b", "2") + close_delimiter();
  MultipartParser parser(body, kBoundary);
  // Every call repeats the first error, so the well-formed part "b" is never produced.
  for (int i = 0; i < 3; ++i) {
    NextPart next = parser.next_part();
    ASSERT_TRUE(std::holds_alternative<MultipartError>(next)) << i;
    EXPECT_EQ(std::get<MultipartError>(next), MultipartError::missing_content_disposition);
  }
}

TEST(MultipartParser, FindBoundary) {
  const std::string body = "ab--XyZ12--XyZ123\r\n--XyZ123";
  MultipartParser parser(body, kBoundary);
  // "--XyZ12" at 2 is followed by "-" instead of "3", so the first delimiter is at 9 and the
  // second at 19; the search includes its start, and any start past 19, even beyond the body's
  // end, finds nothing.
  EXPECT_EQ(parser.find_boundary(0), 9u);
  EXPECT_EQ(parser.find_boundary(9), 9u);
  EXPECT_EQ(parser.find_boundary(10), 19u);
  EXPECT_EQ(parser.find_boundary(20), std::nullopt);
  EXPECT_EQ(parser.find_boundary(body.size()), std::nullopt);
  EXPECT_EQ(parser.find_boundary(body.size() + 5), std::nullopt);
}

// The delimiter search, cross-checked against the plain scan it replaces: look for a "-", check that a
// second "-" and the boundary follow, otherwise go on from the byte after the first "-".
std::optional<std::size_t> scan_for_delimiter(std::string_view body, std::string_view boundary, std::size_t from) {
  for (std::size_t i = from; i < body.size(); ++i) {
    if (body[i] != '-') continue;
    // Checking i + 1 < size first keeps body[i + 1] in range, and then i + 2 is at most the size,
    // so substr gets a valid start.
    if (i + 1 < body.size() && body[i + 1] == '-' && body.substr(i + 2).starts_with(boundary)) return i;
  }
  return std::nullopt;
}

TEST(MultipartParser, FindBoundaryAgreesWithPlainScan) {
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator wrapping modulo 2^32, so every run sees the same
  // bodies; the top 8 bits give values 0 to 255.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  // Empty, all-dash and self-overlapping boundaries make partial matches overlap real ones.
  const std::string_view boundaries[] = {"", "-", "--", "a", "-a-", "a-a", "aa-aa", "-----a"};
  for (int round = 0; round < 4000; ++round) {
    const std::string_view boundary = boundaries[round % std::size(boundaries)];
    // Bodies of 0 to 39 bytes drawn from "-", "-", "a" and CR, so about half the bytes are dashes;
    // each of the 8 boundaries gets 500 rounds.
    std::string body(next() % 40, ' ');
    for (char& c : body) c = "--a\r"[next() % 4];
    MultipartParser parser(body, boundary);
    // from runs up to and including the body size, where both searches must give nullopt.
    for (std::size_t from = 0; from <= body.size(); ++from) {
      ASSERT_EQ(parser.find_boundary(from), scan_for_delimiter(body, boundary, from))
          << "body \"" << body << "\" boundary \"" << boundary << "\" from " << from;
    }
  }
}

TEST(MultipartParser, UnusualBoundaries) {
  // A ':' in the boundary makes a delimiter line read like a header: a part without a blank line then
  // takes the next part's headers, and the content is still where the blank line says.
  const std::string colon =
      "--a:b\r\nContent-Type: text/plain\r\n--a:b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nv\r\n--a:b--";
  const Outcome c = parse_all(colon, "a:b");
  EXPECT_EQ(c.parts, (std::vector<Seen>{{"x", "v"}}));
  EXPECT_EQ(c.error, std::nullopt);

  // An empty boundary makes "--" the delimiter; odd, but it parses without harm.
  const Outcome empty = parse_all("--\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n----", "");
  EXPECT_EQ(empty.parts, (std::vector<Seen>{{"a", "v"}}));

  // A boundary longer than the inline room.
  const std::string long_boundary(500, 'q');
  // The content line holds "--" and only 499 q's before its CR LF, so it is no delimiter and stays
  // in the content along with the CR LF before it.
  const std::string body = "--" + long_boundary + "\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--" +
                           long_boundary.substr(1) + "\r\n--" + long_boundary + "--";
  const Outcome long_result = parse_all(body, long_boundary);
  EXPECT_EQ(long_result.parts, (std::vector<Seen>{{"a", "v\r\n--" + long_boundary.substr(1)}}));
  EXPECT_EQ(long_result.error, std::nullopt);

  // Moving a parser keeps its delimiter, inline or not.
  MultipartParser moved_from(body, long_boundary);
  MultipartParser moved = std::move(moved_from);
  EXPECT_TRUE(std::holds_alternative<Part>(moved.next_part()));
  const std::string short_body = field("a", "1");
  MultipartParser short_from(short_body, kBoundary);
  MultipartParser short_moved = std::move(short_from);
  // Returning 0 shows the moved parser still matches "--XyZ123" at the body's start.
  EXPECT_EQ(short_moved.find_boundary(0), 0u);
}

// Hostile inputs: each would take far longer than the test's time budget if any step re-scanned the
// body per part or compared the boundary at every dash.
TEST(MultipartParser, HostileInputsStayLinear) {
  const lumivore::testing::HangGuard hang_guard;

  // 200,000 parts.
  std::string many;
  // Each field("f", "x") is 57 bytes, about 11.4 MB for all parts.
  for (int i = 0; i < 200'000; ++i) many += field("f", "x");
  many += close_delimiter();
  const Outcome parts = parse_all(many);
  EXPECT_EQ(parts.parts.size(), 200'000u);
  EXPECT_EQ(parts.error, std::nullopt);

  // 8 MB of boundary prefixes and dashes inside one part.
  const std::string head = "--XyZ123\r\nContent-Disposition: form-data; name=a\r\n\r\n";
  std::string prefixes = head;
  while (prefixes.size() < (8u << 20)) prefixes += "--XyZ12--XyZ1---";
  // The "\r\n" added next belongs to the delimiter, so the expected content is everything after
  // the header block.
  const std::size_t content_size = prefixes.size() - head.size();
  prefixes += "\r\n--XyZ123--";
  const Outcome prefixed = parse_all(prefixes);
  ASSERT_EQ(prefixed.parts.size(), 1u);
  EXPECT_EQ(prefixed.parts[0].body.size(), content_size);

  // A 100,000-byte boundary of dashes over runs of dashes one short of a delimiter: comparing at every
  // dash would cost about 10^11 byte comparisons.
  const std::string dashes(100'000, '-');
  std::string runs;
  // The delimiter would be 100,002 dashes, but each run has 100,001 and then "x", so no run holds
  // it and the body, about 1 MB, ends with missing_boundary.
  for (int i = 0; i < 10; ++i) runs += std::string(100'001, '-') + "x";
  EXPECT_EQ(parse_all(runs, dashes).error, MultipartError::missing_boundary);

  // Missing close delimiter after many parts, and one part without a blank line in 8 MB.
  std::string open_end =
      many.substr(0, many.size() - close_delimiter().size()) + "--XyZ123\r\n" + std::string(8u << 20, 'h');
  const Outcome open = parse_all(open_end);
  EXPECT_EQ(open.parts.size(), 200'000u);
  EXPECT_EQ(open.error, MultipartError::unterminated_headers);

  // 33 headers in every one of many parts stops at the first.
  std::string crowded;
  for (int p = 0; p < 1000; ++p) {
    crowded += "--XyZ123\r\nContent-Disposition: form-data; name=a\r\n";
    // With Content-Disposition these 32 lines make 33 fields, one over the limit shown in
    // HeaderCountLimit; there is no close delimiter, since the first part already fails.
    for (int i = 0; i < 32; ++i) crowded += "X: v\r\n";
    crowded += "\r\nv\r\n";
  }
  EXPECT_EQ(parse_all(crowded).error, MultipartError::invalid_headers);
}

}  // namespace
}  // namespace lumivore::multipart

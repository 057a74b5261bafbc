// The pull reader: event sequences, refusals, attribute lists, the depth cap and linear cost.
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivore::xml {
namespace {

// Events as short texts: S:name[attrs] start, E:name end, X:name[attrs] empty, T:text, R:ref,
// C:cdata, M:comment, D:decl, P:target[content], Y:doctype, $ end. A refusal ends the list
// with "!" and the error text.
std::vector<std::string> events_of(std::string_view input, XmlReaderOptions options = {}) {
  std::vector<std::string> out;
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string at -O3.
  auto add = [&](std::string_view prefix, std::string_view a, std::string_view bracketed = {}, bool brackets = false) {
    std::string s(prefix);
    s.append(a);
    if (brackets) s.append("[").append(bracketed).append("]");
    out.push_back(std::move(s));
  };
  XmlReader reader(input, options);
  XmlEvent e;
  for (int guard = 0; guard < 10000; ++guard) {
    if (!reader.next(e)) {
      add("!", xml_error_text(reader.error().kind));
      return out;
    }
    switch (e.kind) {
      case XmlEventKind::start_tag:
        add("S:", e.name, e.content, true);
        break;
      case XmlEventKind::end_tag:
        add("E:", e.name);
        break;
      case XmlEventKind::empty_element:
        add("X:", e.name, e.content, true);
        break;
      case XmlEventKind::text:
        add("T:", e.content);
        break;
      case XmlEventKind::reference:
        add("R:", e.name);
        break;
      case XmlEventKind::cdata:
        add("C:", e.content);
        break;
      case XmlEventKind::comment:
        add("M:", e.content);
        break;
      case XmlEventKind::declaration:
        add("D:", e.content);
        break;
      case XmlEventKind::processing_instruction:
        add("P:", e.name, e.content, true);
        break;
      case XmlEventKind::doctype:
        add("Y:", e.content);
        break;
      case XmlEventKind::end_of_input:
        add("$", "");
        return out;
    }
  }
  out.push_back("runaway");
  return out;
}

using Events = std::vector<std::string>;

struct EventCase {
  const char* input;
  Events events;
};

TEST(XmlReader, EventSequences) {
  const EventCase cases[] = {
      {"", {"$"}},
      {"<a/>", {"X:a[]", "$"}},
      {"<a></a>", {"S:a[]", "E:a", "$"}},
      {"<a x=\"1\" y='2'/>", {"X:a[ x=\"1\" y='2']", "$"}},
      {"<a x=\"1>2\">t</a>", {"S:a[ x=\"1>2\"]", "T:t", "E:a", "$"}},
      {"<a>  x  </a>", {"S:a[]", "T:  x  ", "E:a", "$"}},  // no trimming
      {"<a>Tom &amp; Jerry</a>", {"S:a[]", "T:Tom ", "R:amp", "T: Jerry", "E:a", "$"}},
      {"<a>&#38;&#x26;&lt;</a>", {"S:a[]", "R:#38", "R:#x26", "R:lt", "E:a", "$"}},
      {"<a><![CDATA[<b>&amp;]]></a>", {"S:a[]", "C:<b>&amp;", "E:a", "$"}},
      {"<a><!-- c > d --></a>", {"S:a[]", "M: c > d ", "E:a", "$"}},
      {"<?xml version=\"1.0\"?><a/>", {"D: version=\"1.0\"", "X:a[]", "$"}},
      {"<?xml-stylesheet href=\"s\"?><a/>", {"P:xml-stylesheet[ href=\"s\"]", "X:a[]", "$"}},
      {"<!DOCTYPE a [<!ENTITY e \"x>y\"><!-- ] > --><?p ]>?>]><a/>",
       {"Y: a [<!ENTITY e \"x>y\"><!-- ] > --><?p ]>?>]", "X:a[]", "$"}},
      {"<!doctype a><a/>", {"Y: a", "X:a[]", "$"}},
      {"<ns:a xmlns:ns=\"u\"><ns:b/></ns:a >", {"S:ns:a[ xmlns:ns=\"u\"]", "X:ns:b[]", "E:ns:a", "$"}},
      {"<a>x</a>tail<b>", {"S:a[]", "T:x", "E:a", "T:tail", "S:b[]", "$"}},  // after the element: the caller's concern
      {"<a>1 > 0</a>", {"S:a[]", "T:1 > 0", "E:a", "$"}},
  };
  for (const EventCase& c : cases) {
    EXPECT_EQ(events_of(c.input), c.events) << c.input;
  }
}

struct RefusalCase {
  const char* input;
  XmlErrorKind kind;
};

TEST(XmlReader, Refusals) {
  const RefusalCase cases[] = {
      {"<a></b>", XmlErrorKind::mismatched_end_tag},
      {"<a><b></a></b>", XmlErrorKind::mismatched_end_tag},
      {"</a>", XmlErrorKind::end_tag_without_start},
      {"<a", XmlErrorKind::unexpected_end},
      {"<", XmlErrorKind::unexpected_end},
      {"<a x=\"1>", XmlErrorKind::unexpected_end},
      {"<a></a", XmlErrorKind::unexpected_end},
      {"<!-- x", XmlErrorKind::unexpected_end},
      {"<!-", XmlErrorKind::unexpected_end},
      {"<a><![CDATA[x]]</a>", XmlErrorKind::unexpected_end},
      {"<?xml version='1.0'", XmlErrorKind::unexpected_end},
      {"<!DOCTYPE a [ <!ENTITY e 'x'> ", XmlErrorKind::unexpected_end},
      {"<a>&amp</a>", XmlErrorKind::malformed_reference},
      {"<a>& b;</a>", XmlErrorKind::malformed_reference},
      {"<a>&;</a>", XmlErrorKind::malformed_reference},
      {"<a>x &amp", XmlErrorKind::unexpected_end},
      {"<!ELEMENT a ANY>", XmlErrorKind::unknown_markup},
      {"< a/>", XmlErrorKind::invalid_name},
      {"<1a/>", XmlErrorKind::invalid_name},
      {"<a>1 < 2</a>", XmlErrorKind::invalid_name},
      {"<a\"b\"/>", XmlErrorKind::malformed_tag},
      {"<a></a x>", XmlErrorKind::malformed_tag},
      {"<a></>", XmlErrorKind::invalid_name},
  };
  for (const RefusalCase& c : cases) {
    XmlReader reader(c.input);
    XmlEvent e;
    bool refused = false;
    for (int i = 0; i < 20 && !refused; ++i) {
      if (!reader.next(e)) {
        refused = true;
      } else if (e.kind == XmlEventKind::end_of_input) {
        break;
      }
    }
    ASSERT_TRUE(refused) << c.input;
    EXPECT_EQ(reader.error().kind, c.kind) << c.input << ": " << xml_error_text(reader.error().kind);
    // Sticky: the next call refuses again with the same error.
    EXPECT_FALSE(reader.next(e));
  }
}

TEST(XmlReader, EndOfInputWithOpenElements) {
  XmlReader reader("<a><b>");
  XmlEvent e;
  while (reader.next(e) && e.kind != XmlEventKind::end_of_input) {}
  EXPECT_EQ(e.kind, XmlEventKind::end_of_input);
  EXPECT_EQ(reader.depth(), 2u);
  ASSERT_TRUE(reader.next(e));
  EXPECT_EQ(e.kind, XmlEventKind::end_of_input);
}

TEST(XmlReader, Attributes) {
  struct Case {
    const char* raw;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool malformed;
  };
  const Case cases[] = {
      {"", {}, false},
      {" a=\"1\" b='x \"y\"'", {{"a", "1"}, {"b", "x \"y\""}}, false},
      {"\n a = \"1\"\tp:k=\"&amp;\"", {{"a", "1"}, {"p:k", "&amp;"}}, false},  // raw: references stay
      {" a=\"1\" a=\"2\"", {{"a", "1"}, {"a", "2"}}, false},                   // repeats delivered
      {" a=\"1\" b=2 c=\"3\"", {{"a", "1"}}, true},                            // unquoted value
      {" a=\"1\" b c=\"3\"", {{"a", "1"}}, true},                              // name without value
      {" a=\"1", {}, true},                                                    // unterminated
      {" =\"1\"", {}, true},
  };
  for (const Case& c : cases) {
    XmlAttributes attributes(c.raw);
    XmlAttribute a;
    std::vector<std::pair<std::string, std::string>> got;
    while (attributes.next(a)) got.emplace_back(a.name, a.value);
    EXPECT_EQ(got, c.pairs) << c.raw;
    EXPECT_EQ(attributes.malformed(), c.malformed) << c.raw;
  }
}

std::string nested(std::size_t depth, bool empty_innermost) {
  std::string s;
  for (std::size_t i = 0; i + (empty_innermost ? 1 : 0) < depth; ++i) s += "<a>";
  if (empty_innermost) s += "<a/>";
  for (std::size_t i = 0; i + (empty_innermost ? 1 : 0) < depth; ++i) s += "</a>";
  return s;
}

TEST(XmlReader, DepthCap) {
  EXPECT_EQ(events_of(nested(kMaxXmlDepth, false)).back(), "$");
  EXPECT_EQ(events_of(nested(kMaxXmlDepth, true)).size(), 2 * kMaxXmlDepth);  // all tags and "$"
  EXPECT_EQ(events_of(nested(kMaxXmlDepth + 1, false)).back(), "!elements nested too deeply");
  EXPECT_EQ(events_of(nested(kMaxXmlDepth + 1, true)).back(), "!elements nested too deeply");
  EXPECT_EQ(events_of("<a><b/></a>", {.max_depth = 1}).back(), "!elements nested too deeply");
}

// Inputs that a careless scan would read in quadratic time: a text cut into many pieces by
// references, a long run of "<" searches. Each must take one pass (these run in milliseconds).
TEST(XmlReader, LinearOnManyPieces) {
  std::string refs = "<a>";
  for (int i = 0; i < 200000; ++i) refs += "x&amp;";
  refs += "</a>";
  XmlReader reader(refs);
  XmlEvent e;
  std::size_t count = 0;
  while (reader.next(e) && e.kind != XmlEventKind::end_of_input) ++count;
  EXPECT_EQ(e.kind, XmlEventKind::end_of_input);
  EXPECT_EQ(count, 400002u);

  std::string comments(300000, '-');
  comments = "<!--" + comments;  // no terminator: refused after one scan
  XmlReader unterminated(comments);
  EXPECT_FALSE(unterminated.next(e));
  EXPECT_EQ(unterminated.error().kind, XmlErrorKind::unexpected_end);
}

}  // namespace
}  // namespace lumivore::xml

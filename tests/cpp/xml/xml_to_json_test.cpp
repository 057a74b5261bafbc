// XML bodies as JSON: the shapes that hints give, conversion without hints, failures, and hostile
// input.
#include "xml/xml_to_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_type_set.h"
#include "core/json_writer.h"

namespace lumivore::xml {
namespace {

constexpr std::uint8_t kNull = JsonTypeSet::kNull, kBoolean = JsonTypeSet::kBoolean, kInteger = JsonTypeSet::kInteger,
                       kNumber = JsonTypeSet::kNumber, kString = JsonTypeSet::kString, kArray = JsonTypeSet::kArray,
                       kObject = JsonTypeSet::kObject;

// The compact JSON of the conversion, or "fail:" and the failure kind.
std::string convert(const XmlHints& hints, std::string_view body) {
  XmlConversion r = xml_to_json(hints, body);
  if (r.ok()) return write_json(r.value());
  switch (r.error().kind) {
    case XmlFailureKind::refused:
      return "fail:refused:" + std::string(xml_error_text(*r.error().reader_error));
    case XmlFailureKind::invalid_utf8:
      return "fail:utf8";
    case XmlFailureKind::bad_reference:
      return "fail:reference";
    case XmlFailureKind::unterminated:
      return "fail:unterminated";
  }
  return "fail:?";
}

XmlHints hints_of(std::initializer_list<std::pair<const std::string, XmlHint>> entries) {
  return XmlHints(XmlHints::Map(entries));
}

// {"type": "object", "properties": {"id": {"type": "integer", "xml": {"attribute": true}},
//  "tags": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string", "xml": {"name": "tag"}}}}}
XmlHints pet_hints() {
  return hints_of({
      {"", {.types = kObject}},
      {"id", {.attribute = true, .types = kInteger}},
      {"tags", {.wrapped = true, .types = kArray}},
      {"tags/[]", {.name = "tag", .types = kString}},
  });
}

struct Case {
  const char* xml;
  const char* json;
};

void expect_all(const XmlHints& hints, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(convert(hints, c.xml), c.json) << c.xml;
}

TEST(XmlToJson, PetWithHints) {
  expect_all(pet_hints(),
             {
                 {"<Pet id=\"7\"><tags><tag>a</tag><tag>b</tag></tags></Pet>", R"({"id":7,"tags":["a","b"]})"},
                 {"<Pet><tags/></Pet>", R"({"tags":[]})"},
                 {"<Pet><tags></tags></Pet>", R"({"tags":[]})"},
                 {"<Pet id=\"x\"/>", R"({"id":"x"})"},
                 {"<Pet/>", "{}"},  // the empty value of an object place
                 // Children of a wrapped element are items whatever their names; its attributes and text go.
                 {"<Pet><tags n=\"2\">t<x>1</x><y>2</y></tags></Pet>", R"({"tags":["1","2"]})"},
                 {"<Pet><tags>\n  <tag> a </tag>\n  <tag/>\n</tags></Pet>", R"({"tags":[" a ",""]})"},
                 {"<p:Pet xmlns:p=\"urn:pets\" p:id=\"007\"><p:tags><p:tag>x</p:tag></p:tags></p:Pet>",
                  R"({"id":7,"p":"urn:pets","tags":["x"]})"},
             });
}

TEST(XmlToJson, WithoutHints) {
  expect_all({},
             {
                 {"<r><a>1</a><a>2</a><b>true</b><c>1.50</c><d> 5</d></r>", R"({"a":[1,2],"b":true,"c":1.5,"d":" 5"})"},
                 {"<r><a>x<b/>y</a></r>", R"({"a":{"#text":"xy","b":null}})"},
                 {"<r xmlns:p=\"urn:x\" p:k=\"v\"/>", R"({"k":"v","p":"urn:x"})"},
                 {"<r xmlns=\"urn:d\"/>", R"({"xmlns":"urn:d"})"},
                 {"<r>Tom &amp; Jerry</r>", R"("Tom & Jerry")"},
                 {"<r>&#x3C;&#60;&lt;&gt;&amp;&apos;&quot;</r>", R"("<<<>&'\"")"},
                 {"<r><![CDATA[ <x> ]]></r>", R"(" <x> ")"},
                 {"<r>a<!-- c -->b<?p?>c</r>", R"("abc")"},
                 {"<r>\n  <a>1</a>\n</r>", R"({"a":1})"},
                 {"<r>  </r>", "null"},
                 {"<r></r>", "null"},
                 {"<r/>", "null"},
                 {"<r a=\"1\" a=\"2\"/>", R"({"a":2})"},       // the later attribute
                 {"<r a=\"x\"><a>y</a></r>", R"({"a":"y"})"},  // a child replaces an attribute
                 {"<r a=\"1\">text</r>", R"({"#text":"text","a":1})"},
                 {"<r><a><b>1</b></a><a><b>2</b></a></r>", R"({"a":[{"b":1},{"b":2}]})"},
                 {"<r><a>1</a><b/><a>2</a><a>3</a></r>", R"({"a":[1,2,3],"b":null})"},
                 {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE r>\n<r>1</r>\n<!-- after -->", "1"},
                 {"<r>1</r><s>garbage", "1"},  // nothing after the document element is read
                 {"", "null"},
                 {"<?xml version=\"1.0\"?>", "null"},
                 {"  \n ", "null"},
             });
}

TEST(XmlToJson, Failures) {
  expect_all({}, {
                     {"<r>", "fail:unterminated"},
                     {"<r><a>1</a>", "fail:unterminated"},
                     {"<r></s>", "fail:refused:end tag does not match start tag"},
                     {"<r>&nbsp;</r>", "fail:reference"},
                     {"<r>&#xD800;</r>", "fail:reference"},
                     {"<r>&#X41;</r>", "fail:reference"},
                     // Attribute values are held to the same rule as text.
                     {"<r a=\"AT&T\"/>", "fail:reference"},
                     {"<r><c a=\"&nbsp;\"/></r>", "fail:reference"},
                     {"<r a=\"&#xD800;\">x</r>", "fail:reference"},
                     {"<r>\xFF</r>", "fail:utf8"},
                     {"<r><![CDATA[\xC0\x80]]></r>", "fail:utf8"},
                     {"<r><\xFF/></r>", "fail:utf8"},
                     {"<r a=\"\xFF\"/>", "fail:utf8"},
                     {"<r \xFF=\"1\"/>", "fail:utf8"},
                     {"<r>a <b</r>", "fail:refused:malformed tag"},
                     {"<r><!-- open", "fail:refused:unexpected end of input"},
                 });
  // Not read, so never judged: a bad reference or bad bytes after the document element.
  EXPECT_EQ(convert({}, "<r/>&bogus;\xFF"), "null");
}

TEST(XmlToJson, TypedPlaces) {
  XmlHints hints = hints_of({
      {"", {.types = kObject}},
      {"both", {.types = kArray | kString}},
      {"only", {.types = kArray}},
      {"n", {.types = kNumber}},
      {"i", {.types = kInteger | kNull}},
      {"s", {.types = kString}},
      {"o", {.types = kObject}},
      {"flag", {.attribute = true, .types = kBoolean}},
      {"plain", {.types = kInteger}},  // not an attribute hint: the attribute "plain" reads untyped
  });
  expect_all(hints, {
                        {"<r><both>v</both></r>", R"({"both":"v"})"},
                        {"<r><only>v</only></r>", R"({"only":["v"]})"},
                        {"<r><only>v</only><only>w</only></r>", R"({"only":["v","w"]})"},
                        {"<r><n>NaN</n><n>1e3</n></r>", R"({"n":["NaN",1000.0]})"},
                        {"<r><i>null</i><s>007</s><s/><o/></r>", R"({"i":null,"o":{},"s":["007",""]})"},
                        {"<r flag=\"1\" plain=\"007\"/>", R"({"flag":true,"plain":7})"},
                        {"<r flag=\"yes\" plain=\"x\"/>", R"({"flag":"yes","plain":"x"})"},
                        {"<r><i> 42</i></r>", R"({"i":" 42"})"},
                    });
}

// Unwrapped arrays: each element is one item, read by the items' hints.
TEST(XmlToJson, UnwrappedArrays) {
  XmlHints hints = hints_of({
      {"", {.types = kObject}},
      {"ids", {.types = kArray}},
      {"ids/[]", {.types = kString}},
      {"nums", {.types = kArray}},
      {"nums/[]", {.types = kInteger}},
      {"pets", {.types = kArray}},
      {"pets/[]", {.types = kObject}},
      {"pets/[]/name", {.types = kString}},
      {"pets/[]/age", {.attribute = true, .types = kInteger}},
  });
  expect_all(hints, {
                        {"<r><ids>007</ids><ids>8</ids></r>", R"({"ids":["007","8"]})"},
                        {"<r><nums>1</nums><nums>2</nums></r>", R"({"nums":[1,2]})"},
                        {"<r><nums>1</nums></r>", R"({"nums":[1]})"},
                        {"<r><pets age=\"3\"><name>123</name></pets></r>", R"({"pets":[{"age":3,"name":"123"}]})"},
                        {"<r><ids/></r>", R"({"ids":[""]})"},  // one empty item
                    });
}

// An "xml" "name" renames a property's element or attribute: the XML name finds the property,
// and the member is keyed by the property's name.
TEST(XmlToJson, RenamedPlaces) {
  XmlHints hints = hints_of({
      {"", {.types = kObject}},
      {"category", {.name = "Category", .types = kObject}},
      {"category/id", {.types = kString}},
      {"code", {.name = "Code", .attribute = true, .types = kString}},
      {"animals", {.types = kArray}},
      {"animals/[]", {.name = "animal", .types = kInteger}},
      {"photos", {.name = "photoList", .wrapped = true, .types = kArray}},
      {"photos/[]", {.name = "photo", .types = kString}},
  });
  expect_all(hints,
             {
                 {"<Pet Code=\"007\"><Category><id>5</id></Category></Pet>", R"({"category":{"id":"5"},"code":"007"})"},
                 {"<Pet><animal>1</animal><animal>2</animal></Pet>", R"({"animals":[1,2]})"},
                 {"<Pet><photoList><photo>1</photo></photoList></Pet>", R"({"photos":["1"]})"},
                 // The property's own name still finds it (lenient), keyed the same.
                 {"<Pet><category><id>5</id></category></Pet>", R"({"category":{"id":"5"}})"},
             });
}

// Faults the straightforward reading of the rules would have; each case here once came out wrong.
TEST(XmlToJson, FormerFaults) {
  XmlHints wrapped = hints_of({{"list", {.wrapped = true}}});
  expect_all(wrapped, {
                          // <x/> and <x></x> are one document: a wrapped element is an array either way.
                          {"<r><list n=\"1\"/></r>", R"({"list":[]})"},
                          {"<r><list n=\"1\"></list></r>", R"({"list":[]})"},
                      });
  expect_all({}, {
                     // White space beside a reference is text, not formatting.
                     {"<r>&lt; &gt;</r>", R"("< >")"},
                     {"<r>a &amp; <b/></r>", R"({"#text":"a & ","b":null})"},
                     {"<r>&#32;</r>", R"(" ")"},
                     // Attribute values mean what they say.
                     {"<r a=\"1 &amp; 2\" q=\"&quot;x&quot;\"/>", R"({"a":"1 & 2","q":"\"x\""})"},
                     {"<r><![CDATA[]]></r>", "null"},  // an empty CDATA section is no text
                 });
}

TEST(XmlToJson, HostileInput) {
  // Entity definitions are never honoured: the "billion laughs" document fails at its first
  // reference instead of expanding.
  const char* laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<lolz>&lol3;</lolz>";
  EXPECT_EQ(convert({}, laughs), "fail:reference");
  // An external entity is never fetched either.
  EXPECT_EQ(convert({}, "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"), "fail:reference");

  // Nesting: up to the cap converts (without native recursion), one more is refused.
  std::string deep;
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) deep += "<a>";
  std::string closing;
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) closing += "</a>";
  XmlConversion ok = xml_to_json({}, deep + "1" + closing);
  ASSERT_TRUE(ok.ok());
  const JsonValue* v = &ok.value();
  std::size_t levels = 0;
  while (v->is_object()) {
    v = v->find("a");
    ++levels;
  }
  EXPECT_EQ(levels, kMaxXmlDepth - 1);
  EXPECT_EQ(convert({}, deep + "<a>1</a>" + closing), "fail:refused:elements nested too deeply");

  // Long names at every level: hint paths of the whole chain would be quadratic in the input
  // (about 1 GB here); places beyond the longest hint path build none.
  std::string name(2000, 'n');
  std::string long_deep;
  for (std::size_t i = 0; i + 1 < kMaxXmlDepth; ++i) long_deep += "<" + name + ">";
  long_deep += "<" + name + " a=\"1\"/>";
  for (std::size_t i = 0; i + 1 < kMaxXmlDepth; ++i) long_deep += "</" + name + ">";
  EXPECT_TRUE(xml_to_json(pet_hints(), long_deep).ok());

  // Many repeats of one name and many distinct names stay linear (index past a few members).
  std::string wide = "<r>";
  for (int i = 0; i < 50000; ++i) wide += "<a>1</a><k" + std::to_string(i) + "/>";
  wide += "</r>";
  XmlConversion w = xml_to_json({}, wide);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value().size(), 50001u);
  EXPECT_EQ(w.value().find("a")->size(), 50000u);
}

TEST(XmlToJson, EntryPointsForOneElement) {
  XmlHints hints = hints_of({{"", {.types = kObject}}, {"x", {.types = kString}}});
  XmlReader reader("<doc><x>5</x></doc>");
  XmlEvent start;
  ASSERT_TRUE(reader.next(start));
  XmlConversion r = element_to_json(reader, start, "", hints);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(write_json(r.value()), R"({"x":"5"})");

  XmlReader single("<x a=\"1\"/>");
  XmlEvent empty;
  ASSERT_TRUE(single.next(empty));
  XmlConversion e = empty_element_to_json(empty, "x", hints);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(write_json(e.value()), R"({"a":1})");
}

}  // namespace
}  // namespace lumivore::xml

// Operation entries of the HTML report with their responses and examples: states, figures, the
// detail with and without traffic.
#include "reports/html/html_operation_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/html_viewer_slots.h"
#include "testing/json_literal.h"
#include "openapi/load/document_loader.h"
#include "reports/html/html_responses.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using kwtally::EvaluationOutcome;
using lumivore::testing::json;

// Shared by every test: GET on the two-parameter path has two path parameters with schemas, a
// query parameter named "q<" with an empty schema and three responses including default; DELETE
// there is deprecated; /empty has an operation with nothing in it; /bare has one header parameter
// with an empty schema; /pets takes a JSON body whose component schema holds two examples, one
// nested under "address".
constexpr const char* kDocument = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/users/{id}/items/{itemId}": {
    "get": {"parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "string", "minLength": 2, "maxLength": 5}},
        {"name": "itemId", "in": "path", "required": true, "schema": {"type": "integer", "example": 3}},
        {"name": "q<", "in": "query", "schema": {}}],
      "responses": {"200": {"description": "OK <list>"}, "404": {"description": "missing"},
                    "default": {"description": "error"}}},
    "delete": {"deprecated": true, "responses": {"2XX": {"description": "gone"}}}},
  "/empty": {"put": {}},
  "/bare": {"patch": {"parameters": [{"name": "h", "in": "header", "schema": {}}]}},
  "/pets": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
                     "responses": {"201": {"description": "made"}}}}},
  "components": {"schemas": {"Pet": {"type": "object", "properties": {
      "name": {"type": "string", "example": "Rex"},
      "address": {"type": "object", "properties": {"city": {"type": "string", "example": "Oslo"}}}}}}}})";

// html has the viewers already put in place, entry is the summary the renderer returns, numbers is
// the page counter state after rendering.
struct Rendered {
  std::string html;
  OperationEntry entry;
  HtmlPageNumbers numbers;
};

// The entry of (path, method) in kDocument after `change` set its counters.
Rendered render(std::string_view path, Method method, const std::function<void(Operation&)>& change = {},
                HtmlPageNumbers numbers = {}) {
  // The document is loaded afresh on every call, so counters set by one test's change never reach
  // the next render.
  ApiSpec spec = load_api_document(json(kDocument), std::nullopt, std::nullopt);
  PathItem* item = spec.find_item(path);
  EXPECT_NE(item, nullptr) << path;
  // The path and method must be declared in kDocument; the operation pointer is used without a
  // check.
  Operation& operation = *item->get(method);
  if (change) change(operation);
  Rendered r;
  std::string html;
  // numbers is passed on to the renderer, which numbers the entry and its viewers from it;
  // RowMarkup reads the counters afterwards.
  r.entry = render_operation_entry(html, method, path, operation, numbers);
  // viewers_in_place swaps each viewer slot for its stored pieces, so searches below see the
  // markup as the page will show it.
  r.html = testing::viewers_in_place(html, numbers.viewers);
  // numbers is moved only after viewers_in_place has read numbers.viewers.
  r.numbers = std::move(numbers);
  return r;
}

// Adds counts to the keyword-map entry at key of the parameter's model; a zero count is skipped
// rather than passed on.
void count(Parameter& p, std::string_view key, std::uint64_t valid, std::uint64_t invalid) {
  kwtally::KeywordMap& map = p.model().keyword_map;
  const auto index = map.index_of(key);
  // ASSERT_TRUE in this void helper returns from the helper only, leaving the calling test to go
  // on.
  ASSERT_TRUE(index.has_value()) << key;
  if (valid) map.count(*index, EvaluationOutcome::valid, valid);
  if (invalid) map.count(*index, EvaluationOutcome::invalid, invalid);
}

bool has(const std::string& html, std::string_view part) { return html.find(part) != std::string::npos; }

// The content of the entry's detail.
std::string detail(const std::string& html) {
  // The detail is what lies between its opening div and the last three closing divs of the entry,
  // so html must end with exactly those.
  const std::string open = "<div class=\"op-detail\">";
  const std::size_t from = html.find(open);
  EXPECT_NE(from, std::string::npos);
  return html.substr(from + open.size(), html.size() - from - open.size() - std::string("</div></div></div>").size());
}

TEST(HtmlOperationEntry, RowMarkup) {
  // The entry comes out numbered 7 and the viewer counter reads 6 afterwards, three parameters on
  // from the 3 it was given.
  const Rendered r = render("/users/{id}/items/{itemId}", Method::GET, {}, HtmlPageNumbers{6, 3, {}});
  EXPECT_EQ(r.entry.number, 7);
  EXPECT_EQ(r.entry.parameters, 3u);
  EXPECT_EQ(r.entry.state, EntryState::uncovered);
  // The keyword figure is spliced from the entry because the whole header is compared; an
  // uncovered entry shows the x icon, pct 0 and "0%".
  EXPECT_EQ(
      r.html.substr(0, r.html.find("<div class=\"accordion-content\">")),
      "<div class=\"accordion\" data-covered=\"uncovered\"><input type=\"checkbox\" id=\"acc-toggle7\">"
      "<label for=\"acc-toggle7\" class=\"accordion-header magnitude state-uncovered\" style=\"--pct: 0\">"
      "<span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use "
      "href=\"#icon-x\"/></svg></span>"
      "<span class=\"method get\">GET</span>"
      "<span class=\"operation path\" data-search=\"/users/{id}/items/{itemId}\" title=\"/users/{id}/items/{itemId}\">"
      "/users/<span class=\"var\">{id}</span>/items/<span class=\"var\">{itemId}</span></span>"
      "<div class=\"stat-stack\"><span class=\"n\">3</span><span class=\"l\">parameters</span></div>"
      "<div class=\"stat-stack\"><span class=\"n\">" +
          std::to_string(r.entry.total_keywords) +
          "</span><span class=\"l\">keywords</span></div>"
          "<div class=\"coverage-cell\"><div class=\"progress-bar\"><div class=\"progress-fill\"></div></div>"
          "<span class=\"progress-text\">0<span class=\"unit\">%</span></span></div>"
          "<span class=\"accordion-arrow\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
          "href=\"#icon-arrow\"/></svg></span>"
          "</label>");
  // one viewer per parameter item, numbered on from the page's counter; only the first has the header
  EXPECT_EQ(r.numbers.viewer, 6u);
  // Counting "sv-head" across the html shows that only the first viewer gets the header.
  std::size_t headers = 0;
  for (std::size_t at = r.html.find("sv-head"); at != std::string::npos; at = r.html.find("sv-head", at + 1)) ++headers;
  EXPECT_EQ(headers, 1u);
}

TEST(HtmlOperationEntry, PathMarkup) {
  // Only a complete "{...}" is wrapped: an unclosed brace stays plain, "{a{b}" runs to the first
  // closing brace so the last "}" is plain, and text inside and outside the spans is escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/{b", "/a/{b"},
      {"/a/{b}/{c", "/a/<span class=\"var\">{b}</span>/{c"},
      {"/{a{b}}", "/<span class=\"var\">{a{b}</span>}"},
      {"/x<y>/{&}", "/x&lt;y&gt;/<span class=\"var\">{&amp;}</span>"},
      {"", ""},
  };
  for (const auto& [path, markup] : cases) {
    std::string out;
    append_path_markup(path, out);
    EXPECT_EQ(out, markup) << path;
  }
}

TEST(HtmlOperationEntry, StatesAndFigures) {
  // 2 of 3 keywords of "id" full ("type" and "minLength" both ways, "maxLength" valid only).
  const auto two_of_three = [](Operation& op) {
    // A keyword is full once counted both valid and invalid, so "type" and "minLength" are full
    // while "maxLength", counted valid only, is not.
    op.hits = 1;
    Parameter& id = op.parameters[0];
    count(id, "/type", 1, 1);
    count(id, "/minLength", 2, 1);
    count(id, "/maxLength", 4, 0);
  };
  Rendered r = render("/users/{id}/items/{itemId}", Method::GET, two_of_three);
  EXPECT_EQ(r.entry.state, EntryState::partial);
  // itemId's example does not add to the total, so the figure is 2 full of 4, giving pct 50.
  EXPECT_EQ(r.entry.total_keywords, 4u);  // and the "type" of itemId
  EXPECT_EQ(r.entry.full_keywords, 2u);
  EXPECT_TRUE(has(r.html, "data-covered=\"partial\""));
  EXPECT_TRUE(has(r.html, "class=\"accordion-header magnitude state-partial\" style=\"--pct: 50\""));
  EXPECT_TRUE(has(r.html, "<use href=\"#icon-half\"/>"));

  // The exact 2 of 3 figure: drop itemId's keyword from the count by giving it a full one.
  r = render("/users/{id}/items/{itemId}", Method::GET, [&](Operation& op) {
    two_of_three(op);
    // Erasing itemId leaves id's three keywords, so the figure becomes exactly 2 of 3.
    op.parameters.erase(op.parameters.begin() + 1);
  });
  // The style carries 200/3 as a float printed to six decimals, 66.666664, while the progress text
  // drops the fraction to 66 instead of rounding to 67.
  EXPECT_TRUE(has(r.html, "style=\"--pct: 66.666664\""));
  EXPECT_TRUE(has(r.html, "<span class=\"progress-text\">66<span class=\"unit\">%</span>"));
  // the section figures add up to the row's
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-section\"><span>Path Parameters</span><span class=\"op-section-meta\"><b>2 of 3</b> "
                  "keywords covered</span></div>"));
  // An item counts as bad while not all its keywords are full, here 2 of 3.
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-item\"><span class=\"op-item-name\">id</span><span class=\"op-item-meta bad\">2 / "
                  "3</span></div>"));
  // The parameter name "q<" is escaped, and its empty schema gives "no keywords" instead of a
  // count.
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-item\"><span class=\"op-item-name\">q&lt;</span><span class=\"op-item-meta "
                  "muted\">no keywords</span></div>"));

  // Errors make an entry uncovered with percent 0 whatever its keywords; their lines come first.
  r = render("/users/{id}/items/{itemId}", Method::GET, [&](Operation& op) {
    two_of_three(op);
    // The errors come out sorted, each "\r\n" or "\n" becomes "<br>", and the trailing newline
    // adds no empty line: "a\r\nb\n" and "c" give "a<br>b<br>c".
    op.errors = {"c", "a\r\nb\n"};
  });
  EXPECT_EQ(r.entry.state, EntryState::uncovered);
  EXPECT_EQ(r.entry.percent, 0.0f);
  EXPECT_TRUE(has(r.html, "style=\"--pct: 0\""));
  // Position 0 in the detail shows the errors come before the first section.
  EXPECT_EQ(detail(r.html).find("<div class=\"op-errors\">a<br>b<br>c</div><div class=\"op-section\">"), 0u);

  // Hits and no keywords at all: covered, 100.
  r = render("/bare", Method::PATCH, [](Operation& op) { op.hits = 2; });
  EXPECT_EQ(r.entry.state, EntryState::covered);
  EXPECT_TRUE(has(r.html, "style=\"--pct: 100\""));
  EXPECT_TRUE(has(r.html, "<span class=\"progress-text\">100<span"));
  // A zero keyword figure is dimmed, and one parameter uses the singular label.
  EXPECT_TRUE(
      has(r.html, "<div class=\"stat-stack dim\"><span class=\"n\">0</span><span class=\"l\">keywords</span></div>"));
  EXPECT_TRUE(
      has(r.html, "<div class=\"stat-stack\"><span class=\"n\">1</span><span class=\"l\">parameter</span></div>"));

  // Never called: uncovered, or partial when shadowed (percent 100 without keywords, 0 with).
  r = render("/bare", Method::PATCH, [](Operation& op) { op.shadowed_by = "/other"; });
  EXPECT_EQ(r.entry.state, EntryState::partial);
  EXPECT_TRUE(has(r.html, "style=\"--pct: 100\""));
  // The same shadowing on an operation with keywords, none full, gives pct 0 while staying
  // partial.
  r = render("/users/{id}/items/{itemId}", Method::GET, [](Operation& op) { op.shadowed_by = "/other"; });
  EXPECT_EQ(r.entry.state, EntryState::partial);
  EXPECT_TRUE(has(r.html, "style=\"--pct: 0\""));

  // Hits with keywords none of which is full: uncovered.
  r = render("/users/{id}/items/{itemId}", Method::GET, [](Operation& op) { op.hits = 1; });
  EXPECT_EQ(r.entry.state, EntryState::uncovered);
}

TEST(HtmlOperationEntry, DeprecatedAndEmptyDetail) {
  // Deprecation shows both as a data attribute on the accordion and as a class on its header.
  Rendered r = render("/users/{id}/items/{itemId}", Method::DELETE);
  EXPECT_TRUE(r.entry.deprecated);
  EXPECT_EQ(r.html.find("<div class=\"accordion\" data-covered=\"uncovered\" data-deprecated=\"true\">"), 0u);
  EXPECT_TRUE(has(r.html, "class=\"accordion-header magnitude state-uncovered deprecated\""));
  EXPECT_TRUE(has(r.html, "<span class=\"method delete\">DELETE</span>"));
  // never called, no parameters, no responses: nothing inside
  r = render("/empty", Method::PUT);
  EXPECT_EQ(r.entry.state, EntryState::uncovered);
  EXPECT_EQ(detail(r.html), "");
}

TEST(HtmlOperationEntry, ExpectationDetailWithoutTraffic) {
  const Rendered r = render("/users/{id}/items/{itemId}", Method::GET);
  // Without hits every section reads "not covered", each item "no coverage data", and the item's
  // viewer follows straight after it.
  EXPECT_EQ(detail(r.html).find("<div class=\"op-section\"><span>Path Parameters</span><span class=\"op-section-meta "
                                "bad\">not covered</span></div>"
                                "<div class=\"op-item\"><span class=\"op-item-name\">id</span><span "
                                "class=\"op-item-meta bad\">no coverage data</span></div>"
                                "<div class=\"sv\">"),
            0u);
  EXPECT_TRUE(has(r.html, "<span>Query Parameters</span><span class=\"op-section-meta bad\">not covered</span>"));
  // Without traffic the heading is "Expected Responses" with 0 of 3 received; 200 and 404 get
  // their status class plus "never", while default gets no "never", a trailing space in its class
  // and "-" as its average.
  EXPECT_TRUE(has(
      r.html,
      "<div class=\"op-section\"><span>Expected Responses</span><span class=\"op-section-meta bad\"><b>0 of 3</b> "
      "documented received</span></div>"
      "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span><span "
      "class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>"
      "<div class=\"op-resp-row success never\"><span class=\"code\">200</span><span class=\"desc\" title=\"OK "
      "&lt;list&gt;\">OK &lt;list&gt;</span><span class=\"hits\">0</span><span class=\"avg\">never seen</span></div>"
      "<div class=\"op-resp-row client never\"><span class=\"code\">404</span><span class=\"desc\" "
      "title=\"missing\">missing</span><span class=\"hits\">0</span><span class=\"avg\">never seen</span></div>"
      "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
      "title=\"error\">error</span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>"));
  // schemas hold an example, but without traffic there is no Examples section
  EXPECT_FALSE(has(r.html, "<span>Examples</span>"));
}

TEST(HtmlOperationEntry, ReceivedAndUndocumentedResponses) {
  // Three calls on the operation, two of them answered with the 200 response.
  Rendered r = render("/users/{id}/items/{itemId}", Method::GET, [](Operation& op) {
    op.hits = 3;
    op.responses[0].hits = 2;
    // 0.3 s over 2 hits gives the 150 ms average shown below.
    op.responses[0].elapsed_total = 0.1f + 0.2f;
    // Each UnexpectedResponse holds the status, an unasserted second field, the hit count and the
    // total elapsed seconds: 0.5 s over 1 hit reads 500 ms, 0.0 s over 2 reads 0 ms.
    op.unexpected_responses = {UnexpectedResponse{418, 1.0, 1, 0.5f}, UnexpectedResponse{429, 2.0, 2, 0.0f}};
  });
  EXPECT_TRUE(
      has(r.html, "<span>Responses</span><span class=\"op-section-meta\"><b>1 of 3</b> documented received</span>"));
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-resp-row success \"><span class=\"code\">200</span><span class=\"desc\" title=\"OK "
                  "&lt;list&gt;\">OK &lt;list&gt;</span>"
                  "<span class=\"hits\">2</span><span class=\"avg\">150<span class=\"unit\">ms</span></span></div>"));
  EXPECT_TRUE(has(r.html, "<div class=\"op-resp-row client never\"><span class=\"code\">404</span>"));
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
                  "title=\"error\">error</span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>"));
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span></div><div "
                  "class=\"op-cols\">"));
  // 418 has no reason phrase, so its description and title are empty.
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-resp-row undocumented client\"><span class=\"code\">418</span><span class=\"desc\" "
                  "title=\"\"></span><span class=\"hits\">1</span><span class=\"avg\">500<span "
                  "class=\"unit\">ms</span></span></div>"));
  EXPECT_TRUE(has(r.html,
                  "<div class=\"op-resp-row undocumented client\"><span class=\"code\">429</span><span class=\"desc\" "
                  "title=\"Too Many Requests\">Too Many Requests</span><span class=\"hits\">2</span><span "
                  "class=\"avg\">0<span class=\"unit\">ms</span></span></div>"));

  // traffic and no declared response: the section still stands, "0 of 0"
  r = render("/bare", Method::PATCH, [](Operation& op) { op.hits = 1; });
  EXPECT_TRUE(has(r.html,
                  "<span>Responses</span><span class=\"op-section-meta\"><b>0 of 0</b> documented "
                  "received</span></div><div class=\"op-cols\">"));
  EXPECT_FALSE(has(r.html, "op-subsection"));
}

TEST(HtmlOperationEntry, Examples) {
  // the path parameter's example and the body's two, sorted by label; none sent
  Rendered r = render("/pets", Method::POST, [](Operation& op) { op.hits = 1; });
  // Body examples are grouped under their media type and sorted by source, so the "address.city"
  // example precedes "name"; the title holds the full source and the last name before ".example"
  // is set apart as the leaf.
  EXPECT_TRUE(has(r.html,
                  "<span>Examples</span><span class=\"op-section-meta bad\">0 / 2 used</span></div>"
                  "<div class=\"op-examples-group-head\">Body: <b>application/json</b></div>"
                  "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
                  "title=\"&quot;Oslo&quot;\">\"Oslo\"</span>"
                  "<span class=\"source\" "
                  "title=\"Pet.properties.address.properties.city.example\">Pet.properties.address.properties.<span "
                  "class=\"leaf\">city</span></span></div>"
                  "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
                  "title=\"&quot;Rex&quot;\">\"Rex\"</span>"
                  "<span class=\"source\" title=\"Pet.properties.name.example\">Pet.properties.<span "
                  "class=\"leaf\">name</span></span></div>"));
  r = render("/pets", Method::POST, [](Operation& op) {
    op.hits = 1;
    // The body is parameter 0 here; any count on an example's pointer marks it used, even mostly
    // invalid ones like city's 2 valid and 5 invalid.
    count(op.parameters[0], "/components/schemas/Pet/properties/name/example", 1, 0);
    count(op.parameters[0], "/components/schemas/Pet/properties/address/properties/city/example", 2, 5);
  });
  EXPECT_TRUE(has(r.html, "<span class=\"op-section-meta ok\">2 / 2 used</span>"));
  EXPECT_FALSE(has(r.html, "op-example unused"));
  // some used: no class
  r = render("/users/{id}/items/{itemId}", Method::GET, [](Operation& op) { op.hits = 1; });
  EXPECT_TRUE(
      has(r.html,
          "<span class=\"op-section-meta bad\">0 / 1 used</span></div>"
          "<div class=\"op-examples-group-head\"><b>Path</b></div>"
          "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" title=\"3\">3</span>"
          "<span class=\"source\" title=\"itemId\"><span class=\"leaf\">itemId</span></span></div>"));
}

TEST(HtmlResponses, ExampleValuesArePrettyForContainers) {
  Operation op;
  op.hits = 1;
  std::string out;
  // Each ExampleEntry holds a group label, a source, a value and whether it was used; groups sort
  // by label, so "Body: text/plain" comes before "Query".
  render_traffic_responses(op,
                           {ExampleEntry{"Query", "a.b", json(R"({"k": [1, "<"]})"), true},
                            ExampleEntry{"Body: text/plain", "x.default", json(R"("v")"), false},
                            ExampleEntry{"Query", "c", json("null"), true}},
                           out);
  // With some but not all used, the meta gets neither "bad" nor "ok".
  EXPECT_TRUE(has(out, "<span class=\"op-section-meta\">2 / 3 used</span>"));
  // A container value is compact JSON in the title and indented by two spaces in the text, both
  // escaped; a trailing ".default" leaves the leaf "x", the way ".example" does.
  EXPECT_TRUE(
      has(out,
          "<div class=\"op-examples-group-head\">Body: <b>text/plain</b></div><div class=\"op-example unused\">"
          "<span class=\"dot\"></span><span class=\"value\" title=\"&quot;v&quot;\">\"v\"</span>"
          "<span class=\"source\" title=\"x.default\"><span class=\"leaf\">x</span></span></div>"
          "<div class=\"op-examples-group-head\"><b>Query</b></div>"
          "<div class=\"op-example\"><span class=\"dot\"></span><span class=\"value\" "
          "title=\"{&quot;k&quot;:[1,&quot;&lt;&quot;]}\">"
          "{\n  \"k\": [\n    1,\n    \"&lt;\"\n  ]\n}</span><span class=\"source\" title=\"a.b\">a.<span "
          "class=\"leaf\">b</span></span></div>"
          "<div class=\"op-example\"><span class=\"dot\"></span><span class=\"value\" title=\"null\">null</span>"));
}

TEST(HtmlResponses, StatusClassesAndReasonPhrases) {
  // Whitespace around a code is ignored, the first digit picks the class (so "3" and "2XX" work),
  // and anything outside 1 to 5 or not numeric falls back to "default".
  const std::pair<const char*, const char*> classes[] = {
      {"200", "success"}, {"2XX", "success"}, {"1XX", "info"},    {"3", "redirect"},      {" 404 ", "client"},
      {"599", "server"},  {"600", "default"}, {"XXX", "default"}, {"default", "default"}, {"DEFAULT", "default"},
      {"", "default"},    {"  ", "default"},  {"abc", "default"},
  };
  for (const auto& [status, klass] : classes) EXPECT_EQ(status_class(status), klass) << status;
  // Statuses without a known reason phrase give an empty string, which leaves 418's description
  // empty above.
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(504), "Gateway Timeout");
  EXPECT_EQ(reason_phrase(418), "");
}

TEST(HtmlResponses, BodyExampleSources) {
  // Each row traces one pointer shape to its label; "~1" is unescaped to "/", named examples under
  // "/examples" use their name, and pointers of no known shape fall back to "example".
  const std::pair<const char*, const char*> cases[] = {
      {"", "example"},
      {"/example", "example"},
      {"/default", "example"},
      {"/examples/first", "first"},
      {"/examples/first/value", "first"},
      {"/properties/address/properties/city/example", "address.city.example"},
      {"/components/schemas/Pet/properties/name/example", "Pet.properties.name.example"},
      {"/definitions/Pet/default", "Pet/default"},  // only "schemas" opens a component name
      {"/properties/a~1b/example", "a/b.example"},
      {"/items/example", "example"},
      {"/allOf/0/example", "0/example"},
      {"/items/properties/x/default", "x.default"},
      {"/foo", "example"},
  };
  for (const auto& [pointer, source] : cases) EXPECT_EQ(body_example_source(pointer), source) << pointer;
}

}  // namespace
}  // namespace lumivore::openapi

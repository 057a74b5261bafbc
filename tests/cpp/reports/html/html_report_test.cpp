// The HTML report page: frame, metric cards, filter bar, groups, and whole pages of corpus documents
// checked by a small markup checker.
#include "reports/html/html_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/schema_document.h"
#include "testing/corpus_files.h"
#include "testing/html_viewer_slots.h"
#include "testing/json_literal.h"
#include "openapi/load/document_loader.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using lumivore::testing::json;

// 2025-03-07 09:05:04 UTC.
const std::chrono::system_clock::time_point kGeneratedAt{std::chrono::seconds(1741338304)};

bool has(const std::string& html, std::string_view part) { return html.find(part) != std::string::npos; }

// The search resumes one character past each match, so overlapping matches are counted too.
std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A markup checker for what the report writes: every element closed in order (void elements and
// "/>" excepted), raw text only inside style and script, attribute values double-quoted, every "&"
// in text and attributes starting one of the entities the writers use, ids unique. Returns the
// first fault, or "" when there is none.
std::string check_markup(const std::string& html, std::set<std::string>* ids_out = nullptr) {
  // Void elements are never pushed on the open stack, so they need no closing tag.
  static const std::set<std::string> kVoid = {"meta", "link", "input", "br"};
  static const std::vector<std::string> kEntities = {"&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;"};
  // at is an offset into the whole page, which is why attribute values are checked at j + 2 + a
  // below.
  const auto entity_ok = [&](std::size_t at) {
    for (const std::string& e : kEntities) {
      if (html.compare(at, e.size(), e) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> open;
  std::set<std::string> ids;
  std::size_t i = 0;
  // The page must start with the doctype; scanning begins right after it.
  if (html.rfind("<!DOCTYPE html>", 0) != 0) return "no doctype";
  i = std::string("<!DOCTYPE html>").size();
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      if (!entity_ok(i)) return "bare & at " + std::to_string(i);
      ++i;
      continue;
    }
    // A ">" in text is reported too, so any text the writers emit must escape it.
    if (c == '>') return "bare > at " + std::to_string(i);
    if (c != '<') {
      ++i;
      continue;
    }
    // A closing tag must match the innermost open element, which keeps nesting strictly in order.
    if (html.compare(i, 2, "</") == 0) {
      const std::size_t end = html.find('>', i);
      const std::string name = html.substr(i + 2, end - i - 2);
      if (open.empty() || open.back() != name) {
        return "unexpected </" + name + "> at " + std::to_string(i) + (open.empty() ? "" : ", open: " + open.back());
      }
      open.pop_back();
      i = end + 1;
      continue;
    }
    // Tag names are letters, digits and hyphens; a "<" followed by anything else, such as a space,
    // counts as bare.
    std::size_t j = i + 1;
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-')) ++j;
    const std::string name = html.substr(i + 1, j - i - 1);
    if (name.empty()) return "bare < at " + std::to_string(i);
    bool self_closing = false;
    for (;;) {  // attributes
      while (j < html.size() && html[j] == ' ') ++j;
      if (j >= html.size()) return "unterminated tag " + name;
      if (html[j] == '>') {
        ++j;
        break;
      }
      if (html.compare(j, 2, "/>") == 0) {
        self_closing = true;
        j += 2;
        break;
      }
      std::size_t k = j;
      while (k < html.size() && html[k] != '=' && html[k] != ' ' && html[k] != '>' && html[k] != '/') ++k;
      const std::string attribute = html.substr(j, k - j);
      if (attribute.empty()) return "bad attribute in " + name + " at " + std::to_string(j);
      j = k;
      // An attribute without "=" takes no value, like "open" on details or the data-show flags on
      // body.
      if (html[j] != '=') continue;  // an empty attribute
      if (html[j + 1] != '"') return "unquoted value of " + attribute;
      // A value runs to the next double quote, so values may hold no raw quote; angle brackets are
      // refused and each "&" must start a known entity.
      const std::size_t close = html.find('"', j + 2);
      const std::string value = html.substr(j + 2, close - j - 2);
      if (value.find('<') != std::string::npos || value.find('>') != std::string::npos) {
        return "angle bracket in " + attribute + " of " + name;
      }
      for (std::size_t a = value.find('&'); a != std::string::npos; a = value.find('&', a + 1)) {
        if (!entity_ok(j + 2 + a)) return "bare & in " + attribute + " of " + name;
      }
      if (attribute == "id" && !ids.insert(value).second) return "duplicate id " + value;
      j = close + 1;
    }
    i = j;
    // Self-closing and void elements are done once their tag ends; nothing waits for a closing
    // tag.
    if (self_closing || kVoid.count(name) != 0) continue;
    // style and script content is skipped whole up to its end tag, so markup inside the viewer and
    // detail data blocks is not checked here.
    if (name == "style" || name == "script") {
      const std::string end = "</" + name + ">";
      const std::size_t at = html.find(end, i);
      if (at == std::string::npos) return "unterminated " + name;
      i = at + end.size();
      continue;
    }
    open.push_back(name);
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  // ids are handed back only when the page passes, letting callers check link targets against
  // them.
  if (ids_out != nullptr) *ids_out = std::move(ids);
  return "";
}

// Loads the JSON text as an API document and wraps it in ApiCoverage with no counters set.
ApiCoverage coverage_of(const char* document) {
  return ApiCoverage(load_api_document(json(document), std::nullopt, std::nullopt), false, {});
}

TEST(HtmlReport, EmptyDocumentPage) {
  const ApiCoverage coverage = coverage_of(R"({"openapi": "3.0.0", "paths": {}})");
  // Default options and the fixed time; the head is compared from the doctype through the start of
  // the inline icon.
  const std::string page = render_html_report(coverage, {}, kGeneratedAt);
  EXPECT_EQ(check_markup(page), "");
  EXPECT_EQ(
      page.find("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                "<title>Lumivore Report</title>\n<link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml,"),
      0u);
  // The "&" in the font stylesheet URL is written as "&amp;" inside the attribute.
  EXPECT_TRUE(has(page, "css2?family=Poppins:ital,wght@0,300;0,400;0,500;0,600;0,700;1,400;1,700&amp;display=swap\">"));
  // All three filters start on, as flags on body.
  EXPECT_TRUE(has(page, "<body data-show-covered data-show-partial data-show-uncovered>"));
  for (const char* symbol :
       {"icon-arrow", "icon-ref", "icon-close", "icon-check", "icon-half", "icon-x", "icon-search", "lv-mark"}) {
    EXPECT_TRUE(has(page, std::string("<symbol id=\"") + symbol + "\"")) << symbol;
  }
  EXPECT_TRUE(
      has(page,
          "<div class=\"logotype\"><svg class=\"lv-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\">"
          "<use href=\"#lv-mark\"/></svg>Lumivore Report</div><div class=\"subtitle\">API Coverage Report</div>"));
  EXPECT_TRUE(has(page,
                  "<div class=\"time\" data-iso=\"2025-03-07T09:05:04Z\"><span class=\"rel\"></span>"
                  "<span class=\"abs\">2025-03-07 09:05:04</span></div>"));
  // five neutral cards
  EXPECT_EQ(occurrences(page, "<div class=\"mc magnitude state-neutral\" style=\"--pct: 0\">"), 5u);
  EXPECT_EQ(
      occurrences(
          page,
          "<span class=\"big\">\u2014<span class=\"unit\">%</span></span><span class=\"sub\">not declared</span>"),
      5u);
  EXPECT_TRUE(has(page,
                  "<div class=\"mc magnitude state-neutral\" style=\"--pct: 0\"><div class=\"mc-head\"><span "
                  "class=\"mc-title\">Operations</span>"
                  "<span class=\"mc-state\"></span></div><div class=\"mc-desc\">Operations called at least once</div>"
                  "<div class=\"mc-body\"><div class=\"mc-arc\"></div><div class=\"mc-num\">"));
  // the filter bar with three zero counts and no deprecated chip, the hidden empty state
  EXPECT_TRUE(
      has(page,
          "<button type=\"button\" class=\"filter-chip covered on\" data-filter=\"covered\" aria-pressed=\"true\">"
          "<span class=\"dot\"></span>Covered<span class=\"ct\">0</span></button>"));
  EXPECT_TRUE(has(page,
                  "data-filter=\"uncovered\" aria-pressed=\"true\"><span class=\"dot\"></span>Uncovered<span "
                  "class=\"ct\">0</span>"));
  // Without a deprecated operation neither the deprecated chip nor its divider is written.
  EXPECT_FALSE(has(page, "data-filter=\"deprecated\""));
  EXPECT_FALSE(has(page, "filter-divider\""));
  // The empty state is written hidden even for an empty list.
  EXPECT_TRUE(has(page,
                  "<div id=\"empty-state\" class=\"empty-state\" style=\"display:none\"><b "
                  "id=\"empty-state-title\">Nothing to show</b>"));
  EXPECT_TRUE(has(page, "<div class=\"operation-list\">\n</div>"));
  EXPECT_TRUE(has(page, "<span class=\"report-footer-version\">v0.23.4</span>"));
  EXPECT_TRUE(has(page, "Help improve Lumivore: Share feedback</a>"));
  // the order of the parts
  const std::size_t parts[] = {page.find("<style>"),
                               page.find("<svg xmlns"),
                               page.find("<header"),
                               page.find("<div class=\"charts\">"),
                               page.find("<div class=\"coverage-tools\">"),
                               page.find("<div class=\"operation-list\">"),
                               page.find("<footer"),
                               page.find("<script>")};
  for (std::size_t p = 1; p < std::size(parts); ++p) EXPECT_LT(parts[p - 1], parts[p]) << p;
  // outside resources: only the web font
  EXPECT_EQ(occurrences(page, "rel=\"stylesheet\""), 1u);
  EXPECT_FALSE(has(page, "<script src"));
  EXPECT_FALSE(has(page, "<img"));
  // two pages differ only in the time
  EXPECT_EQ(render_html_report(coverage, {}, kGeneratedAt), page);
}

TEST(HtmlReport, TitleIsEscaped) {
  const ApiCoverage coverage = coverage_of(R"({"openapi": "3.0.0", "paths": {}})");
  // The title goes through text escaping: "<" and "&" escaped, the no-break space as "&nbsp;",
  // quotes kept, in both the title element and the header.
  const std::string page = render_html_report(coverage, {"A<B & C\u00a0\"D\""}, kGeneratedAt);
  EXPECT_EQ(check_markup(page), "");
  EXPECT_TRUE(has(page, "<title>A&lt;B &amp; C&nbsp;\"D\"</title>"));
  EXPECT_TRUE(has(page, "<use href=\"#lv-mark\"/></svg>A&lt;B &amp; C&nbsp;\"D\"</div>"));
}

TEST(HtmlReport, MetricStates) {
  struct Case {
    std::uint64_t covered, total;
    MetricKind kind;
    std::uint32_t tenths;
    bool compact;
    double exact;
  };
  // Tenths are the percent times ten cut down, never rounded up: 2 of 3 gives 666, 1234 of 5678
  // gives 217, 999999999 of 1000000000 stays at 999 instead of reading 100; and a nonzero share
  // such as 1 of 10000 is raised to 1 tenth.
  const Case cases[] = {
      {0, 0, MetricKind::neutral, 0, false, 0},
      {0, 5, MetricKind::uncovered, 0, false, 0},
      {5, 5, MetricKind::covered, 0, false, 100},
      {2, 3, MetricKind::partial, 666, false, 66.66666666666667},
      {1, 8, MetricKind::partial, 125, false, 12.5},
      {29, 100, MetricKind::partial, 290, false, 29.0},
      {12345, 6789012, MetricKind::partial, 1, true, 12345.0 * 100 / 6789012.0},
      {1234, 5678, MetricKind::partial, 217, false, 1234.0 * 100 / 5678.0},
      {999999999, 1000000000, MetricKind::partial, 999, true, 99.9999999},
      {1, 10000, MetricKind::partial, 1, false, 0.01},  // 0.0 would read "nothing covered"
  };
  for (const Case& c : cases) {
    const MetricState m = metric_state(c.covered, c.total, "covered", "no keywords covered");
    SCOPED_TRACE(std::to_string(c.covered) + " of " + std::to_string(c.total));
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.display_tenths, c.tenths);
    EXPECT_EQ(m.compact, c.compact);
    // exact_percent is compared with == against covered * 100 / total in double, so it must be
    // computed that way.
    EXPECT_EQ(m.exact_percent, c.exact);
    EXPECT_EQ(m.has_counts, c.kind == MetricKind::covered || c.kind == MetricKind::partial);
  }
  // The text is "not declared" for an empty total, the second argument when nothing is covered,
  // the first otherwise.
  EXPECT_EQ(metric_state(0, 0, "u", "e").text, "not declared");
  EXPECT_EQ(metric_state(0, 1, "u", "e").text, "e");
  EXPECT_EQ(metric_state(1, 2, "u", "e").text, "u");
  EXPECT_EQ(metric_state(1, 2, "u", "e").state_class, "state-partial");
}

TEST(HtmlReport, GroupKeys) {
  struct Case {
    std::vector<std::string> tags;
    const char* path;
    const char* name;
    const char* slug;
  };
  // Names are trimmed and slugs lowercased, with each run of other characters turned into one
  // hyphen and trimmed at the ends; non-ASCII letters count as other characters, and an empty slug
  // becomes "other". Without a usable tag the path decides: the "api" and version rows skip those
  // segments and templated ones, "/v4/items" keeps "v4", and a path with no usable segment gives
  // "other".
  const Case cases[] = {
      {{"pets"}, "/x", "pets", "pets"},
      {{"Pet Store"}, "/x", "Pet Store", "pet-store"},
      {{"pet-store"}, "/x", "pet-store", "pet-store"},
      {{"  ", " Users  "}, "/x", "Users", "users"},
      {{"--A__b--"}, "/x", "--A__b--", "a-b"},
      {{"\u00dcn\u00efcode Tag"}, "/x", "\u00dcn\u00efcode Tag", "n-code-tag"},
      {{"***"}, "/x", "***", "other"},
      {{}, "/api/v2/{id}/Users-List", "users-list", "users-list"},
      {{}, "/API/V1/items", "items", "items"},
      {{}, "/v4/items", "v4", "v4"},
      {{}, "/{id}", "other", "other"},
      {{}, "/", "other", "other"},
      {{}, "", "other", "other"},
      {{""}, "//base/{a}/x", "base", "base"},
  };
  for (const Case& c : cases) {
    const OperationGroupKey key = operation_group_key(c.tags, c.path);
    EXPECT_EQ(key.name, c.name) << c.path;
    EXPECT_EQ(key.slug, c.slug) << c.path;
  }
}

TEST(HtmlReport, GroupsAndCounts) {
  // Pet Store and pet-store share one slug and so one group; "<Zeta>" tests escaping; "/c/{id}"
  // and "/{v}" have no tags.
  ApiCoverage coverage = coverage_of(R"({"openapi": "3.0.0", "paths": {
    "/a": {"get": {"tags": ["Pet Store"], "parameters": [{"name": "q", "in": "query", "schema": {"maxLength": 2, "minLength": 1, "pattern": "x"}}]}},
    "/b": {"get": {"tags": ["pet-store"], "deprecated": true}},
    "/c/{id}": {"get": {}},
    "/zeta": {"post": {"tags": ["<Zeta>"]}, "put": {"tags": ["<Zeta>"]}},
    "/{v}": {"get": {}}}})");
  ApiSpec& spec = coverage.spec();
  // /a GET: 1 of 3 keywords full; /b: hit, no keywords; /zeta POST hit
  Operation& a = *spec.find_item("/a")->get(Method::GET);
  a.hits = 1;
  kwtally::KeywordMap& map = a.parameters[0].model().keyword_map;
  // One valid and one invalid count make /maxLength the only full keyword of /a, 1 of 3.
  map.count(*map.index_of("/maxLength"), kwtally::EvaluationOutcome::valid);
  map.count(*map.index_of("/maxLength"), kwtally::EvaluationOutcome::invalid);
  spec.find_item("/b")->get(Method::GET)->hits = 1;
  spec.find_item("/zeta")->get(Method::POST)->hits = 1;

  const std::string page = render_html_report(coverage, {}, kGeneratedAt);
  EXPECT_EQ(check_markup(page), "");
  // groups in slug order: "c" (from the path), "pet-store" (named after the first visited tag), "zeta"
  const std::size_t c = page.find("<details class=\"group\" id=\"group-c\" data-group=\"c\" open>");
  const std::size_t pet = page.find("<details class=\"group\" id=\"group-pet-store\" data-group=\"pet-store\" open>");
  const std::size_t zeta = page.find("<details class=\"group\" id=\"group-zeta\"");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(c, pet);
  EXPECT_LT(pet, zeta);
  EXPECT_NE(zeta, std::string::npos);
  EXPECT_TRUE(has(
      page,
      "<span class=\"group-name\">Pet Store</span><span class=\"group-count\"><span class=\"ops\">2 operations</span>"
      "<span class=\"b ok\">1 covered</span><span class=\"b wn\">1 partial</span><span class=\"b bd zero\">0 "
      "uncovered</span></span>"
      "<span class=\"group-bar\"><span class=\"fill\"></span></span><span class=\"group-pct\">33.3%</span></summary>"
      "<a class=\"anchor\" href=\"#group-pet-store\" aria-label=\"Link to Pet Store\">#</a><div "
      "class=\"group-body\">"));
  // The group figure is keywords, 1 full of 3, so --pct carries the double 100/3 in full while the
  // label shows 33.3%.
  EXPECT_TRUE(has(page, "<summary class=\"group-head magnitude\" style=\"--pct: 33.333333333333336\">"));
  EXPECT_TRUE(has(page, "<span class=\"group-name\">&lt;Zeta&gt;</span>"));
  EXPECT_TRUE(has(page, "aria-label=\"Link to &lt;Zeta&gt;\""));
  EXPECT_TRUE(has(page, "<span class=\"ops\">1 operation</span>"));
  EXPECT_TRUE(has(page, "<span class=\"group-pct\">100.0%</span>"));
  // page counts, the deprecated chip after a divider, not pressed
  EXPECT_TRUE(has(page, "Covered<span class=\"ct\">2</span>"));
  EXPECT_TRUE(has(page, "Partial<span class=\"ct\">1</span>"));
  EXPECT_TRUE(has(page, "Uncovered<span class=\"ct\">3</span>"));
  EXPECT_TRUE(has(page,
                  "<span class=\"filter-divider\" aria-hidden=\"true\"></span><button type=\"button\" "
                  "class=\"filter-chip deprecated\" "
                  "data-filter=\"deprecated\" aria-pressed=\"false\"><span class=\"dot\"></span>Deprecated<span "
                  "class=\"ct\">1</span></button>"));
  EXPECT_EQ(occurrences(page, "<div class=\"accordion\""), 6u);
  // "other" comes last although "zeta" sorts after it
  EXPECT_LT(zeta, page.find("<details class=\"group\" id=\"group-other\""));
  EXPECT_NE(page.find("<details class=\"group\" id=\"group-other\""), std::string::npos);
}

// One keyword full among 2,000: the entry's whole-number progress, the group's and the card's tenths
// would all read 0; each stays one step above it.
TEST(HtmlReport, RoundedPercentsNeverReadZeroWhileSomethingIsCovered) {
  std::string properties;
  // Each property adds a minLength keyword, so the body has 2,000 keywords; the prefix puts ", "
  // before all but the first.
  for (int i = 0; i < 2000; ++i) properties += fmt::format("{}\"p{}\": {{\"minLength\": 1}}", i ? ", " : "", i);
  ApiCoverage coverage =
      coverage_of((
                      R"({"openapi": "3.0.0", "paths": {"/a": {"post": {"requestBody": {"content": {"application/json":
      {"schema": {"properties": {)" +
                      properties + "}}}}}}}}}")
                      .c_str());
  Operation& a = *coverage.spec().find_item("/a")->get(Method::POST);
  a.hits = 1;
  kwtally::KeywordMap& map = a.parameters[0].model().keyword_map;
  map.add_hit();
  map.count(*map.index_of("/properties/p7/minLength"), kwtally::EvaluationOutcome::valid);
  map.count(*map.index_of("/properties/p7/minLength"), kwtally::EvaluationOutcome::invalid);
  const std::string page = render_html_report(coverage, {}, kGeneratedAt);
  // 1 of 2,000 is 0.05%: the whole-number progress would read 0 and is shown as 1.
  EXPECT_TRUE(has(page, "<span class=\"progress-text\">1<span class=\"unit\">%</span></span>"));
  EXPECT_TRUE(has(page, "<span class=\"group-pct\">0.1%</span>"));
  // The substring matches the start of the card's "1 of 2000" figure.
  EXPECT_TRUE(has(page, "<span class=\"big\">0.1<span class=\"unit\">%</span></span><span class=\"sub\">1 of 200"));
}

// Viewers are stored as pieces once per page: two bodies reaching the same definitions share their
// pieces whatever their counters, which travel in the slots; hostile names stay escaped text inside
// the data blocks.
TEST(HtmlReport, ViewerPiecesAreSharedAndInert) {
  ApiCoverage coverage = coverage_of(R"({"openapi": "3.0.0", "paths": {
    "/a": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}},
    "/b": {"put": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}}},
    "components": {"schemas": {
      "Pet": {"properties": {"</script><script>alert(1)</script>": {"$ref": "#/components/schemas/Tag"}}},
      "Tag": {"type": "string", "maxLength": 3}}}})");
  const auto pieces = [](const std::string& page) {
    return occurrences(page, "<script type=\"text/x-lumivore-viewer\"");
  };
  const std::string page = render_html_report(coverage, {}, kGeneratedAt);
  EXPECT_EQ(check_markup(page), "");
  // One slot per body viewer, numbered 0 and 1, both pointing at the same stored pieces.
  EXPECT_EQ(occurrences(page, "<div class=\"sv-slot\" data-v=\""), 2u);
  EXPECT_TRUE(has(page, "<div class=\"sv-slot\" data-v=\"0\" data-c=\""));
  EXPECT_TRUE(has(page, "<div class=\"sv-slot\" data-v=\"1\" data-c=\""));
  EXPECT_FALSE(has(page, "<script>alert"));
  // the pieces, the two entries' details and the page script
  EXPECT_EQ(occurrences(page, "</script>"), pieces(page) + 3);
  EXPECT_TRUE(has(page, "<script type=\"text/x-lumivore-detail\" data-v=\"1-1\"><div class=\"op-detail\">"));
  const std::size_t shared = pieces(page);

  // Counters on one body only: the pieces stay as they were, its slot carries the figures.
  Operation& a = *coverage.spec().find_item("/a")->get(Method::POST);
  a.hits = 1;
  kwtally::KeywordMap& map = a.parameters[0].model().keyword_map;
  map.add_hit();
  // Every entry of /a's body map counted both ways, so each of its keywords is full.
  for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
    map.count(i, kwtally::EvaluationOutcome::valid);
    map.count(i, kwtally::EvaluationOutcome::invalid);
  }
  const std::string counted = render_html_report(coverage, {}, kGeneratedAt);
  constexpr std::string_view kPieces = "<script type=\"text/x-lumivore-viewer\"";
  // Counting changes nothing from the first piece to the end of the page; only the slot in front
  // of it changes.
  EXPECT_EQ(pieces(counted), shared);
  EXPECT_EQ(counted.substr(counted.find(kPieces)), page.substr(page.find(kPieces)));
  // Only the counted body's slot carries figures: one data-n and one data-k in the whole page.
  EXPECT_EQ(occurrences(counted, " data-n=\""), 1u);
  EXPECT_EQ(occurrences(counted, " data-k=\""), 1u);
  const std::string in_place = testing::page_with_viewers_in_place(counted);
  EXPECT_EQ(check_markup(in_place), "");
  EXPECT_EQ(occurrences(in_place, "<script type=\"text/x-lumivore-viewer\""), 0u);
  // Each viewer prefixes its ids with its own number, so the shared pieces still give unique ids
  // and each link reaches the copy in its own viewer.
  EXPECT_TRUE(has(in_place, "id=\"acc0-ref-Tag\""));
  EXPECT_TRUE(has(in_place, "id=\"acc1-ref-Tag\""));
  EXPECT_TRUE(has(in_place, "<a class=\"ref-link\" href=\"#acc1-ref-Tag\">#/components/schemas/Tag</a>"));
  // Once in place, the property name reads as escaped text.
  EXPECT_TRUE(has(in_place, "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(
      has(in_place, "<div class=\"sv-row l-f\"><span class=\"ln\">2</span><span class=\"cell v hit\">1</span>"));
  // Tag has two keywords, "type" and "maxLength", both full through the counted body.
  EXPECT_TRUE(has(in_place, "<span class=\"ref-component-stats\">2 of 2 keywords</span>"));
}

// ---- whole corpus documents

ApiCoverage load_corpus(const std::string& relative) {
  const std::string path = (corpus::kOpenApi / relative).string();
  // YAML is chosen by the file extension; the path also goes to the loader along with the parsed
  // value.
  const bool yaml = relative.ends_with(".yaml") || relative.ends_with(".yml");
  SchemaDocumentResult parsed = parse_schema_document(corpus::read_file(path), yaml);
  EXPECT_TRUE(parsed.ok()) << relative;
  return ApiCoverage(load_api_document(parsed.value(), std::nullopt, path), false, {});
}

// Counters on a spread of operations: hits, both outcomes on every other keyword, one example,
// responses with time, an unexpected status, an error.
void exercise(ApiSpec& spec) {
  // n counts operations in visiting order and is raised before the check, so operations 3, 6, 9
  // and so on get counters.
  std::size_t n = 0;
  for (PathEntry& path : spec.paths()) {
    for (auto entry : path.item) {
      Operation& op = entry.operation;
      if (++n % 3 != 0) continue;
      op.hits = n;
      op.first_seen = 1700000000.0 + double(n);
      // k runs across all parameters of the operation: odd k get a valid count and k of 1, 5, 9
      // and so on an invalid one too, so counted keywords alternate between full and valid only.
      std::size_t k = 0;
      for (Parameter& p : op.parameters) {
        kwtally::KeywordMap& map = p.model().keyword_map;
        map.add_hit();
        for (kwtally::EntryIndex i = 0; i < map.size(); ++i) {
          if (++k % 2 == 0) continue;
          map.count(i, kwtally::EvaluationOutcome::valid);
          if (k % 4 == 1) map.count(i, kwtally::EvaluationOutcome::invalid);
        }
      }
      if (!op.responses.empty()) {
        op.responses[0].hits = 2;
        op.responses[0].elapsed_total = 0.25f;
        op.responses[0].first_seen = op.first_seen;
      }
      // Every ninth operation gets an unexpected 503, every 27th an error whose angle brackets and
      // newline go through escaping and line breaks.
      if (n % 9 == 0) op.unexpected_responses.push_back(UnexpectedResponse{503, op.first_seen, 1, 0.5f});
      if (n % 27 == 0) op.errors.insert("failed <check>\nsecond line");
    }
  }
}

// A viewer whose figures travel in its slot reads, once the slot is put in place, exactly as the
// viewer written whole: every count, row class and "covered" figure.
TEST(HtmlReport, CorpusViewersWithLaterFiguresReadAsWrittenWhole) {
  std::size_t counted = 0;
  for (const char* document : {"openapi-3.0/stripe/spec3.json", "swagger-2.0/docker-engine/swagger.yaml"}) {
    SCOPED_TRACE(document);
    ApiCoverage coverage = load_corpus(document);
    exercise(coverage.spec());
    HtmlViewerStore store;
    std::uint64_t viewer = 0;
    for (PathEntry& path : coverage.spec().paths()) {
      for (auto entry : path.item) {
        for (Parameter& p : entry.operation.parameters) {
          const SchemaTree tree = model_schema_tree(p.model().schema, p.model().keyword_map);
          // Even viewers get the header and odd ones not, so both forms are compared.
          const bool header = viewer % 2 == 0;
          std::string slot;
          store.append_slot(tree, header, viewer, slot);
          if (slot.find(" data-n=\"") != std::string::npos) ++counted;
          std::string whole;
          render_ref_components(tree, header, viewer, whole);
          // The slot with its pieces put back from the store must equal render_ref_components for
          // the same tree, header flag and number.
          ASSERT_EQ(testing::viewers_in_place(slot, store), whole) << slot;
          ++viewer;
        }
      }
    }
  }
  // More than 100 slots carrying figures keeps the comparison from passing on uncounted viewers
  // alone.
  EXPECT_GT(counted, 100u);
}

TEST(HtmlReport, CorpusPagesAreWellFormed) {
  constexpr std::string_view kLink = "class=\"ref-link\" href=\"#";
  std::size_t links = 0;
  for (const char* document : {"openapi-3.0/stripe/spec3.json", "openapi-3.0/swagger-petstore/openapi.yaml",
                               "swagger-2.0/swagger-petstore-v2/petstorev2.json",
                               "swagger-2.0/docker-engine/swagger.yaml", "openapi-3.1/discord/openapi.json"}) {
    SCOPED_TRACE(document);
    ApiCoverage coverage = load_corpus(document);
    exercise(coverage.spec());
    // The page is checked with every viewer in place, so viewer markup goes through check_markup
    // as well.
    const std::string page =
        testing::page_with_viewers_in_place(render_html_report(coverage, {"Corpus"}, kGeneratedAt));
    std::set<std::string> ids;
    ASSERT_EQ(check_markup(page, &ids), "");
    const std::size_t operations = coverage.spec().operation_count();
    ASSERT_GT(operations, 0u);
    EXPECT_EQ(occurrences(page, "<div class=\"accordion\""), operations);
    EXPECT_EQ(occurrences(page, "<label for=\"acc-toggle"), operations);
    // Toggle ids run from 1 to the operation count.
    EXPECT_TRUE(ids.count("acc-toggle1") == 1 && ids.count("acc-toggle" + std::to_string(operations)) == 1);
    EXPECT_EQ(occurrences(page, "<div class=\"mc magnitude "), 5u);
    EXPECT_GT(occurrences(page, "<details class=\"group\""), 0u);
    EXPECT_GT(occurrences(page, "class=\"cell v hit\""), 0u);
    EXPECT_GT(occurrences(page, "op-resp-row"), 0u);
    // every link to a definition reaches that definition's viewer in the same item
    for (std::size_t at = page.find(kLink); at != std::string::npos; at = page.find(kLink, at + 1)) {
      const std::size_t from = at + kLink.size();
      const std::size_t quote = page.find('"', from);
      const std::string target = page.substr(from, quote - from);
      // The link text starts two characters past the closing quote of href, after the ">" of the
      // tag.
      const std::string text = page.substr(quote + 2, page.find("</a>", quote) - quote - 2);
      if (text.starts_with("#/components/schemas/") || text.starts_with("#/definitions/")) {
        ++links;
        EXPECT_EQ(ids.count(target), 1u) << target << " for " << text;
      }
    }
  }
  // Over 100 checked links across the documents keeps the loop above from passing without checking
  // anything.
  EXPECT_GT(links, 100u);
}

}  // namespace
}  // namespace lumivore::openapi

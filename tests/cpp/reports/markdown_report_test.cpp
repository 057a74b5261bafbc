#include "reports/markdown_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/report_fixture.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

using http::Method;
using testing::exercise;
using testing::load;
using testing::operation;
using testing::OperationSpec;
using testing::Sent;

const std::string kCredit = "Powered by [Lumivore](https://github.com/lumivore/lumivore_plainfold) v0.23.4\n";

std::string bar(std::size_t full) {
  std::string out;
  for (std::size_t i = 0; i < full; ++i) out += "\u2588";
  for (std::size_t i = full; i < 20; ++i) out += "\u2591";
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The lines between the marker and the opening of the bar block: headline, counts, blank lines.
std::string headline_block(const std::string& report) {
  const std::size_t start = report.find('\n') + 1;
  return report.substr(start, report.find("```\n") - start);
}

TEST(MarkdownReport, EmptyMap) {
  ApiSpec spec = load({});
  const std::string expected =
      "<!-- lumivore-coverage-report -->\n"
      "## All 0 operations tested.\n"
      "\n"
      "`\u2705 0` tested\n"
      "\n"
      "```\n"
      "Operations  " +
      bar(0) +
      "  \u2014\n"
      "Parameters  " +
      bar(0) +
      "  \u2014\n"
      "Keywords    " +
      bar(0) +
      "  \u2014\n"
      "Responses   " +
      bar(0) +
      "  \u2014\n"
      "Examples    " +
      bar(0) +
      "  \u2014\n"
      "```\n"
      "\n"
      "---\n"
      "\n" +
      kCredit;
  EXPECT_EQ(render_markdown_report(spec.paths(), {}), expected);
}

// Two untested and two tested operations: GET /pets half covered (yellow), POST /pets without
// parameters; an example used; responses counted with the default one.
ApiSpec mixed_map() {
  ApiSpec spec = load({{"get", "/items", {"q"}},
                       {"get", "/pets", {"limit", "offset*"}, 2, true},
                       {"post", "/pets", {}},
                       {"delete", "/users", {"a", "b"}}});
  Operation& list = operation(spec, "/pets", Method::GET);
  exercise(list, 3, {Sent::fully, Sent::partly});
  list.responses[0].hits = 3;
  Operation& create = operation(spec, "/pets", Method::POST);
  exercise(create, 1, {});
  create.responses[0].hits = 1;
  return spec;
}

TEST(MarkdownReport, MixedMapAllColumns) {
  ApiSpec spec = mixed_map();
  MarkdownReportOptions options;
  options.report_url = "https://ci.example/run/7";
  options.sub_text = "build 7";
  const std::string expected =
      "<!-- lumivore-coverage-report -->\n"
      "## 2 of 4 operations untested. Please review.\n"
      "\n"
      "`\u274C 2` untested  \n"
      "`\U0001F7E1 1` partial  \n"
      "`\u2705 1` tested\n"
      "\n"
      "```\n"
      "Operations  " +
      bar(10) +
      "   2/4    50%\n"
      "Parameters  " +
      bar(4) +
      "   1/5    20%\n"
      "Keywords    " +
      bar(4) +
      "  2/10    20%\n"
      "Responses   " +
      bar(7) +
      "   2/6    33%\n"
      "Examples    " +
      bar(20) +
      "   1/1   100%\n"
      "```\n"
      "\n"
      "---\n"
      "\n"
      "### \u274C Untested (2)\n"
      "\n"
      "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
      "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
      "| \u274C | `DELETE` | `/users` | 0/2 | 0/4 | 0/1 | 0/0 |\n"
      "| \u274C | `GET` | `/items` | 0/1 | 0/2 | 0/1 | 0/0 |\n"
      "\n"
      "### \U0001F7E1 Tested (2)\n"
      "\n"
      "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
      "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
      "| \U0001F7E1 | `GET` | `/pets` | 1/2 | 2/4 | 1/3 | 1/1 |\n"
      "| \U0001F7E2 | `POST` | `/pets` | 0/0 | 0/0 | 1/1 | 0/0 |\n"
      "\n"
      "---\n"
      "\n"
      "\U0001F4CA [View full report](https://ci.example/run/7) | " +
      kCredit +
      "\n"
      "<sub>build 7</sub>\n";
  EXPECT_EQ(render_markdown_report(spec.paths(), options), expected);
}

TEST(MarkdownReport, ChosenColumnsComeInBitOrder) {
  ApiSpec spec = mixed_map();
  MarkdownReportOptions options;
  options.columns = MarkdownColumns();
  options.columns.insert(MarkdownColumn::examples);
  options.columns.insert(MarkdownColumn::keywords);
  options.is_pull_request = true;
  const std::string report = render_markdown_report(spec.paths(), options);
  const std::string expected_part = "## Merging this PR will leave 2 of 4 operations untested. Please review.\n";
  EXPECT_NE(report.find(expected_part), std::string::npos) << report;
  const std::string bars =
      "```\n"
      "Operations  " +
      bar(10) +
      "   2/4    50%\n"
      "Keywords    " +
      bar(4) +
      "  2/10    20%\n"
      "Examples    " +
      bar(20) +
      "   1/1   100%\n"
      "```\n";
  EXPECT_NE(report.find(bars), std::string::npos) << report;
  const std::string table =
      "| | Method | Path | Keywords | Examples |\n"
      "|:---:|--------|------|:---:|:---:|\n"
      "| \u274C | `DELETE` | `/users` | 0/4 | 0/0 |\n";
  EXPECT_NE(report.find(table), std::string::npos) << report;
  // No report URL: the footer is the credit alone.
  EXPECT_TRUE(report.ends_with("---\n\n" + kCredit)) << report;
}

TEST(MarkdownReport, EmptyColumnSetGivesOperationsBarAndThreeColumnTables) {
  ApiSpec spec = mixed_map();
  MarkdownReportOptions options;
  options.columns = MarkdownColumns();
  const std::string report = render_markdown_report(spec.paths(), options);
  EXPECT_NE(report.find("```\nOperations  " + bar(10) + "  2/4    50%\n```\n"), std::string::npos) << report;
  EXPECT_NE(report.find("| | Method | Path |\n|:---:|--------|------|\n| \u274C | `DELETE` | `/users` |\n"),
            std::string::npos)
      << report;
}

// Operations under /p000, /p001, ... with one query parameter each.
std::vector<OperationSpec> numbered(std::size_t count, std::vector<std::string> params = {}) {
  std::vector<OperationSpec> ops;
  for (std::size_t i = 0; i < count; ++i) ops.push_back({"get", fmt::format("/p{:03}", i), params});
  return ops;
}

TEST(MarkdownReport, Headlines) {
  struct Case {
    const char* name;
    std::vector<OperationSpec> operations;
    // Per operation: hits and how its parameters were sent.
    std::vector<std::pair<std::uint64_t, std::vector<Sent>>> exercised;
    double weak_threshold;
    bool is_pull_request;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"one operation, untested",
       numbered(1),
       {{0, {}}},
       1.0,
       false,
       "## All 1 operation untested. Please review.\n\n`\u274C 1` untested  \n\n"},
      {"three untested, pull request",
       numbered(3),
       {{0, {}}, {0, {}}, {0, {}}},
       1.0,
       true,
       "## Merging this PR will leave all 3 operations untested. Please review.\n\n`\u274C 3` untested  \n\n"},
      {"some untested",
       numbered(2, {"x"}),
       {{0, {Sent::never}}, {1, {Sent::never}}},
       1.0,
       true,
       "## Merging this PR will leave 1 of 2 operations untested. Please review.\n\n"
       "`\u274C 1` untested  \n`\U0001F534 1` partial  \n\n"},
      {"all tested, no parameter covered",
       numbered(2, {"x"}),
       {{1, {Sent::partly}}, {1, {Sent::never}}},
       1.0,
       false,
       "## All 2 operations tested \u2014 but 0% parameter coverage. Please review.\n\n"
       "`\U0001F534 2` partial  \n\n"},
      {"the same, pull request",
       numbered(2, {"x"}),
       {{1, {Sent::partly}}, {1, {Sent::never}}},
       1.0,
       true,
       "## Merging this PR leaves all 2 operations tested \u2014 but 0% parameter coverage. Please review.\n\n"
       "`\U0001F534 2` partial  \n\n"},
      {"one weak operation",
       numbered(1, {"x", "y", "z"}),
       {{1, {Sent::fully, Sent::fully, Sent::partly}}},
       1.0,
       false,
       "## All 1 operation tested \u2014 1 with partial coverage. Please review.\n\n`\U0001F7E1 1` partial  \n\n"},
      {"one weak operation, pull request",
       numbered(1, {"x", "y", "z"}),
       {{1, {Sent::fully, Sent::fully, Sent::partly}}},
       1.0,
       true,
       "## Merging this PR leaves all 1 operation tested \u2014 1 with partial coverage. Please review.\n\n"
       "`\U0001F7E1 1` partial  \n\n"},
      {"a ratio equal to the threshold is not weak",
       numbered(1, {"x", "y"}),
       {{1, {Sent::fully, Sent::never}}},
       0.5,
       true,
       "## All 1 operation tested.\n\n`\u2705 1` tested\n\n"},
      {"fully covered",
       numbered(1, {"x", "y", "z"}),
       {{1, {Sent::fully, Sent::fully, Sent::fully}}},
       1.0,
       false,
       "## All 1 operation tested.\n\n`\u2705 1` tested\n\n"},
      {"weak and well tested, one weak without coverage",
       numbered(3, {"x"}),
       {{1, {Sent::fully}}, {1, {Sent::partly}}, {1, {Sent::fully}}},
       1.0,
       false,
       "## All 3 operations tested \u2014 1 with partial coverage. Please review.\n\n"
       "`\U0001F534 1` partial  \n`\u2705 2` tested\n\n"},
      {"threshold 0: an uncovered operation is not weak",
       numbered(2, {"x"}),
       {{1, {Sent::never}}, {1, {Sent::fully}}},
       0.0,
       false,
       "## All 2 operations tested.\n\n`\u2705 2` tested\n\n"},
      {"NaN threshold: nothing is weak",
       numbered(2, {"x", "y"}),
       {{1, {Sent::fully, Sent::never}}, {1, {Sent::never, Sent::never}}},
       nan,
       false,
       "## All 2 operations tested.\n\n`\u2705 2` tested\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = load(c.operations);
    for (std::size_t i = 0; i < c.exercised.size(); ++i) {
      exercise(operation(spec, c.operations[i].path, Method::GET), c.exercised[i].first, c.exercised[i].second);
    }
    MarkdownReportOptions options;
    options.weak_threshold = c.weak_threshold;
    options.is_pull_request = c.is_pull_request;
    EXPECT_EQ(headline_block(render_markdown_report(spec.paths(), options)), c.expected);
  }
}

// The warnings say "none were tested": they show only while no parameter was checked, or no keyword
// seen either way, not while none is fully covered. They come after the bars whatever the columns.
TEST(MarkdownReport, ZeroCoverageWarningsWhateverTheColumns) {
  const std::string parameters =
      "> \u26A0\uFE0F **Parameter coverage is 0%** \u2014 2 parameters defined but none were tested.";
  const std::string keywords =
      "> \u26A0\uFE0F **Keyword coverage is 0%** \u2014 4 keywords defined but none were tested.";
  enum class First { never, checked_only, partly };  // how the first operation's parameter was sent
  const struct Case {
    const char* name;
    First first;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing sent", First::never, {parameters, keywords}},
      {"a parameter checked without any keyword seen", First::checked_only, {keywords}},
      {"a parameter sent, none covered", First::partly, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = load(numbered(2, {"x"}));
    Operation& first = operation(spec, "/p000", Method::GET);
    exercise(first, 1, {c.first == First::partly ? Sent::partly : Sent::never});
    if (c.first == First::checked_only) first.parameters[0].model().keyword_map.add_hit();
    exercise(operation(spec, "/p001", Method::GET), 1, {Sent::never});
    MarkdownReportOptions options;
    options.columns = MarkdownColumns();
    const std::string report = render_markdown_report(spec.paths(), options);
    std::string block = "```\n";
    for (const std::string& warning : c.warnings) block += warning + "\n";
    block += "\n### \U0001F534 Tested (2)\n";
    EXPECT_NE(report.find(block), std::string::npos) << report;
  }
}

TEST(MarkdownReport, Bars) {
  struct Case {
    std::size_t operations;
    std::size_t tested;
    std::string line;
  };
  const Case cases[] = {
      {8, 1, "Operations  " + bar(3) + "  1/8    13%"},
      {40, 39, "Operations  " + bar(20) + "  39/40    98%"},
      {200, 3, "Operations  " + bar(0) + "  3/200     2%"},
      {200, 29, "Operations  " + bar(3) + "  29/200    14%"},
      {3, 3, "Operations  " + bar(20) + "  3/3   100%"},
      // Rounded, 99.75 and 0.25 would read 100 and 0: a whole-number percent stays one step inside.
      {400, 399, "Operations  " + bar(20) + "  399/400    99%"},
      {400, 1, "Operations  " + bar(0) + "  1/400     1%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ApiSpec spec = load(numbered(c.operations));
    for (std::size_t i = 0; i < c.tested; ++i) operation(spec, fmt::format("/p{:03}", i), Method::GET).hits = 1;
    MarkdownReportOptions options;
    options.columns = MarkdownColumns();
    EXPECT_NE(render_markdown_report(spec.paths(), options).find("```\n" + c.line + "\n```\n"), std::string::npos);
  }
}

// Paths from the document go into code spans in table cells: control characters become escapes (a
// literal backslash is doubled, so that it reads apart from ESC), pipes are escaped and backticks get
// a longer fence, so that no path breaks the table.
TEST(MarkdownReport, PathsNeverBreakTheTable) {
  ApiSpec spec = load({{"get", "/a|b`c"},
                       {"get", "/x``y"},
                       {"get", "`/edge`"},
                       {"get", "/t\\u001b[2J\\nz\\u009b"},
                       {"get", "/b\\\\x1b\\u202e"}});
  MarkdownReportOptions options;
  options.columns = MarkdownColumns();
  const std::string report = render_markdown_report(spec.paths(), options);
  const std::string rows = report.substr(report.find("| | Method | Path |"));
  EXPECT_EQ(rows.substr(0, rows.find("\n\n")),
            "| | Method | Path |\n"
            "|:---:|--------|------|\n"
            "| \u274C | `GET` | ``/a\\|b`c`` |\n"
            "| \u274C | `GET` | `/b\\\\x1b\\u202e` |\n"
            "| \u274C | `GET` | `/t\\x1b[2J\\x0az\\x9b` |\n"
            "| \u274C | `GET` | ```/x``y``` |\n"
            "| \u274C | `GET` | `` `/edge` `` |");
}

TEST(MarkdownReport, EmptyDimensionDashIsPaddedLikeTheCounts) {
  ApiSpec spec = load({{"get", "/a", {}, 0}});
  operation(spec, "/a", Method::GET).hits = 1;
  MarkdownReportOptions options;
  options.columns = MarkdownColumns(std::uint8_t(MarkdownColumn::parameters));
  EXPECT_NE(render_markdown_report(spec.paths(), options)
                .find("```\n"
                      "Operations  " +
                      bar(20) +
                      "  1/1   100%\n"
                      "Parameters  " +
                      bar(0) +
                      "    \u2014\n"
                      "```\n"),
            std::string::npos);
}

// Row order is set by hand: paths /b, /z, /a, and /a's methods inserted POST, PUT, HEAD.
TEST(MarkdownReport, UntestedRowsSortByMethodRankThenPath) {
  ApiSpec spec(3, std::nullopt, std::nullopt);
  spec.insert_path("/b").insert(Method::GET);
  spec.insert_path("/z").insert(Method::DELETE);
  PathItem& a = spec.insert_path("/a");
  a.insert(Method::POST);
  a.insert(Method::PUT);
  a.insert(Method::HEAD);
  MarkdownReportOptions options;
  options.columns = MarkdownColumns();
  const std::string report = render_markdown_report(spec.paths(), options);
  EXPECT_NE(report.find("| \u274C | `DELETE` | `/z` |\n"
                        "| \u274C | `POST` | `/a` |\n"
                        "| \u274C | `GET` | `/b` |\n"
                        "| \u274C | `PUT` | `/a` |\n"
                        "| \u274C | `HEAD` | `/a` |\n"),
            std::string::npos)
      << report;
}

TEST(MarkdownReport, TestedRowsSortByStatusThenPath) {
  ApiSpec spec = load({{"get", "/a", {"x"}}, {"get", "/b", {"x"}}, {"get", "/c", {}}, {"get", "/d", {"x", "y"}}});
  exercise(operation(spec, "/a", Method::GET), 1, {Sent::fully});
  exercise(operation(spec, "/b", Method::GET), 1, {Sent::never});
  exercise(operation(spec, "/c", Method::GET), 1, {});
  exercise(operation(spec, "/d", Method::GET), 1, {Sent::fully, Sent::partly});
  MarkdownReportOptions options;
  options.columns = MarkdownColumns(std::uint8_t(MarkdownColumn::parameters));
  const std::string report = render_markdown_report(spec.paths(), options);
  EXPECT_NE(report.find("### \U0001F534 Tested (4)\n\n"
                        "| | Method | Path | Parameters |\n"
                        "|:---:|--------|------|:---:|\n"
                        "| \U0001F534 | `GET` | `/b` | 0/1 |\n"
                        "| \U0001F7E1 | `GET` | `/d` | 1/2 |\n"
                        "| \U0001F7E2 | `GET` | `/a` | 1/1 |\n"
                        "| \U0001F7E2 | `GET` | `/c` | 0/0 |\n"),
            std::string::npos)
      << report;
}

std::size_t count_lines_starting(const std::string& text, std::string_view prefix) {
  std::size_t n = 0;
  for (const std::string& line : lines_of(text)) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

TEST(MarkdownReport, LongListsFold) {
  const std::string row = "| \u274C | `GET` | `/p";
  MarkdownReportOptions options;
  options.columns = MarkdownColumns();
  {
    ApiSpec spec = load(numbered(11));
    const std::string report = render_markdown_report(spec.paths(), options);
    EXPECT_NE(report.find("| \u274C | `GET` | `/p009` |\n"
                          "\n"
                          "<details>\n"
                          "<summary>1 more</summary>\n"
                          "\n"
                          "| | Method | Path |\n"
                          "|:---:|--------|------|\n"
                          "| \u274C | `GET` | `/p010` |\n"
                          "\n"
                          "</details>\n"
                          "\n"
                          "---\n"),
              std::string::npos)
        << report;
  }
  {
    ApiSpec spec = load(numbered(50));
    const std::string report = render_markdown_report(spec.paths(), options);
    EXPECT_EQ(count_lines_starting(report, row), 50u);
    EXPECT_NE(report.find("<summary>40 more</summary>"), std::string::npos);
    EXPECT_NE(report.find("| `/p049` |\n\n</details>\n\n---\n"), std::string::npos) << report;
  }
  {
    ApiSpec spec = load(numbered(51));
    std::string report = render_markdown_report(spec.paths(), options);
    EXPECT_EQ(count_lines_starting(report, row), 50u);
    EXPECT_NE(report.find("| `/p049` |\n\n</details>\n\n\u2026 and 1 more\n\n---\n"), std::string::npos) << report;
    options.report_url = "r.html";
    report = render_markdown_report(spec.paths(), options);
    EXPECT_NE(report.find("</details>\n\n\u2026 and 1 more \u2014 [view full report](r.html)\n\n---\n"),
              std::string::npos)
        << report;
  }
}

TEST(MarkdownColumns, TextInBitOrder) {
  EXPECT_EQ(MarkdownColumns::all().text(), "parameters, keywords, responses, examples");
  EXPECT_EQ(MarkdownColumns().text(), "");
  MarkdownColumns columns;
  columns.insert(MarkdownColumn::examples);
  columns.insert(MarkdownColumn::parameters);
  EXPECT_EQ(columns.text(), "parameters, examples");
  EXPECT_EQ(MarkdownColumns(0xFF), MarkdownColumns::all());
}

}  // namespace
}  // namespace lumivore::openapi

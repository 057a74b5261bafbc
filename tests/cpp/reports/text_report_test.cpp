/*
 * Tests the plain-text coverage report. Each test builds an API document with the fixture's
 * `load`, records what was sent for each parameter with `exercise`, wraps the result in
 * `ApiCoverage` and renders it with `render_text_report` under some `TextReportOptions`. The
 * output is compared either against whole golden texts (layout, colours, widths) or, through
 * `lines_of` and `table_rows`, against rows flattened to "cell|cell|...". The options exercised
 * are `width`, `colored`, `show_missing`, `skip_covered` and `skip_empty`.
 */
#include "reports/text_report.h"

#include <gtest/gtest.h>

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

// Fixes the constructor's other two arguments at false and empty, so every test builds its
// coverage the same way.
ApiCoverage coverage_of(ApiSpec spec) { return ApiCoverage(std::move(spec), false, {}); }

// Builds the expected form of a red cell: SGR 31 before the text and a reset after it.
std::string red(std::string_view text) { return "\x1b[31m" + std::string(text) + "\x1b[0m"; }

// Splits at each '\n' and always keeps the piece after the last one. "a\nb" gives {"a", "b"}, a
// trailing newline gives a final "", and "" gives {""}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The table's rows (header and rule lines left out) as "cell|cell|...", cells split at runs of two
// or more spaces.
std::vector<std::string> table_rows(const std::string& report) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(report)) {
    // Drops blank lines, rule lines and the header line, so only operation and TOTAL rows remain.
    if (line.empty() || line.starts_with("-") || line.starts_with("Operation ")) continue;
    // Stops at the uncovered listing, so its lines are never read as table rows.
    if (line == "Uncovered Parameters:") break;
    std::string row;
    std::size_t at = 0;
    while (at < line.size()) {
      // Cells are separated by at least two spaces. The single space inside "GET /pets" therefore
      // stays in its cell, and "GET /pets      3" becomes "GET /pets|3".
      const std::size_t gap = line.find("  ", at);
      const std::string cell = line.substr(at, gap == std::string::npos ? std::string::npos : gap - at);
      // A line that starts with padding yields an empty first cell. Skipping it keeps a '|' off
      // the front of the row.
      if (!cell.empty()) row += (row.empty() ? "" : "|") + cell;
      if (gap == std::string::npos) break;
      // Jumps over the whole run of spaces. Trailing padding leaves `at` at npos and ends the row.
      at = line.find_first_not_of(' ', gap);
      if (at == std::string::npos) break;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TextReport, EmptyMap) {
  ApiCoverage coverage = coverage_of(load({}));
  TextReportOptions options;
  options.width = 66;  // the natural width: 30 + 9 + 9 + 10 + 8
  options.colored = true;
  options.show_missing = true;
  EXPECT_EQ(render_text_report(coverage, options),
            "Operation                        Params   Missed   Partial   Cover\n"
            "------------------------------------------------------------------\n"
            "TOTAL                                 0        0         0       -");
}

// One parameter never sent, one sent with a keyword lacking a failing value, one fully covered.
ApiCoverage three_parameters() {
  ApiSpec spec = load({{"get", "/pets", {"limit", "offset", "header:X-Trace"}}});
  // Each Sent value goes to the parameter in the same position in the list given to `load`.
  exercise(operation(spec, "/pets", Method::GET), 2, {Sent::never, Sent::partly, Sent::fully});
  return coverage_of(std::move(spec));
}

TEST(TextReport, ColouredRowsAtNaturalWidth) {
  ApiCoverage coverage = three_parameters();
  TextReportOptions options;
  // One column wider than the empty map's 66: the Cover column holds "33.33%" (6) after 3 spaces,
  // so it is 9 wide instead of 8.
  options.width = 67;
  options.colored = true;
  EXPECT_EQ(render_text_report(coverage, options),
            "Operation                        Params   Missed   Partial    Cover\n"
            "-------------------------------------------------------------------\n"
            "GET /pets                             3        " +
                red("1") + "         " + red("1") + "   " + red("33.33%") +
                "\n"
                "-------------------------------------------------------------------\n"
                "TOTAL                                 3        " +
                red("1") + "         " + red("1") + "   " + red("33.33%"));
  // The figures are checked once more without colour, through the row parser instead of a golden
  // text.
  options.colored = false;
  EXPECT_EQ(table_rows(render_text_report(coverage, options)),
            (std::vector<std::string>{"GET /pets|3|1|1|33.33%", "TOTAL|3|1|1|33.33%"}));
}

TEST(TextReport, Colours) {
  struct Case {
    const char* name;
    std::vector<OperationSpec> operations;
    std::vector<std::vector<Sent>> sent;
    std::vector<std::string> rows;  // with the colour code in front of each coloured row
  };
  const std::vector<std::string> ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const Sent F = Sent::fully;
  const Sent N = Sent::never;
  // 8 of 10 fully sent gives 80.00%. In the second case the TOTAL sums 5 parameters with 1 missed,
  // which is also 80% and therefore yellow, although one of its rows is red.
  const Case cases[] = {
      {"80 is yellow",
       {{"get", "/a", ten}},
       {{F, F, F, F, F, F, F, F, N, N}},
       {"33|GET /a|10|2|0|80.00%", "33|TOTAL|10|2|0|80.00%"}},
      {"below 80 is red, 100 green, the TOTAL by its sums",
       {{"get", "/a", {"x", "y", "z", "w"}}, {"get", "/b", {"x"}}},
       {{F, F, F, N}, {F}},
       {"31|GET /a|4|1|0|75.00%", "32|GET /b|1|0|0|100.00%", "33|TOTAL|5|1|0|80.00%"}},
      {"no parameters: no colour", {{"get", "/a", {}}}, {{}}, {"0|GET /a|0|0|0|-", "0|TOTAL|0|0|0|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = load(c.operations);
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      exercise(operation(spec, c.operations[i].path, Method::GET), 1, c.sent[i]);
    }
    ApiCoverage coverage = coverage_of(std::move(spec));
    TextReportOptions options;
    options.colored = true;
    std::vector<std::string> rows;
    for (std::string row : table_rows(render_text_report(coverage, options))) {
      // Every coloured cell of a row carries the same code; keep it once and strip the escapes.
      std::string code = "0";
      // Removes every "ESC[...m" from the row. `code` keeps the first sequence that is not the
      // reset, so red("1") leaves "31" and the bare "1".
      for (std::size_t at; (at = row.find("\x1b[")) != std::string::npos;) {
        const std::size_t end = row.find('m', at);
        const std::string sequence = row.substr(at + 2, end - at - 2);
        if (sequence != "0") {
          EXPECT_TRUE(code == "0" || code == sequence) << row;
          code = sequence;
        }
        row.erase(at, end - at + 1);
      }
      // A row with no sequence other than a reset is reported with "0".
      rows.push_back(code + "|" + row);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(TextReport, SkipCoveredAndSkipEmpty) {
  // /a: 4 parameters all covered; /b: 1 covered, 1 never sent; /c: 2 never sent; /d: no parameters.
  const std::vector<OperationSpec> ops = {
      {"get", "/a", {"p", "q", "r", "s"}}, {"get", "/b", {"x", "y"}}, {"get", "/c", {"u", "v"}}, {"get", "/d", {}}};
  struct Case {
    bool skip_covered;
    bool skip_empty;
    std::vector<std::string> rows;
  };
  // The TOTAL with nothing skipped counts 4+2+2+0 = 8 parameters with 3 missed, so 5/8 = 62.50%.
  // With skip_empty, /c and /d drop out, leaving 6 parameters with 1 missed: 5/6 = 83.33%.
  const Case cases[] = {
      {false,
       false,
       {"GET /a|4|0|0|100.00%", "GET /b|2|1|0|50.00%", "GET /c|2|2|0|0.00%", "GET /d|0|0|0|-", "TOTAL|8|3|0|62.50%"}},
      // Skipped covered operations still count as covered in the TOTAL.
      {true, false, {"GET /b|2|1|0|50.00%", "GET /c|2|2|0|0.00%", "TOTAL|8|3|0|62.50%"}},
      // Skipped empty operations count nowhere.
      {false, true, {"GET /a|4|0|0|100.00%", "GET /b|2|1|0|50.00%", "TOTAL|6|1|0|83.33%"}},
      {true, true, {"GET /b|2|1|0|50.00%", "TOTAL|6|1|0|83.33%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::document_text(ops));
    SCOPED_TRACE(c.skip_covered);
    SCOPED_TRACE(c.skip_empty);
    ApiSpec spec = load(ops);
    exercise(operation(spec, "/a", Method::GET), 1, {Sent::fully, Sent::fully, Sent::fully, Sent::fully});
    exercise(operation(spec, "/b", Method::GET), 1, {Sent::fully, Sent::never});
    exercise(operation(spec, "/c", Method::GET), 1, {Sent::never, Sent::never});
    // /d has no parameters, so no Sent values are given for it.
    exercise(operation(spec, "/d", Method::GET), 1, {});
    ApiCoverage coverage = coverage_of(std::move(spec));
    TextReportOptions options;
    options.skip_covered = c.skip_covered;
    options.skip_empty = c.skip_empty;
    options.show_missing = true;
    const std::string report = render_text_report(coverage, options);
    EXPECT_EQ(table_rows(report), c.rows);
    // The listing ignores skip_covered and passes over what skip_empty drops.
    const std::string listing = c.skip_empty
                                    ? "\n\nUncovered Parameters:\nGET /b:\n    query: y"
                                    : "\n\nUncovered Parameters:\nGET /b:\n    query: y\nGET /c:\n    query: u, v";
    // Checked with ends_with because the table above the listing differs from case to case.
    EXPECT_TRUE(report.ends_with(listing)) << report;
  }
}

TEST(TextReport, MissingParametersGroupByFirstLocation) {
  ApiSpec spec = load({{"get", "/a", {"limit", "header:X-Trace", "offset", "sent"}}, {"get", "/b", {"x"}}});
  // Only the three parameters never sent are listed; the partly sent one is not. They are grouped
  // by location in order of first appearance, so query (from "limit") comes before header, and
  // "offset" joins "limit" on the query line.
  exercise(operation(spec, "/a", Method::GET), 1, {Sent::never, Sent::never, Sent::never, Sent::partly});
  exercise(operation(spec, "/b", Method::GET), 1, {Sent::fully});
  ApiCoverage coverage = coverage_of(std::move(spec));
  TextReportOptions options;
  options.show_missing = true;
  // 5 parameters in all, and only /b's "x" is fully sent: 1/5 = 20.00%.
  EXPECT_TRUE(
      render_text_report(coverage, options)
          .ends_with("   20.00%\n\nUncovered Parameters:\nGET /a:\n    query: limit, offset\n    header: X-Trace"));
}

TEST(TextReport, NothingMissingAppendsNothing) {
  ApiSpec spec = load({{"get", "/a", {"x"}}});
  // A partly sent parameter is neither covered (0.00%) nor listed as uncovered, so no listing is
  // appended.
  exercise(operation(spec, "/a", Method::GET), 1, {Sent::partly});
  ApiCoverage coverage = coverage_of(std::move(spec));
  TextReportOptions options;
  options.show_missing = true;
  const std::string report = render_text_report(coverage, options);
  EXPECT_EQ(report.find("Uncovered"), std::string::npos);
  EXPECT_TRUE(report.ends_with("0.00%")) << report;
}

// GET /pets fully covered: natural widths 30, 9, 9, 10, 10 = 68.
ApiCoverage one_covered() {
  ApiSpec spec = load({{"get", "/pets", {"x"}}});
  exercise(operation(spec, "/pets", Method::GET), 1, {Sent::fully});
  return coverage_of(std::move(spec));
}

TEST(TextReport, WidthFitting) {
  ApiCoverage coverage = one_covered();
  TextReportOptions options;
  options.width = 68;
  const std::string natural =
      "Operation                        Params   Missed   Partial     Cover\n"
      "--------------------------------------------------------------------\n"
      "GET /pets                             1        0         0   100.00%\n"
      "--------------------------------------------------------------------\n"
      "TOTAL                                 1        0         0   100.00%";
  // At its natural width the table is unchanged: 30 + 9 + 9 + 10 + 10 = 68.
  EXPECT_EQ(render_text_report(coverage, options), natural);

  // Growing: the Operation column takes all 132 extra columns.
  options.width = 200;
  const std::vector<std::string> grown = lines_of(render_text_report(coverage, options));
  ASSERT_EQ(grown.size(), 5u);
  // 200 - 68 = 132 extra columns all go to Operation, which grows from 30 to 162: "Operation" (9)
  // plus 153 spaces.
  EXPECT_EQ(grown[0], "Operation" + std::string(153, ' ') + "   Params   Missed   Partial     Cover");
  EXPECT_EQ(grown[1], std::string(200, '-'));
  EXPECT_EQ(grown[2], "GET /pets" + std::string(153, ' ') + "        1        0         0   100.00%");
}

// A long path and one whose text holds terminal control sequences (from the document), both with a
// parameter never sent and one fully covered.
ApiCoverage hostile_and_long() {
  ApiSpec spec = load({{"post", "/organizations/repositories/collaborators/invitations", {"a", "b"}},
                       {"get", "/evil\\u001b]0;owned\\u0007\\u001b[2J\\u0085x", {"q\\\\\\u202e\\u001bz", "r"}}});
  exercise(operation(spec, "/organizations/repositories/collaborators/invitations", Method::POST), 1,
           {Sent::never, Sent::fully});
  exercise(operation(spec, "/evil\x1b]0;owned\x07\x1b[2J\xc2\x85x", Method::GET), 1, {Sent::never, Sent::fully});
  return coverage_of(std::move(spec));
}

// Golden texts at the natural width and at 80, 40 and 0 columns: only the Operation column folds,
// never below 20 columns, and the figures stay whole; control and bidirectional characters are shown
// as escapes (a backslash doubled), so the colours are the only escape sequences written.
TEST(TextReport, GoldenWidthsAndControlCharacters) {
  ApiCoverage coverage = hostile_and_long();
  TextReportOptions options;
  options.show_missing = true;
  // The Operation column is 58 wide at 95 columns: "POST " (5) plus the 53-character path. 95 - 58
  // leaves 37 for the figures.
  options.colored = true;
  // The four figure columns (9 + 9 + 10 + 9 wide) of a row, of the TOTAL row, and of a row's
  // continuation line.
  const std::string figures = "        2        " + red("1") + "         " + red("0") + "   " + red("50.00%");
  const std::string total = "        4        " + red("2") + "         " + red("0") + "   " + red("50.00%");
  const std::string header = "   Params   Missed   Partial    Cover";
  // Fills the figure columns of a continuation line, which carries only folded Operation text.
  const std::string blank(37, ' ');
  const auto cell = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  const auto lines = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
    return text;
  };
  // The path as the report shows it: each control character becomes "\x" with two hex digits, the
  // same form the listing uses.
  const std::string evil = "GET /evil\\x1b]0;owned\\x07\\x1b[2J\\x85x";
  const std::string listing =
      "\n\nUncovered Parameters:"
      "\nGET /evil\\x1b]0;owned\\x07\\x1b[2J\\x85x:\n    query: q\\\\\\u202e\\x1bz"
      "\nPOST /organizations/repositories/collaborators/invitations:\n    query: a";
  struct Case {
    std::uint64_t width;
    std::string table;
  };
  // At 80 columns the Operation column gets 80 - 37 = 43 and the long POST path folds after 43
  // characters. At 40 it cannot go below 20, so every line is 57 wide.
  const Case cases[] = {
      {95, lines({cell("Operation", 58) + header, std::string(95, '-'), cell(evil, 58) + figures,
                  "POST /organizations/repositories/collaborators/invitations" + figures, std::string(95, '-'),
                  cell("TOTAL", 58) + total})},
      {80, lines({cell("Operation", 43) + header, std::string(80, '-'), cell(evil, 43) + figures,
                  "POST /organizations/repositories/collaborat" + figures, cell("ors/invitations", 43) + blank,
                  std::string(80, '-'), cell("TOTAL", 43) + total})},
      // Narrower than 20 + 37 columns: the table stays 57 wide.
      {40, lines({cell("Operation", 20) + header, std::string(57, '-'), "GET /evil\\x1b]0;owne" + figures,
                  cell("d\\x07\\x1b[2J\\x85x", 20) + blank, "POST /organizations/" + figures,
                  "repositories/collabo" + blank, cell("rators/invitations", 20) + blank, std::string(57, '-'),
                  cell("TOTAL", 20) + total})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    options.width = c.width;
    EXPECT_EQ(render_text_report(coverage, options), c.table + listing);
  }
  // Width 0 is below the Operation column's floor just as 40 is, so both renders must give the
  // same text.
  options.width = 0;
  options.colored = false;
  const std::string at_zero = render_text_report(coverage, options);
  options.width = 40;
  EXPECT_EQ(at_zero, render_text_report(coverage, options));
  // With colour off and control characters escaped, neither ESC nor BEL may appear anywhere in the
  // output.
  EXPECT_EQ(at_zero.find('\x1b'), std::string::npos);
  EXPECT_EQ(at_zero.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace lumivore::openapi

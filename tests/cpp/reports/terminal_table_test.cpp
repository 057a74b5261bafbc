#include "reports/terminal_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/internal_stop.h"

namespace lumivore::openapi {
namespace {

using namespace reports;

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"GET /pets", 9},
      {"\x1b[31m12\x1b[0m", 2},                       // colour sequences take no room
      {"\x1b[1;38;5;208mx\x1b[m", 1},                 // longer SGR, bare reset
      {"\x1b]8;;http://x\x07link\x1b]8;;\x1b\\", 4},  // OSC ended by BEL and by ST
      {"\x1b(Bz", 1},                                 // ESC, intermediate, final
      {"\x1b[31", 0},                                 // unfinished sequence at the end
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},                // two CJK characters
      {"e\xcc\x81", 1},                               // e + combining acute accent
      {"a\tb\x01", 2},                                // controls
      {"\xe2\x9c\x85", 2},                            // emoji presentation: wide
      {"\xe2\x80\x94", 1},                            // em dash
      {"a\xff\xc3", 3},                               // bytes that are not UTF-8 count one each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_width(c.text), c.width);
  }
}

// A 3-column table: left-aligned column 0 that may fold down to 2 columns, right-aligned columns 1
// and 2 with two spaces on the left.
TerminalTable sample() {
  TerminalTable table(3);
  table.set_foldable(0, 2);
  table.set_spacing(1, 2, 0);
  table.set_spacing(2, 2, 0);
  table.set_alignment(1, ColumnAlignment::right);
  table.set_alignment(2, ColumnAlignment::right);
  table.add_row({"Name", "N", "Pct"});
  table.add_row({"alpha", "1", "50%"});
  table.add_row({"b\nsecond", "22", "\x1b[32m100%\x1b[0m"});
  table.add_rule(1);
  table.add_rule(2);
  table.add_rule(2);
  return table;
}

TEST(TerminalTable, Layout) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> width;
    std::string expected;
  };
  const std::string natural =
      "Name     N   Pct\n"
      "----------------\n"
      "alpha    1   50%\n"
      "----------------\n"
      "b       22  \x1b[32m100%\x1b[0m\n"
      "second          ";
  // Natural widths: 6, 2 + 2, 2 + 4 = 16.
  const Case cases[] = {
      {"natural", std::nullopt, natural},
      {"exact width changes nothing", 16, natural},
      {"growing widens the widest, leftmost of equals", 20,
       "Name         N   Pct\n"
       "--------------------\n"
       "alpha        1   50%\n"
       "--------------------\n"
       "b           22  \x1b[32m100%\x1b[0m\n"
       "second              "},
      {"only the foldable column narrows; its lines are cut", 14,
       "Name   N   Pct\n"
       "--------------\n"
       "alph   1   50%\n"
       "a             \n"
       "--------------\n"
       "b     22  \x1b[32m100%\x1b[0m\n"
       "seco          \n"
       "nd            "},
      {"below its floor the table stays wider than asked, figures whole", 3,
       "Na   N   Pct\n"
       "me          \n"
       "------------\n"
       "al   1   50%\n"
       "ph          \n"
       "a           \n"
       "------------\n"
       "b   22  \x1b[32m100%\x1b[0m\n"
       "se          \n"
       "co          \n"
       "nd          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample().render(c.width), c.expected);
  }
}

// One cell in a one-column table fitted to a width: how lines are cut.
TEST(TerminalTable, Cutting) {
  struct Case {
    const char* name;
    const char* cell;
    std::uint64_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"a sequence goes with the character after it", "ab\x1b[31mcd\x1b[0m", 2, "ab\n\x1b[31mcd\x1b[0m"},
      {"active colours end and restart at each cut", "\x1b[1m\x1b[31mabc\x1b[0mde", 2,
       "\x1b[1m\x1b[31mab\x1b[0m\n\x1b[1m\x1b[31mc\x1b[0md\ne "},
      {"a wide character that does not fit starts the next piece", "\xe6\x97\xa5\xe6\x9c\xac", 3,
       "\xe6\x97\xa5 \n\xe6\x9c\xac "},
      {"in a one-column piece a wide character stands alone", "\xe6\x97\xa5x", 1, "\xe6\x97\xa5\nx"},
      {"combining marks stay with their character", "e\xcc\x81x", 1, "e\xcc\x81\nx"},
      {"lines are cut one by one", "abc\nd", 2, "ab\nc \nd "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalTable table(1);
    table.set_foldable(0, 1);
    table.add_row({c.cell});
    EXPECT_EQ(table.render(c.width), c.expected);
  }
}

TEST(TerminalTable, MinimumWidthPadsButIsNeverCutIntoLines) {
  TerminalTable table(2);
  table.set_min_width(0, 8);
  table.set_spacing(1, 1, 1);
  table.set_foldable(0, 2);
  table.add_row({"abc", "x"});
  EXPECT_EQ(table.render(), "abc      x ");
  // Folding goes below the minimum; the text still fits, so no line is added.
  EXPECT_EQ(table.render(6), "abc x ");
  EXPECT_EQ(table.render(4), "ab x \nc    ");
}

TEST(TerminalTable, ColumnsThatDoNotFoldNeverNarrow) {
  TerminalTable table(2);
  table.set_spacing(1, 1, 0);
  table.add_row({"name", "1234"});
  EXPECT_EQ(table.render(3), "name 1234");
}

TEST(TerminalTable, GrowingStopsAtTheCap) {
  TerminalTable table(1);
  table.add_row({"x"});
  EXPECT_EQ(table.render(UINT64_MAX).size(), TerminalTable::kMaxGrowWidth);
  EXPECT_EQ(table.render(TerminalTable::kMaxGrowWidth - 1).size(), TerminalTable::kMaxGrowWidth - 1);
  // A table wider than the cap keeps its width.
  TerminalTable wide(1);
  wide.add_row({std::string(TerminalTable::kMaxGrowWidth + 5, 'y')});
  EXPECT_EQ(wide.render(UINT64_MAX).size(), TerminalTable::kMaxGrowWidth + 5);
}

TEST(TerminalTable, RulesAndMisuse) {
  TerminalTable table(1);
  EXPECT_EQ(table.render(), "");
  table.add_rule(0);
  EXPECT_EQ(table.render(), "");  // nothing to separate yet
  table.add_row({"ab"});
  table.add_rule(5);  // below the last row
  EXPECT_EQ(table.render(), "--\nab\n--");
  EXPECT_THROW(table.add_row({"a", "b"}), InternalStop);
  EXPECT_THROW(table.set_alignment(1, ColumnAlignment::right), InternalStop);
}

}  // namespace
}  // namespace lumivore::openapi

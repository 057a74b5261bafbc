// TerminalTable: a borderless text table for terminals, and the display width it measures with.
//
// What the terminal coverage report needs and nothing more: rows of cell texts, each cell possibly
// several lines ("\n"), columns with an alignment, spacing on either side and a minimum content
// width, horizontal rule lines of "-" between chosen rows, and fitting the whole table to a given
// width. Cells may carry ANSI escape sequences (colours); they take no room on screen.
//
// Layout:
//   - A column's content width is the widest display width among the lines of its cells, at least
//     its minimum; its width is that plus its left and right spacing.
//   - A row is as tall as its tallest cell; shorter cells get empty lines below. Each cell line is
//     preceded by the left spacing, filled with spaces to the content width on the side opposite its
//     alignment and followed by the right spacing. Columns are joined with nothing between them.
//   - A rule line is "-" over the whole table width. Lines are joined by "\n", with no final one.
//
// Fitting to a width W (render's argument):
//   - Shrinking, while the total width exceeds W: only foldable columns narrow (columns of figures
//     never do, so that no figure is ever cut). The narrowest foldable column above its fold floor
//     (the rightmost of equally narrow ones) loses one column, until the total is W or every
//     foldable column stands at its floor; a table that still does not fit stays wider than W. Then
//     every cell line wider than its column's content width is cut into consecutive pieces of at
//     most that width, without regard to words, and the pieces become lines of the cell.
//   - Growing, while the total is below W: the widest column (the leftmost of equally wide ones)
//     takes all the extra width; cell texts do not change.
//   - The minimum width only raises the natural width; shrinking may still go below it, and a cell
//     line is cut only where its own text is wider than the column (so padding never becomes a line
//     of its own).
//   - Growing stops at kMaxGrowWidth columns, so that an absurd width cannot make every line of the
//     text that long; a table already wider than that is not grown.
//
// Cutting keeps escape sequences well formed: a sequence goes with the visible character that follows
// it, and when a piece ends while a colour (an SGR sequence since the last reset) is active, the piece
// ends with a reset ESC "[0m" and the next piece starts with the active sequences again. A character
// two columns wide that meets a piece with one column left starts the next piece; in a column only
// one column wide it stands alone in its piece, one column too wide. Zero-width characters
// (combining marks, controls) stay with the character before them.
//
// Not thread-safe; a table is built, rendered and dropped by one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivore::reports {

// The number of terminal columns `text` takes: an ANSI escape sequence (CSI "ESC [ ... final",
// OSC "ESC ] ... BEL or ESC \", or ESC and one more character) 0, an East Asian wide character 2,
// combining marks and control characters 0, other characters 1 (widths from utf8proc), and a byte
// that is not valid UTF-8 1. "\n" is a control character like any other here: callers measure lines.
std::size_t display_width(std::string_view text);

enum class ColumnAlignment : std::uint8_t { left = 0, right = 1 };

class TerminalTable {
 public:
  // Growing a table to fit a width stops at this many columns.
  static constexpr std::size_t kMaxGrowWidth = 4096;

  // A table of `column_count` columns, no rows, every column left-aligned without spacing or
  // minimum width and not foldable, and no rule lines.
  explicit TerminalTable(std::size_t column_count);

  std::size_t column_count() const noexcept { return columns_.size(); }
  std::size_t row_count() const noexcept { return rows_.size(); }

  // Appends a row. REQUIRES: cells.size() == column_count(); otherwise stops with
  // "Table row has the wrong number of cells".
  void add_row(std::vector<std::string> cells);

  // Column settings. REQUIRES: column < column_count() (else "Table column out of range").
  void set_alignment(std::size_t column, ColumnAlignment alignment);
  void set_spacing(std::size_t column, std::size_t left, std::size_t right);
  void set_min_width(std::size_t column, std::size_t width);
  // Lets the column narrow when the table is too wide, down to `floor` columns (spacing included;
  // at least the spacing).
  void set_foldable(std::size_t column, std::size_t floor);

  // A rule line above row `row` (row_count() or more: below the last row, once rows are there).
  // Several rules at one place draw one line.
  void add_rule(std::size_t row);

  // The table as text, fitted to `width` when given, else at its natural width.
  std::string render(std::optional<std::uint64_t> width = std::nullopt) const;

 private:
  struct Column {
    ColumnAlignment alignment = ColumnAlignment::left;
    std::size_t left = 0;
    std::size_t right = 0;
    std::size_t min_width = 0;
    std::optional<std::size_t> fold_floor;  // absent: never narrows
  };

  Column& column(std::size_t index);

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::size_t> rules_;  // row indexes, as added
};

}  // namespace lumivore::reports

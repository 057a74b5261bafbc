// Rendering runs in three steps. Measure: each cell is split into its lines and each column takes
// the widest line it holds (its minimum width at least), spacing added. Fit: while the table is
// wider than the target, the narrowest column that may still narrow gives up columns, the rightmost
// of equals first; since narrowing keeps it the narrowest, it goes straight down to its floor or to
// the target in one step, so the loop runs once per foldable column, not once per column of width.
// A table narrower than the target gives the difference to its widest column (up to kMaxGrowWidth,
// so that an absurd target cannot allocate an absurd line). Cut: only when some column narrowed,
// each line wider than its column is cut into pieces that fit.
//
// Widths are display widths, not bytes: escape sequences count 0 and wide characters 2, measured
// with utf8proc so the result does not depend on the locale. The trap is colour in cut lines: a
// piece ends with a reset when colour is in force and the next piece starts by restating the SGR
// sequences in force, so that the padding between columns is never coloured and a colour does not
// leak into the next cell; escape sequences are held back until the next visible character, so that
// none ends a piece on its own.
#include "reports/terminal_table.h"

#include <utf8proc.h>

#include <algorithm>
#include <utility>

#include "core/internal_stop.h"

namespace lumivore::reports {
namespace {

constexpr char kEscape = '\x1b';

// One unit of a text: an escape sequence (width 0) or one character (a code point, or one byte that
// is not valid UTF-8).
struct Unit {
  std::size_t size = 0;   // bytes
  std::size_t width = 0;  // terminal columns
  bool escape = false;
};

// Length of the escape sequence starting at `at` (text[at] is ESC).
std::size_t escape_length(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size()) return 1;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (text[i] == '[') {
    // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E. A
    // byte outside these ends an unfinished sequence before it.
    ++i;
    while (i < text.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
    while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i < text.size() && byte(i) >= 0x40 && byte(i) <= 0x7E) ++i;
    return i - at;
  }
  if (text[i] == ']') {
    // OSC: up to BEL or ST (ESC "\"), or the end of the text.
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\x07') return i + 1 - at;
      if (text[i] == kEscape && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - at;
    }
    return i - at;
  }
  // ESC, intermediate bytes, one final byte.
  while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
  if (i < text.size() && byte(i) >= 0x30 && byte(i) <= 0x7E) ++i;
  return i - at;
}

Unit next_unit(std::string_view text, std::size_t at) {
  if (text[at] == kEscape) return Unit{escape_length(text, at), 0, true};
  utf8proc_int32_t code_point = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
  const utf8proc_ssize_t read = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &code_point);
  if (read <= 0) return Unit{1, 1, false};
  return Unit{static_cast<std::size_t>(read), static_cast<std::size_t>(utf8proc_charwidth(code_point)), false};
}

// Whether `sequence` is a CSI sequence ending in "m" (select graphic rendition), and whether it
// resets ("ESC[m", "ESC[0m").
bool is_sgr(std::string_view sequence) { return sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm'; }
bool is_sgr_reset(std::string_view sequence) {
  const std::string_view params = sequence.substr(2, sequence.size() - 3);
  return params.empty() || params == "0";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Cuts `line` into pieces of at most `width` columns (see the header on escape sequences and wide
// characters). REQUIRES: width > 0.
void cut_line(std::string_view line, std::size_t width, std::vector<std::string>& out) {
  std::string piece;
  std::size_t used = 0;
  std::string active;   // the SGR sequences in force at the end of `piece`
  std::string pending;  // escape sequences waiting for the next visible character
  const auto flush_pending = [&] {
    std::size_t at = 0;
    while (at < pending.size()) {
      const std::size_t n = escape_length(pending, at);
      const std::string_view sequence(pending.data() + at, n);
      if (is_sgr(sequence)) {
        if (is_sgr_reset(sequence)) {
          active.clear();
        } else {
          active.append(sequence);
        }
      }
      at += n;
    }
    piece += pending;
    pending.clear();
  };
  for (std::size_t at = 0; at < line.size();) {
    const Unit unit = next_unit(line, at);
    const std::string_view bytes = line.substr(at, unit.size);
    at += unit.size;
    if (unit.escape) {
      pending.append(bytes);
      continue;
    }
    if (unit.width > 0 && used > 0 && used + unit.width > width) {
      if (!active.empty()) piece += "\x1b[0m";
      out.push_back(std::move(piece));
      piece = active;
      used = 0;
    }
    flush_pending();
    piece.append(bytes);
    used += unit.width;
  }
  flush_pending();
  out.push_back(std::move(piece));
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = next_unit(text, at);
    width += unit.width;
    at += unit.size;
  }
  return width;
}

TerminalTable::TerminalTable(std::size_t column_count) : columns_(column_count) {}

TerminalTable::Column& TerminalTable::column(std::size_t index) {
  if (index >= columns_.size()) internal_stop("Table column out of range");
  return columns_[index];
}

void TerminalTable::add_row(std::vector<std::string> cells) {
  if (cells.size() != columns_.size()) internal_stop("Table row has the wrong number of cells");
  rows_.push_back(std::move(cells));
}

void TerminalTable::set_alignment(std::size_t index, ColumnAlignment alignment) { column(index).alignment = alignment; }

void TerminalTable::set_spacing(std::size_t index, std::size_t left, std::size_t right) {
  Column& c = column(index);
  c.left = left;
  c.right = right;
}

void TerminalTable::set_min_width(std::size_t index, std::size_t width) { column(index).min_width = width; }

void TerminalTable::set_foldable(std::size_t index, std::size_t floor) { column(index).fold_floor = floor; }

void TerminalTable::add_rule(std::size_t row) { rules_.push_back(row); }

std::string TerminalTable::render(std::optional<std::uint64_t> target) const {
  const std::size_t column_count = columns_.size();

  // Every cell as lines, and the natural widths.
  std::vector<std::vector<std::vector<std::string_view>>> lines(rows_.size());
  std::vector<std::size_t> content(column_count);
  for (std::size_t c = 0; c < column_count; ++c) content[c] = columns_[c].min_width;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    lines[r].resize(column_count);
    for (std::size_t c = 0; c < column_count; ++c) {
      lines[r][c] = split_lines(rows_[r][c]);
      for (std::string_view line : lines[r][c]) content[c] = std::max(content[c], display_width(line));
    }
  }
  std::vector<std::size_t> widths(column_count);
  std::vector<std::size_t> spacing(column_count);
  std::vector<std::size_t> floors(column_count);  // a column at its floor does not narrow
  std::size_t total = 0;
  for (std::size_t c = 0; c < column_count; ++c) {
    spacing[c] = columns_[c].left + columns_[c].right;
    widths[c] = spacing[c] + content[c];
    floors[c] = columns_[c].fold_floor ? std::max(*columns_[c].fold_floor, spacing[c]) : widths[c];
    total += widths[c];
  }

  bool shrunk = false;
  if (target && column_count > 0) {
    std::uint64_t want = *target;
    if (want > total && want > kMaxGrowWidth) want = std::max<std::uint64_t>(total, kMaxGrowWidth);
    while (total > want) {
      // The narrowest column that can still narrow, the rightmost of equals.
      std::size_t pick = column_count;
      for (std::size_t c = 0; c < column_count; ++c) {
        if (widths[c] > floors[c] && (pick == column_count || widths[c] <= widths[pick])) pick = c;
      }
      if (pick == column_count) break;
      // Narrowing keeps it the narrowest, so it takes every step down to its floor.
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(total - want, widths[pick] - floors[pick]));
      widths[pick] -= step;
      total -= step;
      shrunk = true;
    }
    if (total < want) {
      std::size_t pick = 0;
      for (std::size_t c = 1; c < column_count; ++c) {
        if (widths[c] > widths[pick]) pick = c;
      }
      widths[pick] += static_cast<std::size_t>(want - total);
      total = static_cast<std::size_t>(want);
    }
  }

  // Cut lines wider than their shrunk column.
  std::vector<std::vector<std::vector<std::string>>> cut(rows_.size());
  if (shrunk) {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      cut[r].resize(column_count);
      for (std::size_t c = 0; c < column_count; ++c) {
        const std::size_t room = widths[c] - spacing[c];
        bool any = false;
        for (std::string_view line : lines[r][c]) any = any || display_width(line) > room;
        if (!any) continue;
        std::vector<std::string>& pieces = cut[r][c];
        for (std::string_view line : lines[r][c]) {
          if (room == 0) {
            pieces.emplace_back();
          } else if (display_width(line) > room) {
            cut_line(line, room, pieces);
          } else {
            pieces.emplace_back(line);
          }
        }
        lines[r][c].assign(pieces.begin(), pieces.end());
      }
    }
  }

  std::vector<bool> rule_above(rows_.size() + 1, false);
  for (std::size_t row : rules_) rule_above[std::min(row, rows_.size())] = true;
  const std::string rule(total, '-');

  std::string out;
  bool first = true;
  const auto start_line = [&] {
    if (!first) out += '\n';
    first = false;
  };
  for (std::size_t r = 0; r <= rows_.size(); ++r) {
    if (rule_above[r] && (r < rows_.size() || !rows_.empty())) {
      start_line();
      out += rule;
    }
    if (r == rows_.size()) break;
    std::size_t height = 0;
    for (std::size_t c = 0; c < column_count; ++c) height = std::max(height, lines[r][c].size());
    for (std::size_t k = 0; k < height; ++k) {
      start_line();
      for (std::size_t c = 0; c < column_count; ++c) {
        const Column& column = columns_[c];
        const std::size_t room = widths[c] - spacing[c];
        const std::string_view text = k < lines[r][c].size() ? lines[r][c][k] : std::string_view();
        const std::size_t used = display_width(text);
        const std::size_t fill = used < room ? room - used : 0;
        out.append(column.left, ' ');
        if (column.alignment == ColumnAlignment::right) out.append(fill, ' ');
        out += text;
        if (column.alignment == ColumnAlignment::left) out.append(fill, ' ');
        out.append(column.right, ' ');
      }
    }
  }
  return out;
}

}  // namespace lumivore::reports

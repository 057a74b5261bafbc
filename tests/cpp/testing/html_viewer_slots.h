// Test helpers for HTML markup whose entry details wait in data blocks and whose schema viewers are
// stored as pieces (html_viewer_store.h): put every detail and every slot (with its figures) in place
// the way the page script does, so that tests can read the markup the reader sees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/html/html_viewer_store.h"

namespace lumivore::openapi::testing {

// `html` with each entry's detail block replaced by its markup.
inline std::string details_in_place(std::string_view html) {
  constexpr std::string_view kBlock = "<script type=\"text/x-lumivore-detail\"";
  std::string out;
  std::size_t at = 0;
  for (std::size_t block = html.find(kBlock); block != std::string_view::npos; block = html.find(kBlock, at)) {
    out.append(html.substr(at, block - at));
    const std::size_t open_end = html.find('>', block) + 1;
    const std::size_t close = html.find("</script>", open_end);
    out.append(html.substr(open_end, close - open_end));
    at = close + 9;
  }
  out.append(html.substr(at));
  return out;
}

// The numbers of a space-separated list.
inline std::vector<std::uint64_t> numbers_of(std::string_view list) {
  std::vector<std::uint64_t> numbers;
  while (!list.empty()) {
    const std::size_t space = std::min(list.find(' '), list.size());
    numbers.push_back(std::stoull(std::string(list.substr(0, space))));
    list.remove_prefix(std::min(space + 1, list.size()));
  }
  return numbers;
}

// The value of attribute `name` in the tag `tag`, or "" when it has none.
inline std::string_view attribute_of(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + key.size();
  return tag.substr(from, tag.find('"', from) - from);
}

// A viewer's markup with the figures of its slot's data-n and data-k put in place, as the page
// script does: the counted misses become hits, their rows' classes follow, and the "covered" figures
// replace the zeros.
inline std::string figures_in_place(const std::string& markup, std::string_view n, std::string_view k) {
  const std::vector<std::uint64_t> pairs = numbers_of(n);
  const std::vector<std::uint64_t> covered = numbers_of(k);
  constexpr std::string_view kRow = "<div class=\"sv-row";
  constexpr std::string_view kCell = "<span class=\"cell ";
  std::string out;
  std::size_t at = 0;
  std::size_t next_pair = 0;
  std::uint64_t skip = pairs.empty() ? 0 : pairs[0];
  for (std::size_t row = markup.find(kRow); row != std::string::npos && next_pair < pairs.size();
       row = markup.find(kRow, at)) {
    out.append(markup, at, row - at);
    // <div class="sv-row[ klass]"><span class="ln">N</span>, then the two cells
    const std::size_t ln = markup.find("<span", row);
    std::size_t cell = markup.find(kCell, ln);
    reports::LineCells states;
    std::string cells;
    for (reports::CellState* state : {&states.valid, &states.invalid}) {
      const std::size_t kind = cell + kCell.size();
      const std::size_t name = kind + 2;
      const std::size_t name_end = markup.find('"', name);
      const std::size_t text = name_end + 2;
      const std::size_t text_end = markup.find("</span>", text);
      const std::string_view state_name(markup.data() + name, name_end - name);
      std::string shown = markup.substr(text, text_end - text);
      *state = state_name == "hit"    ? reports::CellState::hit
               : state_name == "miss" ? reports::CellState::miss
               : state_name == "na"   ? reports::CellState::na
                                      : reports::CellState::empty;
      if (*state == reports::CellState::miss && next_pair < pairs.size() && skip-- == 0) {
        *state = reports::CellState::hit;
        shown = std::to_string(pairs[next_pair + 1]);
        next_pair += 2;
        skip = next_pair < pairs.size() ? pairs[next_pair] : 0;
      }
      cells += std::string(kCell) + markup[kind] + ' ' +
               std::string(*state == reports::CellState::hit ? "hit" : state_name) + "\">" + shown + "</span>";
      cell = text_end + 7;
    }
    const std::string_view klass = reports::line_class(states);
    out += std::string(kRow) + (klass.empty() ? "" : " ") + std::string(klass) + "\">";
    out.append(markup, ln, markup.find(kCell, ln) - ln);
    out += cells;
    at = cell;
  }
  out.append(markup, at);
  if (covered.empty()) return out;
  std::size_t figure = 0;
  std::string done;
  at = 0;
  while (figure < covered.size()) {
    const std::size_t summary = out.find("<span class=\"ref-components-summary\">", at);
    const std::size_t stats = out.find("<span class=\"ref-component-stats\">", at);
    const std::size_t next = std::min(summary, stats);
    if (next == std::string::npos) break;
    const std::size_t number = out.find('>', next) + 1;
    const std::size_t number_end = out.find_first_not_of("0123456789", number);
    done.append(out, at, number - at);
    done += std::to_string(covered[figure++]);
    at = number_end;
  }
  done.append(out, at);
  return done;
}

// `html` with each detail in place and each `<div class="sv-slot" data-v="N" data-c="ids" ...></div>`
// replaced by its pieces, the marker "<v>" in them by N, and its figures in place. `piece(id)` gives a
// piece's markup.
template <typename Piece>
std::string viewers_in_place(std::string_view detailed, Piece piece) {
  constexpr std::string_view kSlot = "<div class=\"sv-slot\" data-v=\"";
  const std::string all = details_in_place(detailed);
  const std::string_view html = all;
  std::string out;
  std::size_t at = 0;
  for (std::size_t slot = html.find(kSlot); slot != std::string_view::npos; slot = html.find(kSlot, at)) {
    out.append(html.substr(at, slot - at));
    const std::size_t number = slot + kSlot.size();
    const std::size_t number_end = html.find('"', number);
    const std::string viewer(html.substr(number, number_end - number));
    const std::size_t tag_end = html.find('>', number_end);
    const std::string_view tag = html.substr(slot, tag_end - slot);
    std::string markup;
    for (const std::uint64_t id : numbers_of(attribute_of(tag, "data-c"))) markup += piece(id);
    for (std::size_t m = markup.find("<v>"); m != std::string::npos; m = markup.find("<v>", m)) {
      markup.replace(m, 3, viewer);
      m += viewer.size();
    }
    out += figures_in_place(markup, attribute_of(tag, "data-n"), attribute_of(tag, "data-k"));
    at = html.find("</div>", tag_end) + 6;
  }
  out.append(html.substr(at));
  return out;
}

inline std::string viewers_in_place(std::string_view html, const reports::HtmlViewerStore& store) {
  return viewers_in_place(html, [&](std::size_t id) { return store.piece(id); });
}

// A whole page with its viewers in place and its piece blocks removed.
inline std::string page_with_viewers_in_place(const std::string& page) {
  constexpr std::string_view kBlock = "<script type=\"text/x-lumivore-viewer\" id=\"svp";
  std::vector<std::string> pieces;
  std::string rest;
  std::size_t at = 0;
  for (std::size_t block = page.find(kBlock); block != std::string::npos; block = page.find(kBlock, at)) {
    rest.append(page, at, block - at);
    const std::size_t open_end = page.find('>', block) + 1;
    const std::size_t close = page.find("</script>", open_end);
    EXPECT_EQ(page.substr(block + kBlock.size(), open_end - 2 - block - kBlock.size()), std::to_string(pieces.size()));
    pieces.push_back(page.substr(open_end, close - open_end));
    at = close + 9;
    if (at < page.size() && page[at] == '\n') ++at;
  }
  rest.append(page, at);
  return viewers_in_place(rest, [&](std::size_t id) { return id < pieces.size() ? pieces[id] : std::string(); });
}

}  // namespace lumivore::openapi::testing

// Test helpers for HTML markup whose entry details wait in data blocks and whose schema viewers are
// stored as pieces (html_viewer_store.h): put every detail and every slot in place the way the page
// script does, so that tests can read the markup the reader sees.
#pragma once

#include <gtest/gtest.h>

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

// `html` with each detail in place and each `<div class="sv-slot" data-v="N" data-c="ids"></div>`
// replaced by its pieces, the marker "<v>" in them by N. `piece(id)` gives a piece's markup.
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
    const std::size_t ids = html.find("data-c=\"", number_end) + 8;
    const std::size_t ids_end = html.find('"', ids);
    std::string markup;
    std::string_view list = html.substr(ids, ids_end - ids);
    while (!list.empty()) {
      const std::size_t space = std::min(list.find(' '), list.size());
      markup += piece(std::stoul(std::string(list.substr(0, space))));
      list.remove_prefix(std::min(space + 1, list.size()));
    }
    for (std::size_t m = markup.find("<v>"); m != std::string::npos; m = markup.find("<v>", m)) {
      markup.replace(m, 3, viewer);
      m += viewer.size();
    }
    out += markup;
    at = html.find("</div>", ids_end) + 6;
  }
  out.append(html.substr(at));
  return out;
}

inline std::string viewers_in_place(std::string_view html, const HtmlViewerStore& store) {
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

/*
 * Renders one item's viewer into a scratch buffer with the viewer number and traffic figures held
 * back, then cuts it into pieces. Each piece is stored once in a map keyed by its own markup. The
 * slot written to `out` names its pieces by id and carries the held-back figures. append_pieces
 * writes whatever pieces have been kept up to that call.
 */
#include "reports/html/html_viewer_store.h"

#include <algorithm>
#include <string_view>

#include "core/internal_stop.h"

namespace lumivore::reports {

void HtmlViewerStore::append_slot(const SchemaTree& tree, bool header, std::uint64_t viewer, std::string& out) {
  scratch_.clear();
  cuts_.clear();
  later_.cells.clear();
  later_.covered.clear();
  // Rendering with kViewerNumberLater puts the marker where the number goes, so the same
  // definition yields identical markup in every item and maps to one piece. The real number goes
  // only into data-v.
  render_ref_components(tree, header, kViewerNumberLater, scratch_, &cuts_, &later_);
  // Adding the buffer's end as a last cut makes the loop below reach the end of the markup.
  cuts_.push_back(scratch_.size());
  out += "<div class=\"sv-slot\" data-v=\"";
  out += std::to_string(viewer);
  out += "\" data-c=\"";
  std::size_t from = 0;
  bool first = true;
  for (const std::size_t to : cuts_) {
    // A cut equal to the previous offset marks an empty piece, which gets no id.
    if (to == from) continue;
    const std::string_view piece(scratch_.data() + from, to - from);
    from = to;
    // unordered_map nodes keep their keys in place across rehashing, so the pointer kept in
    // pieces_ stays valid as pieces are added. A repeated piece reuses the id it got first.
    auto [at, added] = ids_.try_emplace(std::string(piece), static_cast<std::uint32_t>(pieces_.size()));
    if (added) pieces_.push_back(&at->first);
    if (!first) out += ' ';
    first = false;
    out += std::to_string(at->second);
  }
  out += '"';
  append_later_figures(out);
  out += "></div>";
}

void HtmlViewerStore::append_later_figures(std::string& out) const {
  // Example: cells {0, 0, 5, 0, 7} give data-n="2 5 1 7": two zero counts skipped before 5, one
  // before 7. Zero counts after the last nonzero one write nothing.
  std::size_t skipped = 0;
  bool first = true;
  for (const std::uint64_t count : later_.cells) {
    if (count == 0) {
      ++skipped;
      continue;
    }
    out += first ? " data-n=\"" : " ";
    first = false;
    out += std::to_string(skipped);
    out += ' ';
    out += std::to_string(count);
    skipped = 0;
  }
  if (!first) out += '"';
  // data-k is all or nothing: once any figure is not 0, every figure is written, so their
  // positions match the summaries in document order.
  if (std::all_of(later_.covered.begin(), later_.covered.end(), [](std::uint64_t n) { return n == 0; })) return;
  out += " data-k=\"";
  for (std::size_t i = 0; i < later_.covered.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(later_.covered[i]);
  }
  out += '"';
}

void HtmlViewerStore::append_pieces(std::string& out) const {
  for (std::size_t id = 0; id < pieces_.size(); ++id) {
    append_data_block("text/x-lumivore-viewer", " id=\"svp" + std::to_string(id) + "\"", *pieces_[id], out);
    out += '\n';
  }
}

void append_data_block(std::string_view type, std::string_view attributes, std::string_view markup, std::string& out) {
  // Escaped document text never holds "<", so only our own markup could end the block early.
  if (markup.find("</script") != std::string_view::npos || markup.find("<!--") != std::string_view::npos) {
    internal_stop("Deferred markup would end its data block");
  }
  out += "<script type=\"";
  out += type;
  out += '"';
  out += attributes;
  out += '>';
  out += markup;
  out += "</script>";
}

}  // namespace lumivore::reports

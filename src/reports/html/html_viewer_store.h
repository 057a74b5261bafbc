// The schema viewers of a page, each distinct piece stored once and shown on demand.
//
// A large document repeats itself in its viewers: local-reference bundling copies every definition a
// schema reaches into that schema, so one definition (an object's metadata, an error shape) shows up
// in the viewer of every parameter that reaches it. Written out in place, the viewers of a
// 1,100-operation document made a 38 MB page that took seconds to load, although almost all of it
// sits in closed entries.
//
// So the page carries each viewer as a slot in its entry,
//   <div class="sv-slot" data-v="{viewer number}" data-c="{piece ids}"[ data-n="{counts}"][ data-k="{covered}"]></div>
// and every distinct piece once, at the end of the page, as an inert script data block,
//   <script type="text/x-lumivore-viewer" id="svp{id}">{markup}</script>
// The page script joins a slot's pieces, puts the viewer number where the markup holds the marker
// "<v>" (html_schema_viewer.h), puts the counts in place and puts the result in the slot's place
// when the entry is first shown (opened, expanded, or holding the target of the address's fragment).
// The reader sees the same viewer the writer would have put in place.
//
// Pieces are cut at component boundaries (render_ref_components), and the viewer number and the
// recorded figures are left out of them (LaterFigures), so that a definition shows up as one piece
// whatever the traffic did to it, and the page does not grow with the traffic. The figures travel in
// the slot, and only those that differ from a page without traffic:
//   data-n  the cells written as a miss that have a count, as pairs "{skipped} {count}": the number
//           of such cells passed over since the previous pair (at zero) and the count of the next;
//           the cell becomes a hit showing the count, and its row's class follows (line_class);
//   data-k  every "covered" figure of the viewer in document order (a components block's summary,
//           "{n} covered", then its components' stats, "{n} of {total} keywords"), when one is not 0.
// A piece is viewer markup, in which every text of the document is escaped: it holds no "<" that is
// not ours, so neither "</script" nor "<!--" can end or change its data block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reports/html/html_schema_viewer.h"

namespace lumivore::reports {

// Writes `<script type="{type}"{attributes}>{markup}</script>`: markup that the page script puts in
// place later, inert until then. Stops with "Deferred markup would end its data block" should the
// markup hold "</script" or "<!--", which escaped document text never does.
void append_data_block(std::string_view type, std::string_view attributes, std::string_view markup, std::string& out);

class HtmlViewerStore {
 public:
  HtmlViewerStore() = default;
  // Moves keep the pieces where they are; a copy would leave the id list pointing into the original.
  HtmlViewerStore(HtmlViewerStore&&) = default;
  HtmlViewerStore& operator=(HtmlViewerStore&&) = default;
  HtmlViewerStore(const HtmlViewerStore&) = delete;
  HtmlViewerStore& operator=(const HtmlViewerStore&) = delete;

  // Writes the slot of one item's viewer to `out` and keeps its pieces.
  void append_slot(const SchemaTree& tree, bool header, std::uint64_t viewer, std::string& out);

  // Every kept piece as its data block, in id order.
  void append_pieces(std::string& out) const;

  std::size_t piece_count() const noexcept { return pieces_.size(); }
  // The markup of piece `id`. REQUIRES: id < piece_count().
  const std::string& piece(std::size_t id) const { return *pieces_[id]; }

 private:
  // The data-n and data-k attributes of the slot just rendered, when it has such figures.
  void append_later_figures(std::string& out) const;

  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<const std::string*> pieces_;  // the keys of ids_, by id
  std::string scratch_;
  std::vector<std::size_t> cuts_;
  LaterFigures later_;
};

}  // namespace lumivore::reports

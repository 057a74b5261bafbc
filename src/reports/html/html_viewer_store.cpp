#include "reports/html/html_viewer_store.h"

#include <string_view>

#include "core/internal_stop.h"

namespace lumivore::openapi {

void HtmlViewerStore::append_slot(const SchemaTree& tree, bool header, std::uint64_t viewer, std::string& out) {
  scratch_.clear();
  cuts_.clear();
  render_ref_components(tree, header, kViewerNumberLater, scratch_, &cuts_);
  cuts_.push_back(scratch_.size());
  out += "<div class=\"sv-slot\" data-v=\"";
  out += std::to_string(viewer);
  out += "\" data-c=\"";
  std::size_t from = 0;
  bool first = true;
  for (const std::size_t to : cuts_) {
    if (to == from) continue;
    const std::string_view piece(scratch_.data() + from, to - from);
    from = to;
    auto [at, added] = ids_.try_emplace(std::string(piece), static_cast<std::uint32_t>(pieces_.size()));
    if (added) pieces_.push_back(&at->first);
    if (!first) out += ' ';
    first = false;
    out += std::to_string(at->second);
  }
  out += "\"></div>";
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

}  // namespace lumivore::openapi

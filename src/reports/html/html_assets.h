// The fixed texts of the HTML report: style sheet, page script, icon sprite and favicon.
//
// The style sheet and the script are html_style_sheet.css and html_page_script.js beside this file,
// turned into string literals at build time (cmake/embed_html_assets.cmake); each text starts with a
// line break, so that it begins on a line of its own inside its element.
//
// Every page carries them whole and unchanged, so the page works offline apart from its web font.
// They are written for the markup of html_report.h, html_operation_entry.h, html_schema_viewer.h
// and html_responses.h; the class names, ids and data attributes used there are the contract.
//
// Style sheet: entries off screen are not laid out (content-visibility); one dark theme (custom
// properties on :root, no light variant); any element of class
// `magnitude` with `--pct` (0 to 100) gets `--magnitude`, a colour blended in OKLCH from danger
// (0) to warning (50) to the coverage-positive green (100). Hiding is done here, never in script:
// entries whose `data-covered` state lacks its `data-show-<state>` attribute on the body, deprecated
// entries without `data-show-deprecated`, entries with `data-search-hide`, and groups with
// `data-empty`. Entries open through their hidden checkbox without script.
//
// Page script (runs once the document is parsed): puts an entry's detail and its schema viewers in
// place when the entry is first shown (opened, expanded and near the screen, or holding the target of
// a "#acc{viewer}-ref-{name}" fragment; html_viewer_store.h); opens the group named by a "#group-" fragment;
// opens every `details` and entry around the target of a clicked reference link; sets cell
// tooltips (`data-tip`) the first time the pointer rests on a cell; fills in the relative age of
// the generation time; filter chips (state in the chips' `on` class, the body's `data-show-*`
// attributes and the address's `filter` query parameter, replaced in history, never pushed); a
// search with a 150 ms pause; the empty state; expand and collapse all.
//
// Icon sprite: an `svg` kept out of the layout, with the symbols icon-arrow (a chevron pointing
// up), icon-ref, icon-close, icon-check, icon-half, icon-x, icon-search and the product mark
// lv-mark; every icon on the page is a `use` of one of them.
#pragma once

#include <string_view>

namespace lumivore::reports {

// The content of the page's `style` element.
std::string_view html_style_sheet() noexcept;
// The content of the page's `script` element.
std::string_view html_page_script() noexcept;
// The whole sprite element, `<svg style="display:none">...</svg>`.
std::string_view html_icon_sprite() noexcept;
// The favicon's target: an SVG data URI of the product mark, ready for a double-quoted attribute.
std::string_view html_favicon_href() noexcept;

}  // namespace lumivore::reports

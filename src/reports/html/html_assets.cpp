/*
 * Holds the icon sprite and the favicon as compile-time constants in an anonymous namespace and
 * hands them out as views, so the views point at static storage, stay valid for the whole run, and
 * no call copies or allocates.
 */
#include "reports/html/html_assets.h"

namespace lumivore::reports {
namespace {

// Built from adjacent raw-string pieces, which join into one element with nothing between them;
// the SVG delimiter lets double quotes stand unescaped. Each symbol id is the target of a `use
// href="#..."` in the page markup (append_entry_row builds "#icon-" plus "check", "half" or "x",
// and "#icon-arrow"), so renaming an id breaks every icon that uses it.
constexpr std::string_view kIconSprite =
    R"SVG(<svg xmlns="http://www.w3.org/2000/svg" style="display:none">)SVG"
    R"SVG(<symbol id="icon-arrow" viewBox="0 0 24 24"><path d="M6 15l6-6 6 6" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-ref" viewBox="0 0 24 24"><g fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4l-1.1 1.1"/><path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4l1.1-1.1"/></g></symbol>)SVG"
    R"SVG(<symbol id="icon-close" viewBox="0 0 24 24"><path d="M6 6l12 12M18 6L6 18" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-check" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="currentColor" opacity="0.18"/><path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-half" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" stroke-width="2.4"/><path d="M12 3a9 9 0 0 1 0 18z" fill="currentColor"/></symbol>)SVG"
    R"SVG(<symbol id="icon-x" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="currentColor" opacity="0.18"/><path d="M8.5 8.5l7 7M15.5 8.5l-7 7" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-search" viewBox="0 0 24 24"><g fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"><circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/></g></symbol>)SVG"
    R"SVG(<symbol id="lv-mark" viewBox="0 0 24 24"><rect x="2" y="4.5" width="20" height="3" rx="1.5" fill="#51cd78"/><rect x="2" y="10.5" width="14" height="3" rx="1.5" fill="#f5b74c"/><rect x="2" y="16.5" width="9" height="3" rx="1.5" fill="#f76f61"/></symbol>)SVG"
    R"SVG(</svg>)SVG";

// The product mark as a data URI: single quotes inside, "#" "<" ">" percent-encoded.
constexpr std::string_view kFaviconHref =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E"
    "%3Crect x='2' y='4.5' width='20' height='3' rx='1.5' fill='%2351cd78'/%3E"
    "%3Crect x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'/%3E"
    "%3Crect x='2' y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'/%3E"
    "%3C/svg%3E";

}  // namespace

// Both accessors only return the constexpr views, so they cannot throw and may be called at any
// time, including during static initialization of other files.
std::string_view html_icon_sprite() noexcept { return kIconSprite; }
std::string_view html_favicon_href() noexcept { return kFaviconHref; }

}  // namespace lumivore::reports

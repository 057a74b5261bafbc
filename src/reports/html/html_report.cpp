// The page is one string grown in document order, sized up front for the inline assets. Only the
// filter bar breaks that order: it stands above the groups but shows counts of every entry, so the
// walk over the operations writes each entry into its group's own buffer (a map ordered by slug,
// "other" last; inside a group, the document's path order), counts states on the way, and only then
// are the bar and the groups appended. The schema viewers of all entries go into one store
// (HtmlPageNumbers), so a viewer shared by many operations is written once, after the footer.
//
// Figures: a percent shown in tenths is floor(covered * 1000 / total) on 128-bit integers (no
// overflow, no floating-point error), then kept within 0.1 to 99.9 when 0 < covered < total
// (shown_steps), so a partial figure never reads "0.0" or "100.0". The `--pct` that a ring or bar
// is drawn from is the exact double, written in its shortest text.
#include "reports/html/html_report.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <vector>

#include "core/ascii.h"
#include "reports/coverage_summary.h"
#include "reports/html/html_assets.h"
#include "reports/html/html_escape.h"
#include "reports/html/html_operation_entry.h"
#include "reports/report_version.h"
#include "reports/shown_percent.h"

namespace lumivore::reports {

using openapi::ApiSpec;
using openapi::PathEntry;
namespace {

// Link targets of the footer and the web-font service.
constexpr std::string_view kFeedbackUrl = "https://lumivore.dev/feedback";
constexpr std::string_view kProductUrl = "https://lumivore.dev";
constexpr std::string_view kFontStylesheetUrl =
    "https://fonts.googleapis.com/css2?family=Poppins:ital,wght@0,300;0,400;0,500;0,600;0,700;1,400;1,700&display=swap";
constexpr std::string_view kFontHost = "https://fonts.googleapis.com";
constexpr std::string_view kFontFileHost = "https://fonts.gstatic.com";

// Accepts only ASCII lower-case letters and digits. A name made wholly of these is used unchanged
// as its own slug. An empty text also passes all_lower_alnum, so callers reject empty names first.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c); }
bool all_lower_alnum(std::string_view text) { return std::all_of(text.begin(), text.end(), is_lower_alnum); }

// Returns an empty view when the text is empty or all whitespace. Otherwise it returns the span
// from the first to the last non-space character, so "  Pets \n" gives "Pets".
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Zero counts as one digit. For example, 12345 has 5 digits. metric_state adds the two counts'
// digits to choose the compact "x / y" wording.
std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// floor(covered * 1000 / total) on the integers, clamped to 32 bits: the percent in tenths.
std::uint32_t truncated_tenths(std::uint64_t covered, std::uint64_t total) {
  // Requires total > 0. Both callers check for a zero total before calling. The product is taken
  // in 128 bits so that covered * 1000 cannot wrap. For example, 2 of 3 gives 2000 / 3 = 666,
  // shown as "66.6". The result saturates at the 32-bit maximum only when covered is millions of
  // times larger than total.
  const unsigned __int128 tenths = static_cast<unsigned __int128>(covered) * 1000u / total;
  return tenths > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(tenths);
}

// Writes the tenths as a one-decimal number: 666 gives "66.6", 1000 gives "100.0", and 5 gives
// "0.5".
void append_tenths(std::uint64_t tenths, std::string& out) {
  out += std::to_string(tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

// Collects one group while page_view walks the operations. `entries` is the concatenated markup of
// its entries in walk order. The three state counters always sum to `operations`, and the keyword
// sums feed the group's bar and percent.
struct OperationGroup {
  std::string name;
  std::string entries;
  std::uint64_t full_keywords = 0;
  std::uint64_t total_keywords = 0;
  std::uint32_t operations = 0;
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
};

// Slugs in byte order, "other" last.
struct SlugOrder {
  // "other" compares greater than every other slug. Two "other" slugs compare equal (false both
  // ways), which keeps the ordering strict and weak, as std::map requires.
  bool operator()(const std::string& a, const std::string& b) const {
    const bool a_other = a == "other";
    const bool b_other = b == "other";
    if (a_other || b_other) return !a_other && b_other;
    return a < b;
  }
};

struct PageCounts {
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
  std::uint32_t deprecated = 0;
};

// Holds one metric card's inputs for metric_state. `unit` follows the counts when something is
// covered, and `empty_text` replaces them when nothing is.
struct Card {
  std::string_view title;
  std::string_view description;
  std::uint64_t covered;
  std::uint64_t total;
  std::string_view unit;
  std::string_view empty_text;
};

void append_card(const Card& card, std::string& out) {
  const MetricState m = metric_state(card.covered, card.total, card.unit, card.empty_text);
  out += "<div class=\"mc magnitude ";
  out += m.state_class;
  out += "\" style=\"--pct: ";
  // exact_percent is 0 for neutral and uncovered cards, so their ring draws empty. A covered card
  // gets exactly 100.
  out += shortest_css_number(m.exact_percent);
  out += "\"><div class=\"mc-head\"><span class=\"mc-title\">";
  out += card.title;
  out += "</span><span class=\"mc-state\"></span></div><div class=\"mc-desc\">";
  out += card.description;
  out += "</div><div class=\"mc-body\"><div class=\"mc-arc\"></div><div class=\"mc-num\"><span class=\"big\">";
  switch (m.kind) {
    case MetricKind::neutral:
      // Neutral means a total of 0: the card shows an em dash instead of a number.
      out += "\u2014";
      break;
    case MetricKind::uncovered:
      out += '0';
      break;
    case MetricKind::covered:
      out += "100";
      break;
    case MetricKind::partial:
      append_tenths(m.display_tenths, out);
      break;
  }
  out += "<span class=\"unit\">%</span></span><span class=\"sub\">";
  if (m.has_counts) {
    // Compact wording is chosen when the two counts have 9 or more digits together. For example,
    // 12345 of 67890 has 10 digits and reads "12345 / 67890 covered".
    out += m.compact ? fmt::format("{} / {} {}", m.covered, m.total, m.text)
                     : fmt::format("{} of {} {}", m.covered, m.total, m.text);
  } else {
    out += m.text;
  }
  out += "</span></div></div><div class=\"mc-accent\"><span class=\"fill\"></span></div></div>";
}

void append_filter_chip(std::string_view filter, bool on, std::string_view label, std::uint32_t count,
                        std::string& out) {
  out += "<button type=\"button\" class=\"filter-chip ";
  out += filter;
  // `on` decides both the " on" class and aria-pressed, so the chip's look and its accessible
  // state always match.
  out += on ? " on\" data-filter=\"" : "\" data-filter=\"";
  out += filter;
  out += on ? "\" aria-pressed=\"true\">" : "\" aria-pressed=\"false\">";
  out += "<span class=\"dot\"></span>";
  out += label;
  out += "<span class=\"ct\">";
  out += std::to_string(count);
  out += "</span></button>";
}

std::string filter_bar(const PageCounts& counts) {
  std::string bar;
  bar.reserve(2048);
  bar +=
      "<div class=\"coverage-tools\"><div class=\"search-bar\">"
      "<svg class=\"search-icon\" aria-hidden=\"true\" width=\"13\" height=\"13\"><use href=\"#icon-search\"/></svg>"
      "<label class=\"sr-only\" for=\"search-input\">Search</label>"
      "<input type=\"text\" id=\"search-input\" class=\"search-input\" placeholder=\"Search operations...\">"
      "<button type=\"button\" class=\"clear-btn\" aria-label=\"Clear search\">"
      "<svg width=\"10\" height=\"10\"><use href=\"#icon-close\"/></svg></button></div>";
  bar +=
      "<div class=\"filter-group\" role=\"group\" aria-label=\"Coverage filters\">"
      "<span class=\"filter-group-label\">Show</span>";
  // The three state chips start pressed, matching the data-show-covered, data-show-partial and
  // data-show-uncovered attributes that append_head puts on the body.
  append_filter_chip("covered", true, "Covered", counts.covered, bar);
  append_filter_chip("partial", true, "Partial", counts.partial, bar);
  append_filter_chip("uncovered", true, "Uncovered", counts.uncovered, bar);
  // The deprecated chip appears only when at least one entry is deprecated, and it starts
  // unpressed. It has no matching attribute on the body.
  if (counts.deprecated > 0) {
    bar += "<span class=\"filter-divider\" aria-hidden=\"true\"></span>";
    append_filter_chip("deprecated", false, "Deprecated", counts.deprecated, bar);
  }
  bar += "</div>";
  bar +=
      "<button type=\"button\" class=\"toggle-all-btn\" id=\"toggle-all\">"
      "<svg id=\"toggle-icon\" class=\"toggle-icon\" width=\"13\" height=\"13\"><use href=\"#icon-arrow\"/></svg>"
      "<span id=\"toggle-text\">Expand all</span></button></div>";
  // The empty-state note starts hidden; the page script decides when to show it.
  bar +=
      "<div id=\"empty-state\" class=\"empty-state\" style=\"display:none\">"
      "<b id=\"empty-state-title\">Nothing to show</b>"
      "<span id=\"empty-state-msg\">Turn on at least one filter to see operations.</span></div>";
  return bar;
}

void append_badge(std::string_view klass, std::uint32_t count, std::string_view word, std::string& out) {
  out += "<span class=\"b ";
  out += klass;
  // The extra "zero" class marks a badge whose count is 0, so the style sheet can dim it.
  if (count == 0) out += " zero";
  out += "\">";
  out += std::to_string(count);
  out += word;
  out += "</span>";
}

void append_group(const std::string& slug, const OperationGroup& group, std::string& out) {
  // A group whose entries count no keywords reads 100 both in `--pct` and in the label, which
  // shows "100.0". Otherwise shown_steps keeps a partial share between 1 and 999 tenths. For
  // example, 1 of 2000 keywords truncates to 0 but is shown as 0.1.
  const double percent =
      group.total_keywords == 0 ? 100.0 : double(group.full_keywords) * 100.0 / double(group.total_keywords);
  const std::uint64_t tenths = group.total_keywords == 0
                                   ? 1000u
                                   : shown_steps(truncated_tenths(group.full_keywords, group.total_keywords), 1000,
                                                 group.full_keywords, group.total_keywords);
  out += "<details class=\"group\" id=\"group-";
  // The same escaped slug goes into the id, data-group and the anchor's href below, so the
  // "#group-…" link always finds its own group.
  escape_html_attribute(slug, out);
  out += "\" data-group=\"";
  escape_html_attribute(slug, out);
  out += "\" open><summary class=\"group-head magnitude\" style=\"--pct: ";
  out += shortest_css_number(percent);
  out +=
      "\"><span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use "
      "href=\"#icon-arrow\"/></svg></span>";
  out += "<span class=\"group-name\">";
  escape_html_text(group.name, out);
  out += "</span><span class=\"group-count\"><span class=\"ops\">";
  out += std::to_string(group.operations);
  out += group.operations == 1 ? " operation" : " operations";
  out += "</span>";
  append_badge("ok", group.covered, " covered", out);
  append_badge("wn", group.partial, " partial", out);
  append_badge("bd", group.uncovered, " uncovered", out);
  out += "</span><span class=\"group-bar\"><span class=\"fill\"></span></span><span class=\"group-pct\">";
  append_tenths(tenths, out);
  out += "%</span></summary><a class=\"anchor\" href=\"#group-";
  escape_html_attribute(slug, out);
  out += "\" aria-label=\"Link to ";
  escape_html_attribute(group.name, out);
  out += "\">#</a><div class=\"group-body\">";
  out += group.entries;
  out += "</div></details>";
}

// to_time_t drops fractions of a second, so the header's time is exact to the second and is
// expressed in UTC.
std::tm utc_time(std::chrono::system_clock::time_point at) {
  return fmt::gmtime(std::chrono::system_clock::to_time_t(at));
}

// What the page shows, computed before its markup is written: the metric cards, the operation
// groups (each entry already written into its group's markup, since the filter bar above the groups
// needs the counts of the whole walk) and the viewer pieces the entries refer to.
struct PageView {
  std::array<Card, 5> cards;
  std::map<std::string, OperationGroup, SlugOrder> groups;
  PageCounts counts;
  HtmlPageNumbers numbers;
};

PageView page_view(const ApiSpec& spec) {
  PageView view;
  const CoverageSummary summary = coverage_summary(spec);
  // The card order here is the order on the page: operations, parameters, keywords, examples,
  // responses.
  view.cards = {{
      {"Operations", "Operations called at least once", summary.operations.seen, summary.operations.total, "called",
       "no operations called"},
      {"Parameters", "Tested with valid and invalid values", summary.parameters.full, summary.parameters.total,
       "covered", "no parameters covered"},
      {"Keywords", "Constraints tested both ways", summary.keywords.full, summary.keywords.total, "covered",
       "no keywords covered"},
      {"Examples", "Schema examples sent in tests", summary.examples.seen, summary.examples.total, "used",
       "no examples used"},
      {"Responses", "Documented response codes hit", summary.responses.seen, summary.responses.total, "received",
       "no responses recorded"},
  }};
  // A single buffer is reused for every entry. Clearing it keeps its capacity, and its text is
  // then copied into the group's markup.
  std::string entry_markup;
  for (const PathEntry& path : spec.paths()) {
    for (const auto& [method, operation] : path.item) {
      entry_markup.clear();
      const OperationEntry entry = render_operation_entry(entry_markup, method, path.key, operation, view.numbers);
      // This pointer-to-member picks the group counter that matches the entry's state, defaulting
      // to `uncovered`. The page-wide count and the group count are therefore always bumped for
      // the same state.
      std::uint32_t OperationGroup::*state_count = &OperationGroup::uncovered;
      if (entry.state == EntryState::covered) {
        ++view.counts.covered;
        state_count = &OperationGroup::covered;
      } else if (entry.state == EntryState::partial) {
        ++view.counts.partial;
        state_count = &OperationGroup::partial;
      } else {
        ++view.counts.uncovered;
      }
      // Deprecation is counted apart from state: a deprecated entry also counts once as covered,
      // partial or uncovered.
      if (entry.deprecated) ++view.counts.deprecated;
      OperationGroupKey key = operation_group_key(operation.tags, path.key);
      // A group is created by the first operation with its slug, and the group name is taken from
      // that operation only. For example, tags "Pet Store" and "pet-store" share the slug
      // "pet-store", and the group keeps whichever name came first in the walk.
      auto [at, inserted] = view.groups.try_emplace(std::move(key.slug));
      OperationGroup& group = at->second;
      if (inserted) group.name = std::move(key.name);
      group.entries += entry_markup;
      ++group.operations;
      ++(group.*state_count);
      group.full_keywords += entry.full_keywords;
      group.total_keywords += entry.total_keywords;
    }
  }
  return view;
}

void append_head(std::string_view title, std::string_view style, std::string& page) {
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>";
  escape_html_text(title, page);
  page += "</title>\n<link rel=\"icon\" type=\"image/svg+xml\" href=\"";
  page += html_favicon_href();
  page += "\">\n<link rel=\"preconnect\" href=\"";
  page += kFontHost;
  page += "\">\n<link rel=\"preconnect\" href=\"";
  page += kFontFileHost;
  page += "\" crossorigin>\n<link rel=\"stylesheet\" href=\"";
  // The stylesheet address contains "&", so it is escaped for the attribute. The preconnect hosts
  // above contain nothing that needs escaping.
  escape_html_attribute(kFontStylesheetUrl, page);
  page += "\">\n<style>";
  page += style;
  page += "</style>\n</head>\n<body data-show-covered data-show-partial data-show-uncovered>\n";
  page += html_icon_sprite();
}

void append_header(std::string_view title, const std::tm& utc, std::string& page) {
  page +=
      "\n<header class=\"container\"><div class=\"header-title\"><div class=\"logotype\">"
      "<svg class=\"lv-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\"><use href=\"#lv-mark\"/></svg>";
  escape_html_text(title, page);
  page += "</div><div class=\"subtitle\">API Coverage Report</div></div><div class=\"time\" data-iso=\"";
  // data-iso carries the machine-readable UTC time; the empty "rel" span beside it is for the page
  // script to fill.
  page += fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", utc);
  page += "\"><span class=\"rel\"></span><span class=\"abs\">";
  page += fmt::format("{:%Y-%m-%d %H:%M:%S}", utc);
  page += "</span></div></header>\n";
}

void append_footer(std::string& page) {
  page += "<footer class=\"report-footer\"><a href=\"";
  page += kFeedbackUrl;
  page +=
      "\" target=\"_blank\" rel=\"noopener\">Help improve Lumivore: Share feedback</a>"
      "<a class=\"report-footer-brand\" href=\"";
  page += kProductUrl;
  page +=
      "\" target=\"_blank\" rel=\"noopener\">"
      "<svg class=\"lv-footer-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\"><use href=\"#lv-mark\"/></svg>"
      "Lumivore<span class=\"report-footer-version\">v";
  page += kLumivoreVersion;
  page += "</span></a></footer>\n";
}

}  // namespace

MetricState metric_state(std::uint64_t covered, std::uint64_t total, std::string_view unit,
                         std::string_view empty_text) {
  MetricState m;
  m.covered = covered;
  m.total = total;
  // The total is checked before the covered count, so 0 of 0 is neutral ("not declared"), never
  // uncovered.
  if (total == 0) {
    m.kind = MetricKind::neutral;
    m.state_class = "state-neutral";
    m.text = "not declared";
    return m;
  }
  if (covered == 0) {
    m.kind = MetricKind::uncovered;
    m.state_class = "state-uncovered";
    m.text = empty_text;
    return m;
  }
  m.exact_percent = double(covered) * 100.0 / double(total);
  m.has_counts = true;
  m.text = unit;
  // Compact wording starts at 9 digits: 1234 of 56789 has exactly 9 digits and is compact.
  m.compact = decimal_digits(covered) + decimal_digits(total) >= 9;
  if (covered == total) {
    m.kind = MetricKind::covered;
    m.state_class = "state-covered";
  } else {
    m.kind = MetricKind::partial;
    m.state_class = "state-partial";
    // Only partial cards get display_tenths. Covered and uncovered cards print fixed "100" and "0"
    // in append_card.
    m.display_tenths = static_cast<std::uint32_t>(shown_steps(truncated_tenths(covered, total), 1000, covered, total));
  }
  return m;
}

OperationGroupKey operation_group_key(const std::vector<std::string>& tags, std::string_view path) {
  // Only the first tag that is not blank decides the group; blank tags are skipped and any later
  // tags are ignored.
  for (const std::string& tag : tags) {
    const std::string_view name = trim_space(tag);
    if (name.empty()) continue;
    OperationGroupKey key{std::string(name), {}};
    if (all_lower_alnum(name)) {
      key.slug = key.name;
    } else {
      // Each run of ASCII letters and digits becomes one lower-cased piece, and a hyphen goes only
      // between runs. For example, "  Pet Store v2!" gives the slug "pet-store-v2". Non-ASCII
      // bytes end a run like punctuation does.
      bool in_run = false;
      for (char c : name) {
        if (is_ascii_alnum(c)) {
          if (!in_run && !key.slug.empty()) key.slug += '-';
          key.slug += ascii_lower(c);
          in_run = true;
        } else {
          in_run = false;
        }
      }
      // A tag with no ASCII letter or digit still keeps its trimmed text as the group name, but it
      // joins the "other" slug, which sorts last.
      if (key.slug.empty()) key.slug = "other";
    }
    return key;
  }
  std::size_t start = 0;
  // Walks the segments split on "/", including the last one. For "/api/v2/users/{id}", the empty,
  // "api" and "v2" segments are skipped and "users" is returned. Setting start past the end stops
  // the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    // Only the two-character versions v1 to v3, in either case, are skipped. "v4" or "v10" becomes
    // a group of its own.
    if (segment.size() == 2 && (segment[0] == 'v' || segment[0] == 'V') && segment[1] >= '1' && segment[1] <= '3') {
      continue;
    }
    if (equals_ignoring_ascii_case(segment, "api")) continue;
    if (segment.starts_with('{') && segment.ends_with('}')) continue;
    std::string name(segment);
    // Name and slug are the same lower-cased segment, so "/Users" groups as "users". Only ASCII
    // letters are lowered, and punctuation stays in the slug.
    if (!all_lower_alnum(name)) {
      for (char& c : name) c = ascii_lower(c);
    }
    return {name, name};
  }
  // Reached when no tag is usable and every path segment was skipped, for example "/" or
  // "/api/{id}".
  return {"other", "other"};
}

std::string render_html_report(const ApiSpec& spec, const HtmlReportOptions& options) {
  return render_html_report(spec, options, std::chrono::system_clock::now());
}

std::string render_html_report(const ApiSpec& spec, const HtmlReportOptions& options,
                               std::chrono::system_clock::time_point generated_at) {
  // A title that is present but empty is used as it is; only an absent title falls back to the
  // default.
  const std::string_view title = options.title ? std::string_view(*options.title) : kDefaultHtmlReportTitle;
  PageView view = page_view(spec);
  const std::string_view style = html_style_sheet();
  const std::string_view script = html_page_script();
  std::string page;
  // Sized for the inline style sheet and script plus headroom for the markup; the entries' text
  // may still grow the buffer later.
  page.reserve(style.size() + script.size() + 16384);
  append_head(title, style, page);
  append_header(title, utc_time(generated_at), page);
  page += "<div class=\"container\">\n<div class=\"charts\">";
  for (const Card& card : view.cards) append_card(card, page);
  page += "</div>\n";
  // The filter bar is written only now, after page_view has walked every operation, because its
  // chips show counts of the whole page.
  page += filter_bar(view.counts);
  page += "\n<div class=\"operation-list\">\n";
  // Groups come out in SlugOrder: byte order of slugs, with "other" last.
  for (const auto& [slug, group] : view.groups) {
    append_group(slug, group, page);
    page += '\n';
  }
  page += "</div>\n</div>\n";
  append_footer(page);
  // The shared viewer pieces are written once, after the footer and before the script, holding
  // every viewer that the entries' slots refer to.
  view.numbers.viewers.append_pieces(page);
  page += "<script>";
  page += script;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace lumivore::reports

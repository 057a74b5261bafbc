/*
 * Fills a RouteTable from template keys and answers lookups against it. insert_path_template
 * builds the key, records any "#" alias, then registers the key with the router or files it as
 * unroutable or conflicting with a segment-template fallback. match tries the router before those
 * fallbacks; match_url adds the fragment-joined path and a bare retry.
 */
#include "openapi/routing/route_table.h"

#include "openapi/routing/request_path.h"

namespace lumivore::openapi {

namespace {

// Whether some "/"-separated segment of `key` holds two "{" (escaped braces count).
bool has_two_braces_in_a_segment(std::string_view key) {
  // `seen` marks a "{" in the current segment and each "/" resets it: "/{a}/{b}" passes, "/{a}{b}"
  // and "/{{x}{y}" are caught.
  bool seen = false;
  for (const char c : key) {
    if (c == '/') {
      seen = false;
    } else if (c == '{') {
      if (seen) return true;
      seen = true;
    }
  }
  return false;
}

// Empty pieces are kept: "/a/b" gives "", "a", "b", so positions line up with the other route's
// split.
std::vector<std::string_view> split_at_slashes(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

bool is_whole_parameter(std::string_view piece) {
  return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}';
}

// This key's whole-segment parameter names mapped to the registered route's names where they differ
// at the same position.
ParameterRemap conflict_param_names(std::string_view key, std::string_view with) {
  ParameterRemap names;
  const std::vector<std::string_view> ours = split_at_slashes(key);
  const std::vector<std::string_view> theirs = split_at_slashes(with);
  // Only positions both keys have are compared: "/u/{id}" against "/u/{name}" maps "id" to "name".
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    if (!is_whole_parameter(ours[i]) || !is_whole_parameter(theirs[i])) continue;
    const std::string_view a = ours[i].substr(1, ours[i].size() - 2);
    const std::string_view b = theirs[i].substr(1, theirs[i].size() - 2);
    if (a != b) names[std::string(a)] = std::string(b);
  }
  return names;
}

}  // namespace

std::string_view unroutable_reason_text(UnroutableReason reason) noexcept {
  switch (reason) {
    case UnroutableReason::multiple_params_in_segment:
      return "multiple_params_in_segment";
    case UnroutableReason::invalid_param:
      return "invalid_param";
    case UnroutableReason::invalid_catch_all:
      return "invalid_catch_all";
  }
  return "invalid_param";
}

std::string insert_path_template(RouteTable& table, std::optional<std::string_view> base_path,
                                 std::string_view template_text) {
  std::string key;
  if (base_path) {
    key.reserve(base_path->size() + template_text.size());
    key.append(*base_path);
  }
  key.append(template_text);

  // The key is listed as an alias before the router is asked, so it counts whether or not it is
  // accepted below.
  if (std::optional<std::string> normalised = normalize_fragment_template(key)) {
    table.aliases[std::move(*normalised)].push_back(key);
  }

  const auto refuse = [&](UnroutableReason reason) {
    table.unroutable[key] = reason;
    register_segment_template(table.segment_templates, key);
  };
  if (has_two_braces_in_a_segment(key)) {
    refuse(UnroutableReason::multiple_params_in_segment);
    return key;
  }

  std::string_view route = key;
  // The same one-"/" trim as routing_path; the untrimmed key is the router's value, so after "/a/"
  // a later "/a" conflicts with it.
  if (route.size() > 1 && route.back() == '/') route.remove_suffix(1);
  Router::InsertResult result = table.router.insert(route, key);
  switch (result.status) {
    case Router::InsertStatus::registered:
      break;
    case Router::InsertStatus::conflict: {
      RouteConflict conflict;
      conflict.param_names = conflict_param_names(key, result.conflict_route);
      conflict.with = std::move(result.conflict_route);
      conflict.with_key = std::move(result.conflict_value);
      // Listed under the registered template's path-table key, the value a router match returns
      // and conflict_partners is asked with.
      table.partners[conflict.with_key].push_back(key);
      table.conflicts[key] = std::move(conflict);
      register_segment_template(table.segment_templates, key);
      break;
    }
    case Router::InsertStatus::invalid_param_segment:
      refuse(UnroutableReason::multiple_params_in_segment);
      break;
    case Router::InsertStatus::invalid_param:
      refuse(UnroutableReason::invalid_param);
      break;
    case Router::InsertStatus::invalid_catch_all:
      refuse(UnroutableReason::invalid_catch_all);
      break;
  }
  return key;
}

const std::string* RouteTable::match(std::string_view path, PathCaptures& captures) const {
  if (const std::string* key = router.match(path, captures)) return key;
  const std::size_t base = captures.size();
  for (const SegmentTemplate& segment_template : segment_templates) {
    if (match_path_template(segment_template.segments, path, captures)) return &segment_template.template_text;
    // Drops what a failed template appended, so the next template, and a final miss, start from
    // the caller's count.
    captures.truncate(base);
  }
  return nullptr;
}

const std::string* RouteTable::match_url(const url::Url& url, PathCaptures& captures, std::string& buffer,
                                         std::string_view* matched_path) const {
  const bool fragments = !aliases.empty();
  const std::string_view joined = routing_path(url, fragments, buffer);
  std::string_view path = joined;
  const std::string* key = match(joined, captures);
  if (key == nullptr && fragments) {
    // With aliases off this views the URL, not `buffer`, so `joined` stays valid for the
    // comparison; equal texts mean the retry would repeat the first match.
    path = routing_path(url, false, buffer);
    if (path == joined) return nullptr;  // no fragment and no "%23": nothing else to try
    key = match(path, captures);
  }
  if (key != nullptr && matched_path != nullptr) *matched_path = path;
  return key;
}

std::span<const std::string> RouteTable::conflict_partners(std::string_view key) const {
  // Skips building a std::string key when no conflict was ever recorded.
  if (partners.empty()) return {};
  const auto found = partners.find(std::string(key));
  if (found == partners.end()) return {};
  return found->second;
}

}  // namespace lumivore::openapi

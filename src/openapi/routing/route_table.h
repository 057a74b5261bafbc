// RouteTable: finds, for a concrete request path, the path template it belongs to.
//
// Every template of the document is offered to the router (router.h) under its template key: the
// base path followed by the document's path key, kept exactly ("#" part and trailing "/" included).
// The router is given the key without one trailing "/" (so "/users/" routes as "/users", and both
// keys "/a" and "/a/" compete for one route), and the key as the route's value, so a match leads
// straight to the path-table entry.
//
// A template the router cannot hold is kept aside, with its reason, so that recording can still
// reach it through the segment matcher (segment_template.h) and the reports can warn about it:
//   - a segment with two "{" (escaped braces count) is refused before the router is asked:
//     multiple_params_in_segment;
//   - a router refusal becomes an entry of `unroutable` (invalid_param, invalid_catch_all,
//     multiple_params_in_segment for the router's own one-parameter-per-segment rule) or of
//     `conflicts` (naming the registered route in the way);
//   - each refused template that parses as segments is appended to `segment_templates`, in order;
//   - a conflicting template is also listed under the registered template it conflicts with
//     (`partners`), so that a request for a method the registered template lacks can still reach it.
// Templates holding "#" are also listed in `aliases` under their normalize_fragment_template text.
//
// The path table itself (key to PathItem) belongs to the API model: the loader calls
// insert_path_template once per member of "paths", in key order (which of two conflicting templates
// wins is decided by that order), and then makes sure the returned key has its path-table entry.
//
// Built once while loading; afterwards only read, and safe to read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "openapi/routing/path_captures.h"
#include "openapi/routing/router.h"
#include "openapi/routing/segment_template.h"
#include "url/url.h"

namespace lumivore::openapi {

// A template the router refused because a registered route of the same shape (or an unplaceable
// catch-all) stands in its way.
struct RouteConflict {
  // The registered route in the way, as the router holds it: its template key without a trailing
  // "/". Not always a path-table key: find the partner's entry through `with_key`.
  std::string with;
  // The path-table key of that registered template (the value the router holds for it).
  std::string with_key;
  // For each segment position where both this key and `with` hold a whole-segment parameter
  // ("{...}") with different names: this template's name -> the other's name.
  ParameterRemap param_names;

  bool operator==(const RouteConflict&) const = default;
};

enum class UnroutableReason : std::uint8_t {
  multiple_params_in_segment = 0,
  invalid_param = 1,
  invalid_catch_all = 2,
};

// "multiple_params_in_segment", "invalid_param", "invalid_catch_all".
std::string_view unroutable_reason_text(UnroutableReason reason) noexcept;

struct RouteTable {
  Router router;
  // Refused templates that parse as segments, in refusal order.
  std::vector<SegmentTemplate> segment_templates;
  // Template key -> the conflict that refused it.
  std::unordered_map<std::string, RouteConflict> conflicts;
  // Template key -> why it was refused as invalid.
  std::unordered_map<std::string, UnroutableReason> unroutable;
  // normalize_fragment_template(key) -> the keys holding "#" that normalise to it, in insertion order.
  // Non-empty means request paths must be joined with their URL fragment before matching.
  std::unordered_map<std::string, std::vector<std::string>> aliases;
  // Registered template key -> the keys refused as conflicting with it, in refusal order. Requests
  // the router gives to the registered template reach these too when it lacks their method.
  std::unordered_map<std::string, std::vector<std::string>> partners;

  // The template key that `path` belongs to, or nullptr: the router first, then the segment
  // templates in order. `path` is the request path as recording prepared it (fragment joined when
  // there are aliases, one trailing "/" dropped). On a match the path parameters of the matching
  // template only are appended to `captures`; on none `captures` is left as it was.
  [[nodiscard]] const std::string* match(std::string_view path, PathCaptures& captures) const;

  // The template key a request URL belongs to: match() of its routing path (routing_path); when the
  // table has "#" aliases and that finds nothing, match() of the bare path too, so a fragment that
  // no template names does not drop a request ("/pets#x" reaches "/pets"). `buffer` holds the
  // fragment form; captures as for match(). With `matched_path`, a match sets it to the path that
  // matched (viewing `url` or `buffer`), which the captures view too.
  [[nodiscard]] const std::string* match_url(const url::Url& url, PathCaptures& captures, std::string& buffer,
                                             std::string_view* matched_path = nullptr) const;

  // The templates refused as conflicting with the registered template `key`, in refusal order;
  // empty when there are none.
  [[nodiscard]] std::span<const std::string> conflict_partners(std::string_view key) const;
};

// Registers one document path key under the base path and returns its template key: `base_path`
// (when present, also when empty) followed by `template_text`. Never fails; a refusal is recorded in
// the table. The caller adds the key to its path table (once; a key already there keeps its entry).
std::string insert_path_template(RouteTable& table, std::optional<std::string_view> base_path,
                                 std::string_view template_text);

}  // namespace lumivore::openapi

// Segment templates: path templates kept out of the router, matched segment by segment.
//
// The router refuses some templates (two parameters in one segment, a conflict with an earlier
// template, a malformed parameter). Recording must still reach them, so each one that parses is
// kept as a SegmentTemplate and tried, in registration order, after the router found nothing.
//
// The template language is small: the text is split at every "/" (empty pieces kept); a piece
// without "{" is a literal, a piece that is exactly "{name}" a parameter, anything else with "{" a
// mixed segment of literal and parameter pieces ("{name}.{ext}", "rev{major}"). There are no
// escapes here: "}" outside a parameter is literal text, "{" inside a name is part of the name, and
// a parameter directly after another one is dropped ("{a}{b}" reads as "{a}"). A "{" without its
// "}" makes the whole template unparsable.
//
// Matching is by whole path: each segment takes one path piece; literals compare byte-wise; a
// parameter takes a non-empty piece; a mixed segment matches its piece by backtracking, each
// parameter taking at least one byte and, before a literal, the shortest text that lets the rest
// match ("{name}.{ext}" on "archive.tar.gz" gives archive and tar.gz). Failed (piece, offset)
// states are remembered during one mixed-segment match, so a crafted path cannot make it
// exponential; the results and captures are those of plain backtracking.
//
// The "#" forms: some documents tell operations apart by a fragment in the template
// ("/docs#beta/{id}"); normalize_fragment_template gives the text such a template is also known by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/routing/path_captures.h"

namespace lumivore::openapi {

// One element of a mixed segment: a non-empty literal or a parameter name.
struct SegmentPiece {
  enum class Kind : std::uint8_t { literal, parameter };
  Kind kind = Kind::literal;
  std::string text;  // the literal text, or the parameter's name

  static SegmentPiece literal(std::string text) { return {Kind::literal, std::move(text)}; }
  static SegmentPiece parameter(std::string name) { return {Kind::parameter, std::move(name)}; }
  bool operator==(const SegmentPiece&) const = default;
};

// One "/"-separated piece of a template.
struct PathSegment {
  enum class Kind : std::uint8_t { literal, parameter, mixed };
  Kind kind = Kind::literal;
  std::string text;                  // literal: its text (maybe empty); parameter: its name
  std::vector<SegmentPiece> pieces;  // mixed: two or more pieces, never two parameters in a row

  static PathSegment literal(std::string text) { return {Kind::literal, std::move(text), {}}; }
  static PathSegment parameter(std::string name) { return {Kind::parameter, std::move(name), {}}; }
  static PathSegment mixed(std::vector<SegmentPiece> pieces) { return {Kind::mixed, {}, std::move(pieces)}; }
  bool operator==(const PathSegment&) const = default;
};

struct SegmentTemplate {
  std::vector<PathSegment> segments;
  std::string template_text;  // as registered: the path-table key, trailing "/" included
};

// None when `template_text` holds no "#". Otherwise, with head the text before the first "#" and
// fragment the text after it: the head when the fragment has no "/"; else the head without one
// trailing "/", then "/", then the fragment's text after its first "/".
// "/a#rev/{id}" and "/a/#rev/{id}" give "/a/{id}"; "/a#part" gives "/a"; "/a/#part" gives "/a/".
std::optional<std::string> normalize_fragment_template(std::string_view template_text);

// The segments of `text`, or none when some segment has a "{" without its "}".
std::optional<std::vector<PathSegment>> parse_path_template(std::string_view text);

// Parses `template_text` without one trailing "/" (unless it is "/") and, when it parses, appends a
// SegmentTemplate holding the untrimmed text to `templates`. A template that does not parse is
// dropped silently.
void register_segment_template(std::vector<SegmentTemplate>& templates, std::string_view template_text);

// Whether `path` matches `segments` whole. Captures are appended in order, and those made before a
// mismatch stay in the list (callers trying several templates truncate them).
bool match_path_template(std::span<const PathSegment> segments, std::string_view path, PathCaptures& captures);

// A path that `segments` match: their literal text joined with "/", each parameter given
// `parameter_text` (non-empty, without "/"). The loader routes it to learn which template takes the
// requests of a refused template.
std::string sample_path(std::span<const PathSegment> segments, std::string_view parameter_text);

// Whether `pieces` match the whole of `text` (one path piece). On true the parameters' pairs are
// appended; on false `captures` is left as it was.
bool match_segments(std::span<const SegmentPiece> pieces, std::string_view text, PathCaptures& captures);

}  // namespace lumivore::openapi

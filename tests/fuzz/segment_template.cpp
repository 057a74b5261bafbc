// Segment templates, differentially: the matcher (which remembers failed states) must agree with plain
// backtracking, written here from the template rules, on whether a path matches and on the captures.
// The input is a template and a path (fuzz_support.h's field separator between them). Plain
// backtracking is exponential on crafted inputs, so it runs under a step budget and the comparison is
// skipped when the budget runs out; the matcher itself has no budget.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "openapi/routing/path_captures.h"
#include "openapi/routing/segment_template.h"

namespace {

namespace oa = lumivore::openapi;
using Captures = std::vector<std::pair<std::string, std::string>>;

struct Backtracking {
  std::size_t steps_left = 200'000;

  // Whether pieces[i..] match text[pos..] whole; captures are appended on success only.
  std::optional<bool> pieces(const std::vector<oa::SegmentPiece>& pieces, std::size_t i, std::string_view text,
                             std::size_t pos, Captures& captures) {
    if (steps_left-- == 0) return std::nullopt;
    if (i == pieces.size()) return pos == text.size();
    const oa::SegmentPiece& piece = pieces[i];
    if (piece.kind == oa::SegmentPiece::Kind::literal) {
      if (text.substr(pos).substr(0, piece.text.size()) != piece.text) return false;
      return this->pieces(pieces, i + 1, text, pos + piece.text.size(), captures);
    }
    // A parameter takes at least one byte: the shortest text after which the rest matches.
    for (std::size_t length = 1; pos + length <= text.size(); ++length) {
      if (i + 1 == pieces.size() && pos + length != text.size()) continue;  // the last one takes the rest
      const std::size_t mark = captures.size();
      captures.emplace_back(piece.text, std::string(text.substr(pos, length)));
      const std::optional<bool> rest = this->pieces(pieces, i + 1, text, pos + length, captures);
      if (!rest) return std::nullopt;
      if (*rest) return true;
      captures.resize(mark);
    }
    return false;
  }

  std::optional<bool> path(const std::vector<oa::PathSegment>& segments, std::string_view path, Captures& captures) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const std::size_t slash = path.find('/', start);
      parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    if (parts.size() != segments.size()) return false;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const oa::PathSegment& segment = segments[s];
      switch (segment.kind) {
        case oa::PathSegment::Kind::literal:
          if (parts[s] != segment.text) return false;
          break;
        case oa::PathSegment::Kind::parameter:
          if (parts[s].empty()) return false;
          captures.emplace_back(segment.text, std::string(parts[s]));
          break;
        case oa::PathSegment::Kind::mixed: {
          const std::optional<bool> matched = pieces(segment.pieces, 0, parts[s], 0, captures);
          if (!matched || !*matched) return matched;
          break;
        }
      }
    }
    return true;
  }
};

Captures captured(const oa::PathCaptures& captures) {
  Captures out;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    out.emplace_back(std::string(captures[i].name), std::string(captures[i].value));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = lumivore::fuzz::split_fields(lumivore::fuzz::as_text(data, size), 2);
  const std::string_view template_text = fields[0];
  const std::string_view path = fields[1];
  (void)oa::normalize_fragment_template(template_text);

  std::vector<oa::SegmentTemplate> templates;
  oa::register_segment_template(templates, template_text);
  const std::optional<std::vector<oa::PathSegment>> segments = oa::parse_path_template(template_text);
  if (!segments) {
    FUZZ_CHECK(templates.empty() || template_text.ends_with("/"), "a template that does not parse is dropped");
    return 0;
  }
  for (const oa::PathSegment& segment : *segments) {
    if (segment.kind != oa::PathSegment::Kind::mixed) continue;
    FUZZ_CHECK(segment.pieces.size() >= 2, template_text);
    for (std::size_t i = 1; i < segment.pieces.size(); ++i) {
      FUZZ_CHECK(segment.pieces[i].kind == oa::SegmentPiece::Kind::literal ||
                     segment.pieces[i - 1].kind == oa::SegmentPiece::Kind::literal,
                 "two parameters in a row");
    }
  }

  oa::PathCaptures captures;
  const bool matched = oa::match_path_template(*segments, path, captures);
  Captures expected;
  const std::optional<bool> reference = Backtracking{}.path(*segments, path, expected);
  if (!reference) return 0;
  FUZZ_CHECK(matched == *reference, std::string(template_text) + " on " + std::string(path));
  if (matched) FUZZ_CHECK(captured(captures) == expected, std::string(template_text) + " on " + std::string(path));
  return 0;
}

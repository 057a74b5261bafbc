// Segment templates: parsing, and matching by backtracking with a memory of failures.
//
// match_segments is the only part that searches. Its plain form is a recursion: a parameter followed
// by a literal L tries every occurrence of L (leftmost first) as the parameter's end and matches the
// remaining pieces after it; on failure the next occurrence is tried. Nested, that is exponential on
// a segment like "{a}x{b}x{c}x...{z}y" against "xxxx...x".
//
// The fix rests on one monotony: the state "pieces from parameter i on, text from offset p on" fails
// exactly when no occurrence of L at p+1 or later lets the rest match, and the occurrences available
// from a later offset are a subset of those. So once (i, p) has failed, (i, p') fails for every
// p' >= p, and one number per parameter piece, the lowest offset at which it failed, remembers all of
// its failed states. A state skipped that way would have failed anyway and left no captures, so the
// first success (and its captures) is the one plain backtracking finds. Each parameter piece is then
// fully searched at most once per offset range, which bounds a match by pieces x text length
// literal comparisons.
//
// The search runs on an explicit stack (one frame per parameter piece in progress) so that a
// template with thousands of pieces cannot exhaust the thread's stack. Stack and memory stay inline
// for segments of up to kInlinePieces pieces.
#include "openapi/routing/segment_template.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace lumivore::openapi {

namespace {

// Splits `text` at every "/", keeping empty pieces, and calls visit(piece) for each in order.
// Stops early (returning false) when visit returns false.
template <typename Visit>
bool for_each_piece(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view piece =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!visit(piece)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// A fixed inline array that moves to the heap when a segment has more pieces than it holds.
template <typename T, std::size_t N>
class InlineBuffer {
 public:
  explicit InlineBuffer(std::size_t size, T fill) : size_(size) {
    if (size > N)
      heap_.assign(size, fill);
    else
      std::fill_n(inline_.begin(), size, fill);
  }
  T& operator[](std::size_t i) noexcept { return size_ > N ? heap_[i] : inline_[i]; }

 private:
  std::array<T, N> inline_;
  std::vector<T> heap_;
  std::size_t size_;
};

constexpr std::size_t kInlinePieces = 16;

}  // namespace

std::optional<std::string> normalize_fragment_template(std::string_view template_text) {
  const std::size_t hash = template_text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view head = template_text.substr(0, hash);
  const std::string_view fragment = template_text.substr(hash + 1);
  const std::size_t slash = fragment.find('/');
  if (slash == std::string_view::npos) return std::string(head);
  if (!head.empty() && head.back() == '/') head.remove_suffix(1);
  std::string out;
  out.reserve(head.size() + fragment.size() - slash);
  out.append(head);
  out.push_back('/');
  out.append(fragment.substr(slash + 1));
  return out;
}

std::optional<std::vector<PathSegment>> parse_path_template(std::string_view text) {
  std::vector<PathSegment> segments;
  segments.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) + 1);
  const bool parsed = for_each_piece(text, [&](std::string_view piece) {
    if (piece.find('{') == std::string_view::npos) {
      segments.push_back(PathSegment::literal(std::string(piece)));
      return true;
    }
    std::vector<SegmentPiece> pieces;
    std::string literal;
    std::size_t i = 0;
    while (i < piece.size()) {
      const char c = piece[i];
      if (c != '{') {
        literal.push_back(c);
        ++i;
        continue;
      }
      if (!literal.empty()) pieces.push_back(SegmentPiece::literal(std::exchange(literal, {})));
      const std::size_t close = piece.find('}', i + 1);
      if (close == std::string_view::npos) return false;
      std::string name(piece.substr(i + 1, close - i - 1));
      // A parameter directly after another one is not kept.
      if (pieces.empty() || pieces.back().kind != SegmentPiece::Kind::parameter) {
        pieces.push_back(SegmentPiece::parameter(std::move(name)));
      }
      i = close + 1;
    }
    if (!literal.empty()) pieces.push_back(SegmentPiece::literal(std::move(literal)));
    if (pieces.size() == 1) {
      SegmentPiece& only = pieces.front();
      segments.push_back(only.kind == SegmentPiece::Kind::parameter ? PathSegment::parameter(std::move(only.text))
                                                                    : PathSegment::literal(std::move(only.text)));
    } else {
      segments.push_back(PathSegment::mixed(std::move(pieces)));
    }
    return true;
  });
  if (!parsed) return std::nullopt;
  return segments;
}

void register_segment_template(std::vector<SegmentTemplate>& templates, std::string_view template_text) {
  std::string_view trimmed = template_text;
  if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::optional<std::vector<PathSegment>> segments = parse_path_template(trimmed);
  if (!segments) return;
  templates.push_back(SegmentTemplate{std::move(*segments), std::string(template_text)});
}

std::string sample_path(std::span<const PathSegment> segments, std::string_view parameter_text) {
  std::string path;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path.push_back('/');
    const PathSegment& segment = segments[i];
    switch (segment.kind) {
      case PathSegment::Kind::literal:
        path += segment.text;
        break;
      case PathSegment::Kind::parameter:
        path += parameter_text;
        break;
      case PathSegment::Kind::mixed:
        for (const SegmentPiece& piece : segment.pieces) {
          path += piece.kind == SegmentPiece::Kind::literal ? std::string_view(piece.text) : parameter_text;
        }
        break;
    }
  }
  return path;
}

bool match_path_template(std::span<const PathSegment> segments, std::string_view path, PathCaptures& captures) {
  std::size_t next = 0;
  bool matched = for_each_piece(path, [&](std::string_view piece) {
    if (next == segments.size()) return false;  // a piece left over
    const PathSegment& segment = segments[next++];
    switch (segment.kind) {
      case PathSegment::Kind::literal:
        return piece == segment.text;
      case PathSegment::Kind::parameter:
        if (piece.empty()) return false;
        captures.push_back({segment.text, piece});
        return true;
      case PathSegment::Kind::mixed:
        return match_segments(segment.pieces, piece, captures);
    }
    return false;
  });
  return matched && next == segments.size();
}

bool match_segments(std::span<const SegmentPiece> pieces, std::string_view text, PathCaptures& captures) {
  using Kind = SegmentPiece::Kind;
  constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  const std::size_t n = pieces.size();
  const std::size_t start_captures = captures.size();

  // failed_from[i]: the lowest offset at which parameter piece i followed by a literal has failed.
  InlineBuffer<std::size_t, kInlinePieces> failed_from(n, kNever);

  // One frame per parameter piece whose literal occurrences are being tried.
  struct Frame {
    std::size_t piece;       // the parameter piece
    std::size_t start;       // offset at which the parameter begins
    std::size_t occurrence;  // offset of the literal occurrence now tried
    std::size_t captures;    // capture count before this parameter
  };
  InlineBuffer<Frame, kInlinePieces> frames(n, Frame{});
  std::size_t depth = 0;

  std::size_t i = 0;    // next piece
  std::size_t pos = 0;  // next offset in text
  while (true) {
    bool failed = false;
    // Advance deterministically until a choice, a success or a failure.
    while (!failed) {
      if (i == n) {
        if (pos == text.size()) return true;
        failed = true;
        break;
      }
      const SegmentPiece& piece = pieces[i];
      if (piece.kind == Kind::literal) {
        if (text.substr(pos).starts_with(piece.text)) {
          pos += piece.text.size();
          ++i;
        } else {
          failed = true;
        }
        continue;
      }
      if (i + 1 == n) {  // a last parameter takes the (non-empty) rest
        if (pos == text.size()) {
          failed = true;
          continue;
        }
        captures.push_back({piece.text, text.substr(pos)});
        return true;
      }
      const SegmentPiece& literal = pieces[i + 1];
      if (literal.kind != Kind::literal || pos >= failed_from[i]) {
        failed = true;
        continue;
      }
      const std::size_t found = text.find(literal.text, pos + 1);
      if (found == std::string_view::npos) {
        failed_from[i] = std::min(failed_from[i], pos);
        failed = true;
        continue;
      }
      frames[depth++] = Frame{i, pos, found, captures.size()};
      captures.push_back({piece.text, text.substr(pos, found - pos)});
      pos = found + literal.text.size();
      i += 2;
    }
    // Backtrack: the innermost parameter tries its next literal occurrence.
    while (true) {
      if (depth == 0) {
        captures.truncate(start_captures);
        return false;
      }
      Frame& frame = frames[depth - 1];
      captures.truncate(frame.captures);
      const std::string& literal = pieces[frame.piece + 1].text;
      const std::size_t found = text.find(literal, frame.occurrence + 1);
      if (found == std::string_view::npos) {
        failed_from[frame.piece] = std::min(failed_from[frame.piece], frame.start);
        --depth;
        continue;
      }
      frame.occurrence = found;
      captures.push_back({pieces[frame.piece].text, text.substr(frame.start, found - frame.start)});
      pos = found + literal.size();
      i = frame.piece + 2;
      break;
    }
  }
}

}  // namespace lumivore::openapi

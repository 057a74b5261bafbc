// JSON reader: a plain reader of our own for texts it is sure of (PlainReader below), Boost.JSON's
// basic_parser (header-only) for the rest and for every error. Both feed one ValueBuilder, which
// builds JsonValues bottom-up; number events carry the source text of the number, which is what we
// keep (basic_parser's double is ignored).
#include "core/json_reader.h"

// Boost.JSON is used header-only: its few out-of-line parts that basic_parser needs (error
// categories, the parser's stack, the default memory resource) are compiled here, in this one
// translation unit. No other file of the project may include these .ipp files (duplicate symbols).
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/impl/error.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <charconv>
#include <fmt/format.h>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/json_value_build.h"
#include "core/text_position.h"
#include "core/utf8.h"

namespace lumivore {

std::string ParseError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

namespace {

using detail::JsonBuild;
namespace bj = boost::json;

// A finished value waiting for its container to close: its parts (no node for null and booleans)
// and, inside an object, its key. Plain data, so that a container's entries are sorted and placed
// into its node without moving JsonValues around twice; the reference `node` holds is the pending
// entry's until it is placed, or released with the builder.
struct Pending {
  detail::JsonNode* node;
  const char* key;
  std::size_t key_size;
  JsonKind kind;
  bool flag;
};
// An open array or object: where its entries start on the pending stack, and its own key.
struct OpenLevel {
  std::size_t start;
  const char* key;
  std::size_t key_size;
  bool object;
};

// What a read stacks up, kept per thread from one read to the next, so that reading a small body
// allocates nothing but its arena; a read takes them (moves them out) for its time, so a read
// inside another would simply make its own.
struct ReadStacks {
  // Stacks a large document grew beyond this are let go after its read.
  static constexpr std::size_t kKeptEntries = 1024;
  std::vector<Pending> pending;
  std::vector<OpenLevel> levels;
};
ReadStacks& spare_stacks() {
  thread_local ReadStacks spare;
  return spare;
}
// The pending stack is used as storage (sized, not pushed to); the levels are a plain vector.
void take_spare(std::vector<Pending>& into, std::vector<Pending>& spare) {
  into = std::move(spare);
  if (into.size() < 64) into.resize(64);
}
void take_spare(std::vector<OpenLevel>& into, std::vector<OpenLevel>& spare) {
  into = std::move(spare);
  into.reserve(32);
}
template <typename T>
void give_back(std::vector<T>& from, std::vector<T>& spare) {
  if (from.capacity() > ReadStacks::kKeptEntries) return;
  if constexpr (std::is_same_v<T, OpenLevel>) from.clear();
  spare = std::move(from);
}

// Builds JsonValues bottom-up from the events of either reader (PlainReader calls the plain
// functions, basic_parser the on_* handlers). Finished values wait on the pending stack; when a
// container closes, its entries go into one node at once, so every container costs exactly one
// allocation. Object keys are kept as views: into the text (a short key, copied inline when its
// object closes) or into the arena (a long key, or one that was decoded).
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  ValueBuilder(detail::JsonArena* arena, std::string_view text) : arena_(arena), text_(text) {
    ReadStacks& spare = spare_stacks();
    take_spare(pending_, spare.pending);
    take_spare(levels_, spare.levels);
    top_ = pending_.data();
    limit_ = top_ + pending_.size();
  }
  // What a failed read left pending is released here (before the arena is sealed), each entry by
  // the JsonValue that adopts it and goes at once.
  ~ValueBuilder() {
    for (const Pending* p = pending_.data(); p != top_; ++p) {
      if (p->node != nullptr) JsonBuild::adopt(p->node, p->kind, p->flag);
    }
    ReadStacks& spare = spare_stacks();
    give_back(pending_, spare.pending);
    give_back(levels_, spare.levels);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  JsonValue take_result() {
    if (top_ == pending_.data()) return JsonValue();
    const Pending p = *--top_;
    return JsonBuild::adopt(p.node, p.kind, p.flag);
  }

  std::size_t depth() const noexcept { return levels_.size(); }
  bool at_top() const noexcept { return levels_.empty(); }
  // REQUIRES: depth() > 0.
  bool in_object() const noexcept { return levels_.back().object; }

  void begin(bool object) { levels_.push_back({pending_size(), key_, key_size_, object}); }
  // Closes the innermost container. REQUIRES: depth() > 0.
  void end() {
    const OpenLevel level = levels_.back();
    levels_.pop_back();
    Pending* first = pending_.data() + level.start;
    std::size_t count = pending_size() - level.start;
    detail::JsonNode* node;
    if (level.object) {
      detail::sort_by_key_last_wins(
          first, count, [](const Pending& p) { return std::string_view(p.key, p.key_size); },
          [](const Pending& p) {
            if (p.node != nullptr) JsonBuild::adopt(p.node, p.kind, p.flag);  // released here
          });
      node = JsonBuild::object_node(count, arena_);
      JsonMember* slots = JsonBuild::members_of(node);
      for (std::size_t i = 0; i < count; ++i) {
        const Pending& p = first[i];
        new (&slots[i]) JsonMember{JsonKey::borrowed({p.key, p.key_size}), JsonBuild::adopt(p.node, p.kind, p.flag)};
      }
    } else {
      node = JsonBuild::array_node(count, arena_);
      JsonValue* slots = JsonBuild::elements_of(node);
      for (std::size_t i = 0; i < count; ++i) {
        const Pending& p = first[i];
        new (&slots[i]) JsonValue(JsonBuild::adopt(p.node, p.kind, p.flag));
      }
    }
    node->size = count;
    top_ = pending_.data() + level.start;
    key_ = level.key;
    key_size_ = level.key_size;
    push(node, node->kind, false);
  }

  void string(std::string_view s) { push(JsonBuild::text_node(JsonKind::string, s, arena_), JsonKind::string, false); }
  // REQUIRES: `s` is a JSON number text.
  void number(std::string_view s) { push(JsonBuild::text_node(JsonKind::number, s, arena_), JsonKind::number, false); }
  void boolean(bool b) { push(nullptr, JsonKind::boolean, b); }
  void null() { push(nullptr, JsonKind::null, false); }
  // The key of the next value; `in_text` tells that `s` views the text. A view of the text serves
  // a short key until its object closes; a long key (a view in its JsonKey) or bytes that live
  // elsewhere are copied into the arena.
  void key(std::string_view s, bool in_text) {
    key_ = in_text && s.size() <= JsonKey::kInlineBytes ? s.data() : arena_->copy_text(s);
    key_size_ = s.size();
  }

  // basic_parser's handler. The whole text is given in one call with more=false, so the *_part
  // events only occur for long strings with escapes (basic_parser flushes its scratch buffer).
  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) {
    begin(false);
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    end();
    return true;
  }
  bool on_object_begin(bj::error_code&) {
    begin(true);
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    end();
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    string(whole(s));
    buffer_.clear();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto text_at = reinterpret_cast<std::uintptr_t>(text_.data());
    key(whole(s), buffer_.empty() && at >= text_at && at - text_at + s.size() <= text_.size());
    buffer_.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  // Number events carry the source text, which is what we keep (the parsed value is ignored).
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return on_number(s); }
  bool on_bool(bool b, bj::error_code&) {
    boolean(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    null();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  bool on_number(bj::string_view s) {
    number(whole(s));
    buffer_.clear();
    return true;
  }
  // The last piece of a string, key or number: the piece itself, or the parts before it with it.
  std::string_view whole(bj::string_view s) {
    if (buffer_.empty()) return {s.data(), s.size()};
    buffer_.append(s.data(), s.size());
    return buffer_;
  }

  // The pending stack is pending_'s storage up to top_; pushing is the reader's most frequent step.
  void push(detail::JsonNode* node, JsonKind kind, bool flag) {
    if (top_ == limit_) [[unlikely]]
      grow();
    *top_++ = {node, key_, key_size_, kind, flag};
  }
  [[gnu::noinline]] void grow() {
    const std::size_t size = pending_size();
    pending_.resize(std::max<std::size_t>(64, 2 * pending_.size()));
    top_ = pending_.data() + size;
    limit_ = pending_.data() + pending_.size();
  }
  std::size_t pending_size() const noexcept { return static_cast<std::size_t>(top_ - pending_.data()); }

  detail::JsonArena* arena_;
  std::string_view text_;
  std::vector<Pending> pending_;
  Pending* top_;
  Pending* limit_;
  std::vector<OpenLevel> levels_;
  // The key of the next value inside an object (stale inside an array, where it is not used).
  const char* key_ = nullptr;
  std::size_t key_size_ = 0;
  std::string buffer_;
};

// The reader most texts take: one loop over the grammar, on the builder's stack of open containers,
// calling the builder directly with the same events as basic_parser, in the same order, so the
// values are the same. It gives up (returns false) on anything it is not sure basic_parser takes as
// it is: a grammar or UTF-8 fault, a lone surrogate, an exponent of ten or more digits, the depth
// cap reached. read_json then reads the text again with basic_parser, which also words the error.
// Strings are scanned sixteen bytes at a time; a string without escapes or non-ASCII bytes (most
// keys and values) is handed over without a copy.
class PlainReader {
 public:
  PlainReader(std::string_view text, std::size_t max_depth, ValueBuilder& builder)
      : begin_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), builder_(builder) {}
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  // The position is a local, handed to the helpers and back: as a member it would be stored and
  // loaded again around every byte the builder writes.
  bool read() {
    const char* p = begin_;
  value:
    p = skip_space(p);
    if (p == end_) return false;
    switch (*p) {
      case '{':
        if (builder_.depth() >= max_depth_) return false;
        builder_.begin(true);
        p = skip_space(p + 1);
        if (p != end_ && *p == '}') {
          ++p;
          goto close;
        }
        goto key;
      case '[':
        if (builder_.depth() >= max_depth_) return false;
        builder_.begin(false);
        p = skip_space(p + 1);
        if (p != end_ && *p == ']') {
          ++p;
          goto close;
        }
        goto value;
      case '"': {
        std::string_view s;
        if ((p = string(p + 1, s)) == nullptr) return false;
        builder_.string(s);
        break;
      }
      case 't':
        if ((p = literal(p, "true")) == nullptr) return false;
        builder_.boolean(true);
        break;
      case 'f':
        if ((p = literal(p, "false")) == nullptr) return false;
        builder_.boolean(false);
        break;
      case 'n':
        if ((p = literal(p, "null")) == nullptr) return false;
        builder_.null();
        break;
      default: {
        const char* first = p;
        if ((p = number(p)) == nullptr) return false;
        builder_.number({first, static_cast<std::size_t>(p - first)});
        break;
      }
    }
  next:
    if (builder_.at_top()) return skip_space(p) == end_;
    // A comma or a closing bracket mostly follows at once.
    if (p == end_) return false;
    if (static_cast<unsigned char>(*p) <= ' ') {
      p = skip_space(p);
      if (p == end_) return false;
    }
    if (*p == ',') {
      ++p;
      if (builder_.in_object()) goto key;
      goto value;
    }
    if (*p != (builder_.in_object() ? '}' : ']')) return false;
    ++p;
  close:
    builder_.end();
    goto next;
  key : {
    p = skip_space(p);
    if (p == end_ || *p != '"') return false;
    std::string_view s;
    const char* first = p + 1;
    if ((p = string(first, s)) == nullptr) return false;
    builder_.key(s, s.data() == first);
    p = skip_space(p);
    if (p == end_ || *p != ':') return false;
    ++p;
    goto value;
  }
  }

 private:
  // The helpers take the position and give the one after what they read, or nullptr where the text
  // is not what they expect.
  static bool space(char c) {
    constexpr std::uint64_t blanks = (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((1ull << u) & blanks) != 0;
  }
  // Most places have no blank or one space (", " and ": " of compact texts), which are settled
  // inline; longer runs go to skip_blanks.
  [[gnu::always_inline]] const char* skip_space(const char* p) const {
    if (p == end_ || static_cast<unsigned char>(*p) > ' ') return p;
    if (*p == ' ' && end_ - p >= 2 && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
    return skip_blanks(p);
  }
  // Indented documents have long runs of blanks after each line break: those go sixteen at a time.
  [[gnu::noinline]] const char* skip_blanks(const char* p) const {
    while (p != end_ && space(*p)) {
      if (*p++ != '\n') continue;
#ifdef __SSE2__
      const __m128i blank = _mm_set1_epi8(' ');
      while (end_ - p >= 16) {
        const unsigned blanks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), blank)));
        if (blanks != 0xFFFF) {
          p += __builtin_ctz(~blanks);
          break;
        }
        p += 16;
      }
#endif
    }
    return p;
  }

  const char* literal(const char* p, std::string_view word) const {
    if (static_cast<std::size_t>(end_ - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
    return p + word.size();
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  const char* digits(const char* p) const {
    while (p != end_ && digit(*p)) ++p;
    return p;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  const char* number(const char* p) const {
    if (p != end_ && *p == '-') ++p;
    if (p == end_ || !digit(*p)) return nullptr;
    if (*p++ != '0') p = digits(p);
    if (p != end_ && *p == '.') {
      ++p;
      if (p == end_ || !digit(*p)) return nullptr;
      p = digits(p);
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      const char* first = p;
      p = digits(p);
      // basic_parser refuses exponents beyond +-2147483647; whether it takes one near that
      // bound is its own business.
      if (p == first || p - first > 9) return nullptr;
    }
    return p;
  }

  static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

  // The first byte from `p` on that is a quote, a backslash, a control or a non-ASCII byte, or end_.
  const char* plain_run(const char* p) const {
#ifdef __SSE2__
    // Sixteen bytes at a time: as signed bytes, control and non-ASCII bytes are both below 0x20.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end_ - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p != end_ && !special(static_cast<unsigned char>(*p))) ++p;
    return p;
  }

  // The string whose opening quote is behind us; `s` views the text itself when it needs no
  // decoding, else scratch_. Inline: the reader's most frequent step.
  [[gnu::always_inline]] const char* string(const char* first, std::string_view& s) {
    const char* p = plain_run(first);
    if (p == end_) return nullptr;
    if (*p == '"') {
      s = std::string_view(first, static_cast<std::size_t>(p - first));
      return p + 1;
    }
    p = decode_rest(first, p);
    s = scratch_;
    return p;
  }

  // A string that has escapes or non-ASCII bytes from p on, into scratch_.
  [[gnu::noinline]] const char* decode_rest(const char* first, const char* p) {
    scratch_.assign(first, p);
    while (p != end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') return p + 1;
      if (c < 0x20) return nullptr;
      if (c >= 0x80) {
        const Utf8Step step = utf8_step(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end_ - p));
        if (!step.valid) return nullptr;
        scratch_.append(p, step.length);
        p += step.length;
      } else if (c != '\\') {
        const char* run = plain_run(p + 1);
        scratch_.append(p, run);
        p = run;
      } else if (!unescape(p)) {
        return nullptr;
      }
    }
    return nullptr;
  }

  // The escape at p, onto scratch_; p moves past it.
  bool unescape(const char*& p) {
    if (end_ - p < 2) return false;
    const char e = p[1];
    p += 2;
    switch (e) {
      case '"':
        scratch_.push_back('"');
        break;
      case '\\':
        scratch_.push_back('\\');
        break;
      case '/':
        scratch_.push_back('/');
        break;
      case 'b':
        scratch_.push_back('\b');
        break;
      case 'f':
        scratch_.push_back('\f');
        break;
      case 'n':
        scratch_.push_back('\n');
        break;
      case 'r':
        scratch_.push_back('\r');
        break;
      case 't':
        scratch_.push_back('\t');
        break;
      case 'u': {
        unsigned unit = 0;
        if (!hex4(p, unit)) return false;
        char32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          unsigned low = 0;
          if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          p += 2;
          if (!hex4(p, low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, code);
        break;
      }
      default:
        return false;
    }
    return true;
  }

  bool hex4(const char*& p, unsigned& value) {
    if (end_ - p < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *p++;
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value * 16 + d;
    }
    return true;
  }

  const char* begin_;
  const char* end_;
  std::size_t max_depth_;
  ValueBuilder& builder_;
  std::string scratch_;
};

// Length of the valid UTF-8 sequence at text[i] (a byte >= 0x80), or 0 when the bytes there are not
// valid UTF-8.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const Utf8Step step = utf8_step(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
  return step.valid ? step.length : 0;
}

// Whether one of the last two \u escapes before `offset` names a UTF-16 surrogate (basic_parser
// reports an unpaired one as a plain syntax error at the byte after it).
bool follows_surrogate_escape(std::string_view text, std::size_t offset) {
  std::size_t from = offset >= 12 ? offset - 12 : 0;
  for (std::size_t i = from; i + 6 <= offset; ++i) {
    if (text[i] != '\\' || text[i + 1] != 'u') continue;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, value, 16);
    if (ec == std::errc() && end == text.data() + i + 6 && value >= 0xD800 && value <= 0xDFFF) return true;
  }
  return false;
}

// Basic_parser stops on the first byte it cannot take; describe that byte in words.
ParseError describe_syntax_error(std::string_view text, std::size_t offset, bool inside_string) {
  using Kind = ParseErrorKind;
  if (offset >= text.size()) return {Kind::syntax, "unexpected end of input"};
  unsigned char c = static_cast<unsigned char>(text[offset]);
  if (c >= 0x80 && utf8_sequence_length(text, offset) == 0) return {Kind::utf8, "invalid UTF-8"};
  if (inside_string && c < 0x20) return {Kind::syntax, "control character in string"};
  if (inside_string && follows_surrogate_escape(text, offset))
    return {Kind::escape, "unpaired surrogate in \\u escape"};
  if (c < 0x20 || c == 0x7F) return {Kind::syntax, fmt::format("unexpected character U+{:04X}", c)};
  if (c >= 0x80) {
    return {Kind::syntax,
            fmt::format("unexpected character '{}'", text.substr(offset, utf8_sequence_length(text, offset)))};
  }
  return {Kind::syntax, fmt::format("unexpected character '{}'", static_cast<char>(c))};
}

// Whether `offset` lies inside a string literal (scanning from the start; only run on failure).
bool offset_inside_string(std::string_view text, std::size_t offset) {
  bool inside = false;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    char c = text[i];
    if (inside) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inside = false;
      }
    } else if (c == '"') {
      inside = true;
    }
  }
  return inside;
}

}  // namespace

JsonReadResult read_json(std::string_view text, std::size_t max_depth) {
  bj::parse_options options;
  options.max_depth = std::clamp<std::size_t>(max_depth, 1, kMaxJsonDepth);
  {
    detail::ArenaScope arena(detail::JsonArena::create_with_first_chunk());  // sealed after the builder
    ValueBuilder builder(arena.get(), text);
    if (PlainReader(text, options.max_depth, builder).read()) {
      JsonValue value = builder.take_result();
      if (detail::JsonNode* root = JsonBuild::node_of(value)) arena.get()->set_root(root);
      return value;
    }
  }  // what the plain reader built of a text it gave up on goes with its arena
  return detail::read_json_by_basic_parser(text, max_depth);
}

namespace detail {
JsonReadResult read_json_by_basic_parser(std::string_view text, std::size_t max_depth) {
  bj::parse_options options;
  options.max_depth = std::clamp<std::size_t>(max_depth, 1, kMaxJsonDepth);
  detail::ArenaScope arena;  // sealed after the parser and its stacks are gone
  bj::basic_parser<ValueBuilder> parser(options, arena.get(), text);
  bj::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used == text.size()) {
    JsonValue value = parser.handler().take_result();
    if (detail::JsonNode* root = JsonBuild::node_of(value)) arena.get()->set_root(root);
    return value;
  }
  using Kind = ParseErrorKind;
  ParseError error;
  std::size_t offset = used;
  if (!ec) {
    // A complete value followed by more than white space.
    error = {Kind::syntax, "trailing characters after the JSON value"};
  } else if (ec == bj::error::too_deep) {
    error = {Kind::depth, fmt::format("nesting deeper than {} levels", options.max_depth)};
  } else if (ec == bj::error::incomplete) {
    error = {Kind::syntax, "unexpected end of input"};
    offset = text.size();
  } else if (ec == bj::error::syntax) {
    error = describe_syntax_error(text, offset, offset_inside_string(text, offset));
  } else if (ec == bj::error::exponent_overflow) {
    error = {Kind::number, "number exponent out of range"};
  } else if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate) {
    error = {Kind::escape, "unpaired surrogate in \\u escape"};
  } else if (ec == bj::error::expected_hex_digit) {
    error = {Kind::escape, "invalid \\u escape"};
  } else if (ec == bj::error::expected_utf16_escape) {
    error = {Kind::escape, "unpaired surrogate in \\u escape"};
  } else {
    error = {Kind::syntax, ec.message()};
  }
  detail::locate_text_offset(text, offset, error.line, error.column);
  return error;
}
}  // namespace detail

}  // namespace lumivore

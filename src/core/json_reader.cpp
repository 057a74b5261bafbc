// JSON reader: a plain reader of our own for texts it is sure of (PlainReader below), Boost.JSON's
// basic_parser (header-only) for the rest and for every error.
//
// basic_parser validates the grammar and UTF-8 and reports events; this handler builds JsonValues
// bottom-up. Finished values wait on `values_` (array elements) or in `members_` (object members);
// when a container closes, its last n entries move into one node at once, so every container costs
// exactly one allocation and nothing is copied twice. Number events carry the source text of the
// number, which is what we keep (basic_parser's double is ignored).
//
// The whole text is given in one call with more=false, so the *_part events only occur for long
// strings with escapes (basic_parser flushes its scratch buffer) and are handled generally.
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

// What a read stacks up: pending values and members, the open containers' kinds, PlainReader's
// open containers. Kept per thread from one read to the next, so that reading a small body
// allocates nothing but its arena; a read takes them (moves them out) for its time, so a read
// inside another would simply make its own.
struct OpenLevel {
  std::size_t count;
  bool object;
};
struct ReadStacks {
  // Stacks a large document grew beyond this are let go after its read.
  static constexpr std::size_t kKeptEntries = 1024;
  std::vector<JsonValue> values;
  std::vector<JsonMember> members;
  std::vector<char> outer_in_object;
  std::vector<OpenLevel> levels;
};
ReadStacks& spare_stacks() {
  thread_local ReadStacks spare;
  return spare;
}
template <typename T>
void take_spare(std::vector<T>& into, std::vector<T>& spare) {
  into = std::move(spare);
  into.reserve(32);
}
template <typename T>
void give_back(std::vector<T>& from, std::vector<T>& spare) {
  if (from.capacity() > ReadStacks::kKeptEntries) return;
  from.clear();
  spare = std::move(from);
}

class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Room for a small document's pending values and open containers from the start (a body three
  // levels deep grew the nesting flags three times).
  explicit ValueBuilder(detail::JsonArena* arena) : arena_(arena) {
    ReadStacks& spare = spare_stacks();
    take_spare(values_, spare.values);
    take_spare(members_, spare.members);
    take_spare(outer_in_object_, spare.outer_in_object);
  }
  ~ValueBuilder() {
    ReadStacks& spare = spare_stacks();
    give_back(values_, spare.values);
    give_back(members_, spare.members);
    give_back(outer_in_object_, spare.outer_in_object);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  JsonValue take_result() { return values_.empty() ? JsonValue() : std::move(values_.back()); }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code&) {
    enter(false);
    return true;
  }
  bool on_array_end(std::size_t n, bj::error_code&) {
    JsonValue array = JsonBuild::array_from(values_.data() + (values_.size() - n), n, arena_);
    values_.resize(values_.size() - n);
    leave();
    emit(std::move(array));
    return true;
  }

  bool on_object_begin(bj::error_code&) {
    enter(true);
    return true;
  }
  bool on_object_end(std::size_t n, bj::error_code&) {
    JsonValue object = JsonBuild::object_from(members_.data() + (members_.size() - n), n, arena_);
    members_.resize(members_.size() - n);
    leave();
    emit(std::move(object));
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    if (buffer_.empty()) {
      emit(JsonBuild::string({s.data(), s.size()}, arena_));
    } else {
      buffer_.append(s.data(), s.size());
      emit(JsonBuild::string(buffer_, arena_));
      buffer_.clear();
    }
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    if (buffer_.empty()) {
      add_key({s.data(), s.size()});
    } else {
      buffer_.append(s.data(), s.size());
      add_key(buffer_);
      buffer_.clear();
    }
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    buffer_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return number(s); }

  bool on_bool(bool b, bj::error_code&) {
    emit(JsonValue::boolean(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    emit(JsonValue());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  bool number(bj::string_view s) {
    if (buffer_.empty()) {
      emit(JsonBuild::number_unchecked({s.data(), s.size()}, arena_));
    } else {
      buffer_.append(s.data(), s.size());
      emit(JsonBuild::number_unchecked(buffer_, arena_));
      buffer_.clear();
    }
    return true;
  }

  // Long keys live in the arena beside the nodes that hold them (no allocation of their own).
  void add_key(std::string_view text) {
    JsonMember& member = members_.emplace_back();
    member.key = JsonKey::borrowed(
        text.size() <= JsonKey::kInlineBytes ? text : std::string_view(arena_->copy_text(text), text.size()));
  }

  // The innermost open container is an object (`in_object_`); the states of the outer ones wait on
  // `outer_in_object_`.
  void enter(bool object) {
    outer_in_object_.push_back(in_object_);
    in_object_ = object;
  }
  void leave() {
    in_object_ = outer_in_object_.back() != 0;
    outer_in_object_.pop_back();
  }

  void emit(JsonValue&& v) {
    if (in_object_) {
      members_.back().value = std::move(v);
    } else {
      values_.push_back(std::move(v));
    }
  }

  detail::JsonArena* arena_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
  bool in_object_ = false;
  std::vector<char> outer_in_object_;
  std::string buffer_;
};

// The reader most texts take: one loop over the grammar with a stack of open containers, feeding
// the same ValueBuilder events as basic_parser, in the same order, so the values are the same. It
// gives up (returns false) on anything it is not sure basic_parser takes as it is: a grammar or
// UTF-8 fault, a lone surrogate, an exponent of ten or more digits, the depth cap reached. read_json
// then reads the text again with basic_parser, which also words the error. Strings are scanned
// sixteen bytes at a time; a string without escapes or non-ASCII bytes (most keys and values) is
// handed over without a copy.
class PlainReader {
 public:
  PlainReader(std::string_view text, std::size_t max_depth, ValueBuilder& builder)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), builder_(builder) {
    take_spare(open_, spare_stacks().levels);
  }
  ~PlainReader() { give_back(open_, spare_stacks().levels); }
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  bool read() {
    std::vector<OpenLevel>& open = open_;
    bj::error_code ec;
  value:
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        if (open.size() >= max_depth_) return false;
        ++p_;
        builder_.on_object_begin(ec);
        open.push_back({0, true});
        skip_space();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          goto close;
        }
        goto key;
      case '[':
        if (open.size() >= max_depth_) return false;
        ++p_;
        builder_.on_array_begin(ec);
        open.push_back({0, false});
        skip_space();
        if (p_ != end_ && *p_ == ']') {
          ++p_;
          goto close;
        }
        goto value;
      case '"': {
        ++p_;
        std::string_view s;
        if (!string(s)) return false;
        builder_.on_string({s.data(), s.size()}, s.size(), ec);
        break;
      }
      case 't':
        if (!literal("true")) return false;
        builder_.on_bool(true, ec);
        break;
      case 'f':
        if (!literal("false")) return false;
        builder_.on_bool(false, ec);
        break;
      case 'n':
        if (!literal("null")) return false;
        builder_.on_null(ec);
        break;
      default: {
        const char* first = p_;
        if (!number()) return false;
        builder_.on_double(0, {first, static_cast<std::size_t>(p_ - first)}, ec);
        break;
      }
    }
  next:
    skip_space();
    if (open.empty()) return p_ == end_;
    if (p_ == end_) return false;
    ++open.back().count;
    if (*p_ == ',') {
      ++p_;
      if (open.back().object) goto key;
      goto value;
    }
    if (*p_ != (open.back().object ? '}' : ']')) return false;
    ++p_;
  close : {
    const OpenLevel level = open.back();
    open.pop_back();
    if (level.object) {
      builder_.on_object_end(level.count, ec);
    } else {
      builder_.on_array_end(level.count, ec);
    }
    goto next;
  }
  key : {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    std::string_view s;
    if (!string(s)) return false;
    builder_.on_key({s.data(), s.size()}, s.size(), ec);
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    goto value;
  }
  }

 private:
  static bool space(char c) {
    constexpr std::uint64_t blanks = (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((1ull << u) & blanks) != 0;
  }
  // Indented documents have long runs of blanks after each line break: those go sixteen at a time.
  void skip_space() {
    const char* p = p_;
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
    p_ = p;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  void digits() {
    while (p_ != end_ && digit(*p_)) ++p_;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_++ != '0') digits();
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* first = p_;
      digits();
      // basic_parser refuses exponents beyond +-2147483647; whether it takes one near that
      // bound is its own business.
      if (p_ == first || p_ - first > 9) return false;
    }
    return true;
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
  [[gnu::always_inline]] bool string(std::string_view& s) {
    const char* first = p_;
    p_ = plain_run(p_);
    if (p_ == end_) return false;
    if (*p_ == '"') {
      s = std::string_view(first, static_cast<std::size_t>(p_ - first));
      ++p_;
      return true;
    }
    return decode_rest(first, s);
  }

  // A string that has escapes or non-ASCII bytes from p_ on, into scratch_.
  [[gnu::noinline]] bool decode_rest(const char* first, std::string_view& s) {
    scratch_.assign(first, p_);
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        s = scratch_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const Utf8Step step =
            utf8_step(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
        if (!step.valid) return false;
        scratch_.append(p_, step.length);
        p_ += step.length;
      } else if (c != '\\') {
        const char* run = plain_run(p_ + 1);
        scratch_.append(p_, run);
        p_ = run;
      } else if (!unescape()) {
        return false;
      }
    }
    return false;
  }

  // The escape at p_, onto scratch_.
  bool unescape() {
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    p_ += 2;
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
        if (!hex4(unit)) return false;
        char32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          unsigned low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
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

  bool hex4(unsigned& value) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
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

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  ValueBuilder& builder_;
  std::vector<OpenLevel> open_;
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
    ValueBuilder builder(arena.get());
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
  bj::basic_parser<ValueBuilder> parser(options, arena.get());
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

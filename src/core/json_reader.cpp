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

// A finished value waiting for its container to close: inside an object its key's bytes, then its
// parts (no node for null and booleans), laid out as the member it becomes. Plain data, so that a
// container's entries are sorted and placed into its node without moving JsonValues around twice;
// the reference `node` holds is the pending entry's until it is placed, or released with the
// builder.
struct Pending {
  JsonBuild::KeyBytes key;
  detail::JsonNode* node;
  JsonKind kind;
  bool flag;
};
// An open array or object: where its entries start on the pending stack (its own entry, which
// holds its key, is the one before).
struct OpenLevel {
  std::size_t start;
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
// Both stacks are vectors used as storage (sized, not pushed to), with a pointer past their top.
// Swapped rather than moved in and out: a read's `into` starts empty, and what a read nested inside
// left as the spare goes with `from` at the builder's end, as a move would have freed it.
template <typename T>
[[gnu::noinline]] void size_new_stack(std::vector<T>& stack) {
  stack.resize(64);
}
template <typename T>
void take_spare(std::vector<T>& into, std::vector<T>& spare) {
  into.swap(spare);
  if (into.size() < 64) [[unlikely]]
    size_new_stack(into);
}
template <typename T>
void give_back(std::vector<T>& from, std::vector<T>& spare) {
  if (from.size() > ReadStacks::kKeptEntries) return;
  spare.swap(from);
}
// Doubles a stack's storage, keeping its `top - storage.data()` entries; gives the new top.
template <typename T>
[[gnu::noinline]] T* grow_stack(std::vector<T>& storage, T* top, T*& limit) {
  const auto size = static_cast<std::size_t>(top - storage.data());
  storage.resize(2 * storage.size());
  limit = storage.data() + storage.size();
  return storage.data() + size;
}

// Builds JsonValues bottom-up from the events of either reader (PlainReader calls the plain
// functions, basic_parser the on_* handlers). Finished values wait on the pending stack; when a
// container closes, its entries go into one node at once, so every container costs exactly one
// allocation. A key is written into the entry at the top of the stack, which its value fills in
// next; a container takes that entry when it begins, so its key waits there under its entries. A
// short key is kept inline, a long one is copied into the arena and viewed there.
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit ValueBuilder(detail::JsonArena* arena) : arena_(arena) {
    ReadStacks& spare = spare_stacks();
    take_spare(pending_, spare.pending);
    take_spare(levels_, spare.levels);
    top_ = pending_.data();
    limit_ = top_ + pending_.size();  // at least one entry: the stack always has room for a key
    open_ = levels_.data();
    open_limit_ = open_ + levels_.size();
  }
  // What a failed read left pending is released here (before the arena is sealed), each entry by
  // the JsonValue that adopts it and goes at once (an open container's entry has no node yet).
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

  std::size_t depth() const noexcept { return static_cast<std::size_t>(open_ - levels_.data()); }
  bool at_top() const noexcept { return open_ == levels_.data(); }
  // Whether the innermost open container is an object. REQUIRES: one is open.
  bool in_object() const noexcept { return open_[-1].object; }

  void begin(bool object) {
    top_->node = nullptr;
    if (open_ == open_limit_) [[unlikely]]
      open_ = grow_stack(levels_, open_, open_limit_);
    *open_++ = {pending_size() + 1, object};
    advance();
  }
  // Closes the innermost container. REQUIRES: one is open.
  void end() {
    const OpenLevel level = *--open_;
    Pending* first = pending_.data() + level.start;
    std::size_t count = pending_size() - level.start;
    detail::JsonNode* node;
    if (level.object) {
      detail::sort_by_key_last_wins(
          first, count, [](const Pending& p) { return JsonBuild::key_text(p.key); },
          [](const Pending& p) {
            if (p.node != nullptr) JsonBuild::adopt(p.node, p.kind, p.flag);  // released here
          });
      // The entries past the kept ones are copies or released: not ours to release if the node's
      // allocation below throws.
      top_ = first + count;
      node = JsonBuild::object_node(count, arena());
      JsonMember* slots = JsonBuild::members_of(node);
      for (std::size_t i = 0; i < count; ++i) {
        const Pending& p = first[i];
        new (&slots[i]) JsonMember{JsonBuild::key_of(p.key), JsonBuild::adopt(p.node, p.kind, p.flag)};
      }
    } else {
      node = JsonBuild::array_node(count, arena());
      JsonValue* slots = JsonBuild::elements_of(node);
      for (std::size_t i = 0; i < count; ++i) {
        const Pending& p = first[i];
        new (&slots[i]) JsonValue(JsonBuild::adopt(p.node, p.kind, p.flag));
      }
    }
    node->size = count;
    top_ = first - 1;  // the container's own entry
    top_->node = node;
    top_->kind = node->kind;
    top_->flag = false;
    ++top_;
  }

  void string(std::string_view s) { push(JsonBuild::text_node(JsonKind::string, s, arena()), JsonKind::string, false); }
  // REQUIRES: `s` is a JSON number text.
  void number(std::string_view s) { push(JsonBuild::text_node(JsonKind::number, s, arena()), JsonKind::number, false); }
  void boolean(bool b) { push(nullptr, JsonKind::boolean, b); }
  void null() { push(nullptr, JsonKind::null, false); }
  // The key of the next value; `wide`: 16 bytes may be read at s.data().
  void key(std::string_view s, bool wide) {
    if (s.size() <= JsonKey::kInlineBytes) {
      JsonBuild::inline_key(top_->key, s, wide);
    } else {
      JsonBuild::borrowed_key(top_->key, {arena_->copy_text(s), s.size()});
    }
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
    key(whole(s), false);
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

  // The pending stack is pending_'s storage up to top_, with room for one more entry; pushing is
  // the reader's most frequent step. The entry's key, if any, is there already.
  void push(detail::JsonNode* node, JsonKind kind, bool flag) {
    top_->node = node;
    top_->kind = kind;
    top_->flag = flag;
    advance();
  }
  void advance() {
    if (++top_ == limit_) [[unlikely]]
      top_ = grow_stack(pending_, top_, limit_);
  }
  std::size_t pending_size() const noexcept { return static_cast<std::size_t>(top_ - pending_.data()); }
  // Never null: said so, so that making a node does not test for the heap.
  detail::JsonArena* arena() const noexcept {
    if (arena_ == nullptr) __builtin_unreachable();
    return arena_;
  }

  detail::JsonArena* arena_;
  std::vector<Pending> pending_;
  Pending* top_;
  Pending* limit_;
  std::vector<OpenLevel> levels_;
  OpenLevel* open_;  // past the innermost open container
  OpenLevel* open_limit_;
  std::string buffer_;
};

// The reader most texts take: one loop over the grammar, on the builder's stack of open containers,
// calling the builder directly with the same events as basic_parser, in the same order, so the
// values are the same. It gives up (returns false) on anything it is not sure basic_parser takes as
// it is: a grammar or UTF-8 fault, a lone surrogate, an exponent of ten or more digits, the depth
// cap reached. read_json then reads the text again with basic_parser, which also words the error.
// Strings are scanned sixteen bytes at a time; a string without escapes or non-ASCII bytes (most
// keys and values) is handed over without a copy.
//
// Few steps look for the end of the text. Its trailing blanks are cut off first; a text that then
// ends with a closing bracket (every body and document that is an array or an object) ends with a
// byte that only a string or the step past a closing bracket reads over: blanks, numbers, literals
// and punctuation all stop before it. So only strings, and the step after a closing bracket, check
// for the end there. A text that ends otherwise can only be a lone scalar (strings and literals
// check, and numbers are read with checks), and one that ends so can only be an array or an object:
// the loop is made for each of the two cases.
class PlainReader {
 public:
  PlainReader(std::string_view text, std::size_t max_depth, ValueBuilder& builder)
      : begin_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), builder_(builder) {
    while (end_ != begin_ && space(end_[-1])) --end_;
  }
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  bool read() {
    if (begin_ == end_) return false;
    if (end_[-1] == '}' || end_[-1] == ']') return read_from<false>();
    return read_from<true>();
  }

 private:
  // kLone: the text does not end with a closing bracket, so it is a lone scalar or no JSON at all.
  // The position is a local, handed to the helpers and back: as a member it would be stored and
  // loaded again around every byte the builder writes.
  template <bool kLone>
  [[gnu::noinline]] bool read_from() {
    const char* p = skip_space(begin_);
    if (!kLone && *p != '{' && *p != '[') return false;
    bool in_object = false;
  value:
    p = skip_space(p);
    switch (*p) {
      case '{':
        if (kLone || builder_.depth() >= max_depth_) return false;
        builder_.begin(true);
        in_object = true;
        p = skip_space(p + 1);
        if (*p == '}') {
          ++p;
          goto close;
        }
        goto key;
      case '[':
        if (kLone || builder_.depth() >= max_depth_) return false;
        builder_.begin(false);
        in_object = false;
        p = skip_space(p + 1);
        if (*p == ']') {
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
        if ((p = number<kLone>(p)) == nullptr) return false;
        builder_.number({first, static_cast<std::size_t>(p - first)});
        break;
      }
    }
    if (kLone) return p == end_;
  next:
    // A comma or a closing bracket mostly follows at once.
    if (static_cast<unsigned char>(*p) <= ' ') p = skip_space(p);
    if (*p == ',') {
      ++p;
      if (in_object) goto key;
      goto value;
    }
    if (*p != (in_object ? '}' : ']')) return false;
    ++p;
  close:
    builder_.end();
    if (builder_.at_top()) return p == end_;
    if (p == end_) return false;
    in_object = builder_.in_object();
    goto next;
  key : {
    p = skip_space(p);
    if (*p != '"') return false;
    std::string_view s;
    const char* first = p + 1;
    if ((p = string(first, s)) == nullptr) return false;
    builder_.key(s, s.data() == first && end_ - first >= 16);
    p = skip_space(p);
    if (*p != ':') return false;
    ++p;
    goto value;
  }
  }

  // The helpers take the position and give the one after what they read, or nullptr where the text
  // is not what they expect.
  static bool space(char c) {
    constexpr std::uint64_t blanks = (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((1ull << u) & blanks) != 0;
  }
  // Most places have no blank or one space (", " and ": " of compact texts), which are settled
  // inline; longer runs go to skip_blanks. REQUIRES: p < end_ (the last byte is no blank).
  [[gnu::always_inline]] const char* skip_space(const char* p) const {
    if (static_cast<unsigned char>(*p) > ' ') return p;
    if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
    return skip_blanks(p);
  }
  // Indented documents have long runs of blanks after each line break: those go sixteen at a time.
  [[gnu::noinline]] const char* skip_blanks(const char* p) const {
    while (space(*p)) {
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
  // kChecked: whether the text may end inside the number (a lone number); else the last byte
  // stops the scan (see the class comment).
  template <bool kChecked>
  bool at(const char* p, char c) const {
    return (!kChecked || p != end_) && *p == c;
  }
  template <bool kChecked>
  bool digit_at(const char* p) const {
    return (!kChecked || p != end_) && digit(*p);
  }
  template <bool kChecked>
  const char* digits(const char* p) const {
    while (digit_at<kChecked>(p)) ++p;
    return p;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  template <bool kChecked>
  const char* number(const char* p) const {
    if (at<kChecked>(p, '-')) ++p;
    if (!digit_at<kChecked>(p)) return nullptr;
    if (*p++ != '0') p = digits<kChecked>(p);
    if (at<kChecked>(p, '.')) {
      ++p;
      if (!digit_at<kChecked>(p)) return nullptr;
      p = digits<kChecked>(p);
    }
    if (at<kChecked>(p, 'e') || at<kChecked>(p, 'E')) {
      ++p;
      if (at<kChecked>(p, '+') || at<kChecked>(p, '-')) ++p;
      const char* first = p;
      p = digits<kChecked>(p);
      // basic_parser refuses exponents beyond +-2147483647; whether it takes one near that
      // bound is its own business.
      if (p == first || p - first > 9) return nullptr;
    }
    return p;
  }

  static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

#ifdef __SSE2__
  // One bit for each of the sixteen bytes at p that is a quote, a backslash, a control or a
  // non-ASCII byte. As signed bytes, control and non-ASCII bytes are both below 0x20; flipping bit 1
  // keeps them there and moves the quote (0x22) to 0x20 and no other byte below 0x21, so one
  // comparison tells all three from the plain bytes.
  static unsigned special_bits(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                           _mm_cmpgt_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
  }
#endif

  // The first byte from `p` on that is a quote, a backslash, a control or a non-ASCII byte, or end_.
  const char* plain_run(const char* p) const {
#ifdef __SSE2__
    for (; end_ - p >= 16; p += 16) {
      if (const unsigned bits = special_bits(p)) return p + __builtin_ctz(bits);
    }
#endif
    while (p != end_ && !special(static_cast<unsigned char>(*p))) ++p;
    return p;
  }

  // The string whose opening quote is behind us; `s` views the text itself when it needs no
  // decoding, else scratch_. Inline: the reader's most frequent step. It runs plain_run's steps
  // itself, so that a byte found in a block of sixteen needs no check for the end.
  [[gnu::always_inline]] const char* string(const char* first, std::string_view& s) {
    const char* p = first;
#ifdef __SSE2__
    for (; end_ - p >= 16; p += 16) {
      if (const unsigned bits = special_bits(p)) {
        p += __builtin_ctz(bits);
        goto found;
      }
    }
#endif
    for (;; ++p) {
      if (p == end_) return nullptr;
      if (special(static_cast<unsigned char>(*p))) break;
    }
  found:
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
  const char* end_;  // without trailing blanks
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

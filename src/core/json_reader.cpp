// JSON reader on Boost.JSON's basic_parser (header-only).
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

#include "core/json_value_build.h"
#include "core/text_position.h"
#include "core/utf8.h"

namespace lumivore {

std::string ParseError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

namespace {

using detail::JsonBuild;
namespace bj = boost::json;

class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Room for a small document's pending values and open containers from the start (a body three
  // levels deep grew the nesting flags three times); small enough for the allocator's
  // per-thread caches, which a read of a small body (most recorded bodies) then hits.
  explicit ValueBuilder(detail::JsonArena* arena) : arena_(arena) {
    values_.reserve(32);
    members_.reserve(32);
    outer_in_object_.reserve(32);
  }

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

}  // namespace lumivore

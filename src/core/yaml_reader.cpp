// YAML reader on libyaml's event parser.
//
// libyaml does the scanning, UTF-8 checking and structure; this file types the scalars (YAML 1.2
// core schema, our own code: libyaml resolves no types) and builds JsonValues bottom-up the way the
// JSON reader does: finished values wait on `values_` or `members_` until their container closes.
//
// Aliases: an anchored value is kept with its expanded node count; an alias copies the JsonValue
// (O(1), the nodes are shared) and adds that count to a document-wide budget. A billion-laughs text
// therefore fails after a few events and a few bytes of memory, never after expanding anything.
// Each anchored value also keeps its height (levels of containers), so that an alias placed deep
// in the document meets the same depth cap as the nodes it repeats would have: every walk over the
// document may then trust the cap.
#include "core/yaml_reader.h"

#include <yaml.h>

#include <algorithm>
#include <fmt/format.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "core/json_value_build.h"
#include "core/number_text.h"
#include "core/text_position.h"

namespace lumivore {

namespace {

using detail::JsonBuild;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
// Octal and hexadecimal integers are converted with a quadratic loop (over base-1e9 limbs, several
// digits per pass): keep them to a size where that costs little.
constexpr std::size_t kMaxRadixDigits = 4096;

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// Decimal text of the unsigned integer written in `digits` with base 8 or 16. The value is kept in
// base-1e9 limbs and takes up to 9 octal or 7 hexadecimal digits per pass (base^chunk < 2^28, so a
// limb times it plus the carry stays within 64 bits).
std::string radix_to_decimal(std::string_view digits, unsigned base) {
  constexpr std::uint64_t kLimb = 1'000'000'000;
  const std::size_t chunk = base == 16 ? 7 : 9;
  std::vector<std::uint32_t> limbs{0};  // least significant first
  for (std::size_t i = 0; i < digits.size();) {
    const std::size_t end = std::min(digits.size(), i + chunk);
    std::uint64_t multiplier = 1;
    std::uint64_t carry = 0;
    for (; i < end; ++i) {
      const char c = digits[i];
      multiplier *= base;
      carry = carry * base + (is_ascii_digit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10));
    }
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t v = limb * multiplier + carry;
      limb = static_cast<std::uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    for (; carry != 0; carry /= kLimb) limbs.push_back(static_cast<std::uint32_t>(carry % kLimb));
  }
  std::string out = std::to_string(limbs.back());
  for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) fmt::format_to(std::back_inserter(out), "{:09}", *it);
  return out;
}

enum class ScalarType { null, boolean_true, boolean_false, integer, floating, nan_or_inf, string };

// Core-schema number texts normalised to JSON: no "+", no leading zeros, digits on both sides of
// a point. Writes the JSON text into `out`; returns the type.
ScalarType classify_number(std::string_view s, std::string& out) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return ScalarType::string;
  // Infinity and NaN (NaN takes no sign).
  if (body == ".inf" || body == ".Inf" || body == ".INF") return ScalarType::nan_or_inf;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return ScalarType::nan_or_inf;
  // 0o and 0x integers take no sign either.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    std::string_view digits = s.substr(2);
    bool ok =
        s[1] == 'o' ? all_of(digits, [](char c) { return c >= '0' && c <= '7'; }) : all_of(digits, is_ascii_hex_digit);
    if (!ok) return ScalarType::string;
    if (digits.size() > kMaxRadixDigits) return ScalarType::string;
    out = radix_to_decimal(digits, s[1] == 'o' ? 8 : 16);
    return ScalarType::integer;
  }
  // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit in the mantissa.
  std::size_t i = 0;
  std::size_t n = body.size();
  std::size_t int_begin = i;
  while (i < n && is_ascii_digit(body[i])) ++i;
  std::string_view int_digits = body.substr(int_begin, i - int_begin);
  bool has_point = false;
  std::string_view frac_digits;
  if (i < n && body[i] == '.') {
    has_point = true;
    ++i;
    std::size_t frac_begin = i;
    while (i < n && is_ascii_digit(body[i])) ++i;
    frac_digits = body.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return ScalarType::string;
  // "5." is a float in the core schema, ".5" too; "." alone is not.
  std::string_view exponent;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t exp_begin = i;
    ++i;
    if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t digits_begin = i;
    while (i < n && is_ascii_digit(body[i])) ++i;
    if (i == digits_begin) return ScalarType::string;
    exponent = body.substr(exp_begin, i - exp_begin);
  }
  if (i != n) return ScalarType::string;
  // The core schema's float form requires digits before "." unless digits follow it, and an
  // exponent needs a mantissa with digits; both hold here.
  out.clear();
  if (negative) out.push_back('-');
  std::size_t lead = int_digits.find_first_not_of('0');
  if (lead == std::string_view::npos) {
    out.push_back('0');
  } else {
    out.append(int_digits.substr(lead));
  }
  if (has_point) {
    out.push_back('.');
    if (frac_digits.empty()) {
      out.push_back('0');
    } else {
      out.append(frac_digits);
    }
  }
  out.append(exponent);
  return has_point || !exponent.empty() ? ScalarType::floating : ScalarType::integer;
}

// Plain (untagged, unquoted) scalar typing of the core schema.
ScalarType classify_plain(std::string_view s, std::string& number_text) {
  if (s.empty()) return ScalarType::null;
  char c = s[0];
  if (c == 'n' || c == 'N' || c == '~') {
    if (s == "~" || s == "null" || s == "Null" || s == "NULL") return ScalarType::null;
    return ScalarType::string;
  }
  if (c == 't' || c == 'T') {
    if (s == "true" || s == "True" || s == "TRUE") return ScalarType::boolean_true;
    return ScalarType::string;
  }
  if (c == 'f' || c == 'F') {
    if (s == "false" || s == "False" || s == "FALSE") return ScalarType::boolean_false;
    return ScalarType::string;
  }
  if (is_ascii_digit(c) || c == '-' || c == '+' || c == '.') return classify_number(s, number_text);
  return ScalarType::string;
}

struct Anchor {
  JsonValue value;
  std::size_t nodes = 1;   // node count with aliases expanded
  std::size_t height = 0;  // levels of containers, aliases expanded (0 for a scalar)
  bool is_scalar = false;
  std::string scalar_text;  // source text of a scalar (for use as a key)
};

struct Frame {
  bool mapping = false;
  bool expect_key = true;  // mappings: the next node is a key
  std::size_t nodes = 1;   // expanded node count so far, the container itself included
  std::size_t height = 1;  // levels of containers so far, this one included, aliases expanded
  std::size_t start = 0;   // first slot of this container on values_ / members_
  std::string anchor;      // anchor to register when the container closes
};

class YamlBuilder {
 public:
  YamlBuilder(std::string_view text, const YamlReadOptions& options, detail::JsonArena* arena)
      : text_(text), options_(options), arena_(arena) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~YamlBuilder() { yaml_parser_delete(&parser_); }
  YamlBuilder(const YamlBuilder&) = delete;
  YamlBuilder& operator=(const YamlBuilder&) = delete;

  JsonReadResult run() {
    bool done = false;
    while (!done) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return parser_error();
      // libyaml answers every call after a failure it did not report (one seen when an allocation
      // fails) with no event: ending here keeps the loop from spinning forever.
      if (event.type == YAML_NO_EVENT) return parser_error();
      bool ok = handle(event, done);
      yaml_event_delete(&event);
      if (!ok) return std::move(error_);
    }
    if (values_.empty()) return JsonValue();
    return std::move(values_.back());
  }

 private:
  bool fail(const yaml_mark_t& mark, ParseErrorKind kind, std::string message) {
    error_.kind = kind;
    error_.message = std::move(message);
    error_.line = mark.line + 1;
    error_.column = mark.column + 1;
    return false;
  }

  ParseError parser_error() const {
    ParseError e;
    std::string problem = parser_.problem != nullptr ? parser_.problem : "invalid YAML";
    if (parser_.error == YAML_MEMORY_ERROR) {
      problem = "out of memory";
      e.kind = ParseErrorKind::memory;
    }
    if (parser_.error == YAML_READER_ERROR) {
      // Reader errors (invalid UTF-8, control characters) carry a byte offset, not a mark. libyaml
      // tells them apart only by its problem text.
      const bool utf8 = problem == "invalid leading UTF-8 octet" || problem == "invalid trailing UTF-8 octet" ||
                        problem == "incomplete UTF-8 octet sequence" ||
                        problem == "invalid length of a UTF-8 sequence" || problem == "invalid Unicode character";
      if (utf8) e.kind = ParseErrorKind::utf8;
      e.message = utf8 ? fmt::format("invalid UTF-8 ({})", problem) : problem;
      detail::locate_text_offset(text_, parser_.problem_offset, e.line, e.column);
      return e;
    }
    e.message = parser_.context != nullptr ? fmt::format("{} {}", problem, parser_.context) : problem;
    e.line = parser_.problem_mark.line + 1;
    e.column = parser_.problem_mark.column + 1;
    return e;
  }

  // Counts a finished node into its parent and the alias budget.
  bool count_nodes(const yaml_mark_t& mark, std::size_t nodes, bool from_alias) {
    if (from_alias) {
      alias_nodes_ += nodes;
      if (alias_nodes_ > options_.max_alias_nodes) {
        return fail(mark, ParseErrorKind::alias_budget,
                    fmt::format("aliases expand to more than {} nodes", options_.max_alias_nodes));
      }
    }
    if (!frames_.empty()) frames_.back().nodes += nodes;
    return true;
  }

  // Notes a finished child of `height` levels in the open container.
  void raise_height(std::size_t height) {
    if (!frames_.empty()) frames_.back().height = std::max(frames_.back().height, height + 1);
  }

  // Places a finished value: as the value of the pending member, or on the value stack.
  void emit(JsonValue v) {
    if (!frames_.empty() && frames_.back().mapping) {
      members_.back().value = std::move(v);
      frames_.back().expect_key = true;
    } else {
      values_.push_back(std::move(v));
    }
  }

  bool at_key() const { return !frames_.empty() && frames_.back().mapping && frames_.back().expect_key; }

  void push_key(std::string key) {
    members_.push_back(JsonMember{std::move(key), JsonValue()});
    frames_.back().expect_key = false;
  }

  // The tag of a node as the core tag's suffix ("str", "map"), "" for none, "!" for the
  // non-specific tag; nullopt for a tag outside the core schema.
  static std::optional<std::string_view> core_tag(const yaml_char_t* tag) {
    if (tag == nullptr) return std::string_view();
    std::string_view t(reinterpret_cast<const char*>(tag));
    if (t == "!") return t;
    if (t.substr(0, kTagPrefix.size()) != kTagPrefix) return std::nullopt;
    std::string_view suffix = t.substr(kTagPrefix.size());
    if (suffix == "str" || suffix == "int" || suffix == "float" || suffix == "bool" || suffix == "null" ||
        suffix == "map" || suffix == "seq") {
      return suffix;
    }
    return std::nullopt;
  }

  // REQUIRES: `anchor` is not null (callers test it before building the entry).
  void register_anchor(const yaml_char_t* anchor, Anchor entry) {
    anchors_[reinterpret_cast<const char*>(anchor)] = std::move(entry);
  }

  bool open_container(const yaml_event_t& event, bool mapping) {
    const yaml_mark_t& mark = event.start_mark;
    if (at_key())
      return fail(mark, ParseErrorKind::syntax,
                  mapping ? "a mapping cannot be a mapping key" : "a sequence cannot be a mapping key");
    const yaml_char_t* tag = mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
    const yaml_char_t* anchor = mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
    std::optional<std::string_view> kind = core_tag(tag);
    if (!kind)
      return fail(mark, ParseErrorKind::tag, fmt::format("unsupported tag {}", reinterpret_cast<const char*>(tag)));
    if (!kind->empty() && *kind != "!" && *kind != (mapping ? "map" : "seq")) {
      return fail(mark, ParseErrorKind::tag,
                  fmt::format("tag !!{} cannot mark a {}", *kind, mapping ? "mapping" : "sequence"));
    }
    if (frames_.size() >= options_.max_depth) {
      return fail(mark, ParseErrorKind::depth, fmt::format("nesting deeper than {} levels", options_.max_depth));
    }
    Frame frame;
    frame.mapping = mapping;
    frame.start = mapping ? members_.size() : values_.size();
    if (anchor != nullptr) frame.anchor = reinterpret_cast<const char*>(anchor);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close_container(const yaml_event_t& event) {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    JsonValue value;
    if (frame.mapping) {
      std::size_t n = members_.size() - frame.start;
      value = JsonBuild::object_from(members_.data() + frame.start, n, arena_);
      members_.resize(frame.start);
    } else {
      std::size_t n = values_.size() - frame.start;
      value = JsonBuild::array_from(values_.data() + frame.start, n, arena_);
      values_.resize(frame.start);
    }
    if (!frame.anchor.empty()) anchors_[frame.anchor] = Anchor{value, frame.nodes, frame.height, false, {}};
    if (!count_nodes(event.start_mark, frame.nodes, false)) return false;
    raise_height(frame.height);
    emit(std::move(value));
    return true;
  }

  bool scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
    std::optional<std::string_view> tag = core_tag(data.tag);
    if (!tag)
      return fail(event.start_mark, ParseErrorKind::tag,
                  fmt::format("unsupported tag {}", reinterpret_cast<const char*>(data.tag)));
    if (at_key()) {
      if (*tag == "map" || *tag == "seq")
        return fail(event.start_mark, ParseErrorKind::tag, fmt::format("tag !!{} cannot mark a scalar", *tag));
      if (data.anchor != nullptr) {
        // In the document's arena like every node: an alias may put it into the document, which is
        // then freed in one step with its arena (a heap node there would never be freed).
        register_anchor(data.anchor, Anchor{JsonBuild::string(text, arena_), 1, 0, true, std::string(text)});
      }
      push_key(std::string(text));
      return count_nodes(event.start_mark, 1, false);
    }
    JsonValue value;
    ScalarType type = ScalarType::string;
    bool plain = data.style == YAML_PLAIN_SCALAR_STYLE;
    if (tag->empty()) {
      type = plain ? classify_plain(text, number_) : ScalarType::string;
    } else if (*tag == "!" || *tag == "str") {
      type = ScalarType::string;
    } else if (*tag == "map" || *tag == "seq") {
      return fail(event.start_mark, ParseErrorKind::tag, fmt::format("tag !!{} cannot mark a scalar", *tag));
    } else {
      // An explicit core tag: the text must have that type's form, quoted or not.
      type = classify_plain(text, number_);
      bool fits = (*tag == "null" && type == ScalarType::null) ||
                  (*tag == "bool" && (type == ScalarType::boolean_true || type == ScalarType::boolean_false)) ||
                  (*tag == "int" && type == ScalarType::integer) ||
                  (*tag == "float" &&
                   (type == ScalarType::integer || type == ScalarType::floating || type == ScalarType::nan_or_inf));
      if (!fits)
        return fail(event.start_mark, ParseErrorKind::tag, fmt::format("\"{}\" is not a valid !!{}", text, *tag));
    }
    switch (type) {
      case ScalarType::null:
      case ScalarType::nan_or_inf:
        break;
      case ScalarType::boolean_true:
        value = JsonValue::boolean(true);
        break;
      case ScalarType::boolean_false:
        value = JsonValue::boolean(false);
        break;
      case ScalarType::integer:
      case ScalarType::floating:
        value = JsonBuild::number_unchecked(number_, arena_);
        break;
      case ScalarType::string:
        value = JsonBuild::string(text, arena_);
        break;
    }
    if (data.anchor != nullptr) register_anchor(data.anchor, Anchor{value, 1, 0, true, std::string(text)});
    if (!count_nodes(event.start_mark, 1, false)) return false;
    emit(std::move(value));
    return true;
  }

  bool alias(const yaml_event_t& event) {
    const char* name = reinterpret_cast<const char*>(event.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end())
      return fail(event.start_mark, ParseErrorKind::syntax, fmt::format("unknown anchor {}", name));
    const Anchor& anchor = it->second;
    if (!count_nodes(event.start_mark, anchor.nodes, true)) return false;
    if (frames_.size() + anchor.height > options_.max_depth) {
      return fail(event.start_mark, ParseErrorKind::depth,
                  fmt::format("nesting deeper than {} levels", options_.max_depth));
    }
    raise_height(anchor.height);
    if (at_key()) {
      if (!anchor.is_scalar)
        return fail(event.start_mark, ParseErrorKind::syntax, "an alias of a collection cannot be a mapping key");
      push_key(anchor.scalar_text);
      return true;
    }
    emit(anchor.value);
    return true;
  }

  bool handle(const yaml_event_t& event, bool& done) {
    switch (event.type) {
      case YAML_STREAM_START_EVENT:
        return true;
      case YAML_STREAM_END_EVENT:
        done = true;
        return true;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents_ > 1)
          return fail(event.start_mark, ParseErrorKind::syntax, "more than one document in the stream");
        return true;
      case YAML_DOCUMENT_END_EVENT:
        return true;
      case YAML_SEQUENCE_START_EVENT:
        return open_container(event, false);
      case YAML_MAPPING_START_EVENT:
        return open_container(event, true);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        return close_container(event);
      case YAML_SCALAR_EVENT:
        return scalar(event);
      case YAML_ALIAS_EVENT:
        return alias(event);
      case YAML_NO_EVENT:  // ended in run()
        return true;
    }
    return true;
  }

  std::string_view text_;
  YamlReadOptions options_;
  detail::JsonArena* arena_;
  yaml_parser_t parser_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::size_t alias_nodes_ = 0;
  int documents_ = 0;
  std::string number_;
  ParseError error_;
};

}  // namespace

JsonReadResult read_yaml(std::string_view text, const YamlReadOptions& options) {
  detail::ArenaScope arena;  // sealed after the builder and its stacks are gone
  // The builder is a temporary: gone at the end of this statement, before the arena.
  JsonReadResult result = YamlBuilder(text, options, arena.get()).run();
  if (!result.ok()) return result;
  if (detail::JsonNode* root = JsonBuild::node_of(result.value())) arena.get()->set_root(root);
  return result;
}

}  // namespace lumivore

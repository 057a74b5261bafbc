// Keywords on the instance's own value: "type", "enum", "const"; string keywords ("minLength",
// "maxLength", "pattern", "contentEncoding", "contentMediaType"); number keywords ("minimum",
// "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf").
//
// Numbers compare by exact decimal value. String lengths count code points. In draft 4 a boolean
// "exclusiveMinimum"/"exclusiveMaximum" changes its "minimum"/"maximum", and the pair reports one event
// at each of the two locations with the same outcome. The content keywords are annotations in
// 2020-12: they report whether the content decodes, but never make the instance invalid.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/json_reader.h"
#include "core/json_type_set.h"
#include "core/number_text.h"
#include "core/utf8.h"
#include "jsonschema/keywords/exact_multiple.h"
#include "jsonschema/keywords/keywords.h"
#include "jsonschema/regex/pattern_matcher.h"

namespace lumivore::jsonschema {
namespace {

// Shorthand for the outcome a keyword reports when the instance is not of the kind it constrains,
// such as a numeric bound met by a string.
constexpr EvaluationOutcome kNotApplicable = EvaluationOutcome::not_applicable;

// ------------------------------------------------------------------ "type"

class Type final : public KeywordOf<Type> {
 public:
  Type(std::string_view location, JsonTypeSet types) : location_(location), types_(types) {}

  // Intersects the precheck's admitted kinds with this keyword's own, so two "type" keywords on
  // one schema admit only the kinds both list.
  bool fold_into(PlainPrecheck& precheck) const override {
    precheck.types = precheck.types & types_;
    return true;
  }
  void describe_trace(TraceStep& step) const override {
    step.kind = TraceStep::Kind::type;
    step.location = location_;
    step.types = types_;
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    // The result depends only on the instance's kind, tested against the bit set built by
    // make_type.
    bool valid = types_.admits(instance);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) ctx.fail(at, location_, [&] { return describe_kind(instance) + " is not of the required type"; });
    }
    return valid;
  }

 private:
  std::string_view location_;
  JsonTypeSet types_;
};

// A missing sibling counts as false, as does a present one for which is_true does not hold.
bool is_true_member(const KeywordBuild& build, std::string_view name) {
  const JsonValue* value = build.sibling(name);
  return value != nullptr && is_true(*value);
}

void make_type(KeywordBuild& build) {
  // Any other shape of "type" value produces no keyword at all, so the instance's kind is then
  // unconstrained.
  if (!build.value().is_string() && !build.value().is_array()) return;
  JsonTypeSet types{json_type_bits(build.value())};
  // OpenAPI 3.0 "nullable": true and Swagger's "x-nullable": true let "type" accept null.
  if (is_true_member(build, "nullable") || is_true_member(build, "x-nullable")) types.bits |= JsonTypeSet::kNull;
  build.add<Type>(build.location(), types);
}

// ------------------------------------------------------------------ "enum", "const"

// An "enum" of more than this many members finds a value by its hash (json_hash, alike for equal
// values) instead of comparing it with each member: thousands of members against a body of as many
// values would take minutes.
constexpr std::size_t kScannedMembers = 8;

// A scalar member of a hashed "enum", ordered by hash, then by position.
struct EnumSlot {
  // Produced by json_hash, which gives equal values equal hashes, so equal values always land in
  // the same run of slots.
  std::size_t hash;
  // Index into the Enum's values_, which is also the member number reported with the event.
  std::uint32_t position;
};

class Enum final : public KeywordOf<Enum> {
 public:
  Enum(std::string_view location, std::span<const JsonValue> values, std::span<const EnumSlot> scalars = {},
       std::span<const std::uint32_t> containers = {})
      : location_(location), values_(values), scalars_(scalars), containers_(containers) {
    // Computed once so that find can compare texts directly, and find_hashed can reject any
    // non-string without hashing it.
    all_strings_ = std::all_of(values_.begin(), values_.end(), [](const JsonValue& v) { return v.is_string(); });
  }

  void describe_trace(TraceStep& step) const override {
    // Only an enum of exactly one string, as a string "const" yields, describes itself to the
    // trace; every other enum leaves the step untouched.
    if (values_.size() != 1 || !all_strings_) return;
    step.kind = TraceStep::Kind::enum_one;
    step.location = location_;
    step.text = values_[0].as_string();
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    // The threshold must match make_enum, which builds scalars_ and containers_ only above
    // kScannedMembers: eight members are scanned, nine are looked up by hash.
    const std::uint32_t member = values_.size() > kScannedMembers ? find_hashed(ctx, instance) : find(instance);
    const bool valid = member != kNoMember;
    if constexpr (kTrace) {
      // The matching member's position goes out with the event, so reporting can tell which
      // allowed value was met.
      ctx.emit(at, location_, outcome_of(valid), instance, member);
      if (!valid)
        ctx.fail(at, location_, [&] { return describe_kind(instance) + " is not one of the allowed values"; });
    }
    return valid;
  }

 private:
  // The position of the first member equal to `instance`, compared one by one.
  std::uint32_t find(const JsonValue& instance) const {
    // A string enum rejects every non-string at once and compares raw texts, since two strings are
    // equal exactly when their texts are.
    if (all_strings_) {
      // Most enums list strings only: compare texts without the general equality.
      if (!instance.is_string()) return kNoMember;
      const std::string_view text = instance.as_string();
      for (std::size_t i = 0; i < values_.size(); ++i) {
        if (values_[i].as_string() == text) return std::uint32_t(i);
      }
      return kNoMember;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (json_equal(values_[i], instance)) return std::uint32_t(i);
    }
    return kNoMember;
  }

  // The same by hash: a scalar is hashed (paid by its bytes) and compared with the members of its
  // hash only; an array or object with the container members. Each vain comparison costs a unit.
  std::uint32_t find_hashed(EvalContext& ctx, const JsonValue& instance) const {
    // Arrays and objects are never hashed here; they are compared with each container member in
    // order, each mismatch costing one unit.
    if (instance.is_array() || instance.is_object()) {
      for (const std::uint32_t position : containers_) {
        if (json_equal(values_[position], instance)) return position;
        ctx.spend(1);
      }
      return kNoMember;
    }
    // Strings pay for their length before hashing, numbers for the length of their text; booleans
    // and null pay nothing.
    if (instance.is_string()) {
      ctx.spend_bytes(instance.as_string().size());
    } else if (all_strings_) {
      return kNoMember;
    } else if (instance.is_number()) {
      ctx.spend_bytes(instance.number_text().size());
    }
    const std::size_t hash = json_hash(instance);
    // Finds the first slot whose hash is not below the instance's; the loop then walks the run of
    // equal hashes, because distinct values may share a hash.
    auto slot = std::lower_bound(scalars_.begin(), scalars_.end(), hash,
                                 [](const EnumSlot& s, std::size_t h) { return s.hash < h; });
    for (; slot != scalars_.end() && slot->hash == hash; ++slot) {
      // Within a run, slots are ordered by position, so the first equal member in document order
      // wins, as it does in find.
      if (json_equal(values_[slot->position], instance)) return slot->position;
      ctx.spend(1);
    }
    return kNoMember;
  }

  std::string_view location_;
  std::span<const JsonValue> values_;
  std::span<const EnumSlot> scalars_;          // hashed enums only
  std::span<const std::uint32_t> containers_;  // hashed enums only
  bool all_strings_ = false;
};

// The values are the schema's own (the compiled schema keeps its documents).
void make_enum(KeywordBuild& build) {
  // A non-array value is taken as a one-member list holding itself.
  if (!build.value().is_array()) {
    build.add<Enum>(build.location(), std::span<const JsonValue>(&build.value(), 1));
    return;
  }
  const std::span<const JsonValue> values = build.value().elements();
  // Up to kScannedMembers members need no index: eval scans them one by one.
  if (values.size() <= kScannedMembers) {
    build.add<Enum>(build.location(), values);
    return;
  }
  std::vector<EnumSlot> scalars;
  std::vector<std::uint32_t> containers;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Containers keep only their positions; every other member gets a hash slot.
    if (values[i].is_array() || values[i].is_object()) {
      containers.push_back(std::uint32_t(i));
    } else {
      scalars.push_back(EnumSlot{json_hash(values[i]), std::uint32_t(i)});
    }
  }
  // Ties on hash are broken by position so that lookups return the earliest equal member.
  std::sort(scalars.begin(), scalars.end(), [](const EnumSlot& a, const EnumSlot& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
  });
  // Enum keeps only spans, and these vectors are locals that die on return, so they are handed
  // over through build.take.
  build.add<Enum>(build.location(), values, build.take(scalars), build.take(containers));
}

void make_const(KeywordBuild& build) {
  // "const" is a one-member enum, so it shares the same evaluation, trace step and messages.
  build.add<Enum>(build.location(), std::span<const JsonValue>(&build.value(), 1));
}

// ------------------------------------------------------------------ strings

class Length final : public KeywordOf<Length> {
 public:
  Length(std::string_view location, std::uint64_t limit, bool is_max)
      : location_(location), limit_(limit), is_max_(is_max) {}

  // "maxLength" is mostly a generous cap that the node checks itself by bytes (a limit that fits the
  // step; counting code points stays a call).
  void describe_trace(TraceStep& step) const override {
    // Only "maxLength" gets a trace step, and only when its limit fits the step's 16-bit field;
    // anything larger stays a full eval call.
    if (!is_max_ || limit_ > UINT16_MAX) return;
    step.kind = TraceStep::Kind::max_length;
    step.location = location_;
    step.limit = static_cast<std::uint16_t>(limit_);
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_string()) return not_applicable<kTrace>(ctx, at, location_, instance);
    std::string_view text = instance.as_string();
    bool valid;
    if (is_max_) {
      // A string never has more code points than bytes, so a byte count within the limit settles
      // it without counting; "héllo" has 6 bytes and 5 code points, so against 5 it is counted and
      // passes.
      valid = text.size() <= limit_ || count_code_points(text) <= limit_;
    } else {
      // For the minimum too few bytes already fail; a limit of 0 passes any string without
      // counting.
      valid = text.size() >= limit_ && (limit_ == 0 || count_code_points(text) >= limit_);
    }
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) {
        ctx.fail(at, location_, [&] {
          return fmt::format("{} is {} than allowed ({} characters)", describe_kind(instance),
                             is_max_ ? "longer" : "shorter", limit_);
        });
      }
    }
    return valid;
  }

 private:
  std::string_view location_;
  std::uint64_t limit_;
  bool is_max_;
};

template <bool kMax>
void make_length(KeywordBuild& build) {
  // A value that read_count does not accept adds no keyword.
  std::optional<std::uint64_t> limit = read_count(build.value());
  if (limit) build.add<Length>(build.location(), *limit, kMax);
}

class Pattern final : public KeywordOf<Pattern> {
 public:
  Pattern(std::string_view location, PatternMatcher matcher) : location_(location), matcher_(std::move(matcher)) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_string()) return not_applicable<kTrace>(ctx, at, location_, instance);
    bool valid = matcher_.search(instance.as_string(), ctx);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) ctx.fail(at, location_, [&] { return describe_kind(instance) + " does not match the pattern"; });
    }
    return valid;
  }

 private:
  std::string_view location_;
  PatternMatcher matcher_;
};

void make_pattern(KeywordBuild& build) {
  // Unlike most keywords here, an unusable "pattern" is a compile error rather than being ignored.
  if (!build.value().is_string()) {
    build.fail(build.location(), "\"pattern\" must be a string");
    return;
  }
  Result<PatternMatcher, regex::RegexCompileError> matcher = PatternMatcher::compile(build.value().as_string());
  if (!matcher.ok()) {
    // The error is placed at the keyword's own location; compile_removing_invalid_patterns depends
    // on error locations ending in "/pattern" to find what to strip.
    build.fail(build.location(),
               fmt::format("Invalid regular expression {}: {}", build.value().as_string(), matcher.error().message));
    return;
  }
  build.add<Pattern>(build.location(), std::move(matcher).value());
}

// Content: base64 and JSON are the encodings and media types decoded; others always pass.
int base64_value(char c) {
  // The standard alphabet only: '-' and '_' give -1 and so make the text fail to decode.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Only padded text is accepted: "QQ" fails, "QQ==" decodes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // '=' is allowed only in the last two positions, so "A===" fails.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
      continue;
    }
    // No data character may follow padding.
    if (padding > 0) return std::nullopt;
    int v = base64_value(text[i]);
    if (v < 0) return std::nullopt;
    // Each character adds 6 bits, and a byte is emitted once 8 are pending; "QQ" gives 16 then
    // 16·64+16 = 1040 with 12 bits, and 1040 >> 4 = 65, the byte 'A'.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

class Content final : public KeywordOf<Content> {
 public:
  Content(std::string_view location, bool base64, bool json) : location_(location), base64_(base64), json_(json) {}
  bool plain_skips() const override { return true; }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if constexpr (kTrace) {
      if (!instance.is_string()) {
        ctx.emit(at, location_, kNotApplicable, instance);
      } else {
        // The traced outcome reports whether the content decodes, while the return value below
        // never depends on it.
        ctx.emit(at, location_, outcome_of(decodes(instance.as_string())), instance);
      }
    }
    (void)at;
    return true;  // an annotation
  }

 private:
  bool decodes(std::string_view text) const {
    std::optional<std::string> decoded;
    if (base64_) {
      decoded = decode_base64(text);
      if (!decoded) return false;
      // From here `text` refers into `decoded`, which lives until the function returns.
      text = *decoded;
    }
    // Without a JSON media type, decoding (or no encoding at all) is enough; JSON is read under
    // the document depth cap kMaxDocumentDepth.
    return !json_ || read_json(text, kMaxDocumentDepth).ok();
  }

  std::string_view location_;
  bool base64_;
  bool json_;
};

bool is_base64(const JsonValue* encoding) {
  // Matches exactly "base64", case-sensitively; a missing or non-string encoding is not base64.
  return encoding != nullptr && encoding->is_string() && encoding->as_string() == "base64";
}

void make_content_encoding(KeywordBuild& build) {
  // "contentEncoding" alone checks only base64; any other encoding always decodes.
  build.add<Content>(build.location(), is_base64(&build.value()), false);
}

void make_content_media_type(KeywordBuild& build) {
  bool json = build.value().is_string() && build.value().as_string() == "application/json";
  // "contentMediaType" decodes a base64 sibling "contentEncoding" first, then reads the result as
  // JSON.
  build.add<Content>(build.location(), is_base64(build.sibling("contentEncoding")), json);
}

// ------------------------------------------------------------------ numbers

enum class Bound : std::uint8_t { minimum, maximum, exclusive_minimum, exclusive_maximum };

class NumberBound final : public KeywordOf<NumberBound> {
 public:
  NumberBound(std::string_view location, std::string_view second_location, std::string_view limit, Bound bound)
      : location_(location), second_location_(second_location), limit_(limit), bound_(bound) {}

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_number()) {
      if constexpr (kTrace) {
        ctx.emit(at, location_, kNotApplicable, instance);
        // In draft 4 the paired "exclusiveMinimum"/"exclusiveMaximum" location also reports not
        // applicable, so both keywords always get an event.
        if (!second_location_.empty()) ctx.emit(at, second_location_, kNotApplicable, instance);
      }
      return true;
    }
    // Compares decimal texts exactly, so no rounding through floating point can move a value
    // across the limit.
    std::strong_ordering order = compare_number_texts(instance.number_text(), limit_);
    bool valid = false;
    switch (bound_) {
      case Bound::minimum:
        valid = order >= 0;
        break;
      case Bound::maximum:
        valid = order <= 0;
        break;
      case Bound::exclusive_minimum:
        valid = order > 0;
        break;
      case Bound::exclusive_maximum:
        valid = order < 0;
        break;
    }
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      // The paired location gets the same outcome; draft 4 {"minimum": 5, "exclusiveMinimum":
      // true} with instance 5 compares equal, picks exclusive_minimum, and fails at both
      // locations.
      if (!second_location_.empty()) ctx.emit(at, second_location_, outcome_of(valid), instance);
      if (!valid)
        ctx.fail(at, location_,
                 [&] { return fmt::format("{} is out of range (limit {})", describe_kind(instance), limit_); });
    }
    return valid;
  }

 private:
  std::string_view location_;
  std::string_view second_location_;  // empty for none
  std::string_view limit_;
  Bound bound_;
};

template <bool kMax>
void make_bound(KeywordBuild& build) {
  // A non-numeric bound adds no keyword.
  if (!build.value().is_number()) return;
  std::string_view second;
  Bound bound = kMax ? Bound::maximum : Bound::minimum;
  if (build.draft() == Draft::draft4) {
    std::string_view exclusive = kMax ? "exclusiveMaximum" : "exclusiveMinimum";
    const JsonValue* flag = build.sibling(exclusive);
    // Only a true flag makes the bound exclusive; false or missing leaves it inclusive with no
    // second location.
    if (flag != nullptr && is_true(*flag)) {
      second = build.location(exclusive);
      bound = kMax ? Bound::exclusive_maximum : Bound::exclusive_minimum;
    }
  }
  build.add<NumberBound>(build.location(), second, build.value().number_text(), bound);
}

template <bool kMax>
void make_exclusive_bound(KeywordBuild& build) {
  // Draft 4's boolean forms are folded into make_bound, so here they add nothing; non-numeric
  // values add nothing either.
  if (build.draft() == Draft::draft4 || !build.value().is_number()) return;  // draft 4: see make_bound
  build.add<NumberBound>(build.location(), std::string_view(), build.value().number_text(),
                         kMax ? Bound::exclusive_maximum : Bound::exclusive_minimum);
}

class MultipleOf final : public KeywordOf<MultipleOf> {
 public:
  MultipleOf(std::string_view location, std::string_view divisor) : location_(location), divisor_(divisor) {
    integral_divisor_ = number_text_is_integral(divisor_);
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if (!instance.is_number()) return not_applicable<kTrace>(ctx, at, location_, instance);
    // An integral divisor cannot divide a non-integral instance, so 4.5 against 2 fails without
    // the exact division.
    bool valid = (integral_divisor_ && !instance.is_integral_number())
                     ? false
                     : is_multiple_of(instance.number_text(), divisor_);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid)
        ctx.fail(at, location_,
                 [&] { return fmt::format("{} is not a multiple of {}", describe_kind(instance), divisor_); });
    }
    return valid;
  }

 private:
  std::string_view location_;
  std::string_view divisor_;
  bool integral_divisor_ = false;
};

void make_multiple_of(KeywordBuild& build) {
  // A divisor of zero or below adds no keyword, so is_multiple_of never sees one.
  if (!build.value().is_number() || compare_number_texts(build.value().number_text(), "0") <= 0) return;
  build.add<MultipleOf>(build.location(), build.value().number_text());
}

}  // namespace

// Ties each keyword to its factory; "minLength"/"maxLength" and the bound pairs share one template
// each, told apart by its flag.
void add_value_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::type, &make_type);
  factories.add(SchemaKeyword::enum_, &make_enum);
  factories.add(SchemaKeyword::min_length, &make_length<false>);
  factories.add(SchemaKeyword::max_length, &make_length<true>);
  factories.add(SchemaKeyword::pattern, &make_pattern);
  factories.add(SchemaKeyword::minimum, &make_bound<false>);
  factories.add(SchemaKeyword::maximum, &make_bound<true>);
  factories.add(SchemaKeyword::exclusive_minimum, &make_exclusive_bound<false>);
  factories.add(SchemaKeyword::exclusive_maximum, &make_exclusive_bound<true>);
  factories.add(SchemaKeyword::multiple_of, &make_multiple_of);
  factories.add(SchemaKeyword::const_, &make_const);
  factories.add(SchemaKeyword::content_encoding, &make_content_encoding);
  factories.add(SchemaKeyword::content_media_type, &make_content_media_type);
}

}  // namespace lumivore::jsonschema

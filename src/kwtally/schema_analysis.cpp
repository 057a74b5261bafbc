// How the questions are answered.
//
// Always-valid (valid): a boolean is its value and {} passes. Otherwise one pass over the members
// names each one's role (member_role): an annotation, a key that may be discounted (the applicators,
// "not", "nullable", keywords that can be vacuous), or a constraining key. Almost every real schema
// has a constraining key, and that settles the answer (false) before any memo lookup or recursion,
// which keeps the builder's many questions cheap. The one exception is a "$ref" beside annotations
// when references are followed: its target decides, the chain of targets guarding against cycles.
// Then the rules of the header are tried in turn ("not": false, "anyOf", "allOf", "oneOf",
// "nullable"); each needs the object's other keys to be ignorable, and failing all of them every
// member must be an annotation or a vacuous keyword.
//
// Never-valid (never) reads only the object's own "not", "type", "enum" and "const", asking the
// always-valid test about "not"; one pass plus remembered questions, so it keeps no memo of its own.
//
// Memo and budget. valid() without references remembers its answer per schema address, as two bits
// (known, answer), but only when no cap was hit while it was computed: a truncated false is a correct
// answer but not necessarily the real one, and a later question with a fresh budget may reach the
// real one. Every test enters through Scope, which counts depth and steps; a public question resets
// the step budget only at depth 0, so a question asked from inside another shares its budget.
#include "kwtally/schema_analysis.h"

#include <array>
#include <optional>

#include "core/json_type_set.h"
#include "jsonschema/keyword_vocabulary.h"

namespace lumivore::kwtally {

using jsonschema::classify_schema_keyword;
using jsonschema::SchemaKeyword;

namespace {

constexpr std::array<std::string_view, 15> kAnnotationKeywords = {
    "$id",      "title",    "$defs",     "example",    "default",     "$schema",     "$anchor",     "$comment",
    "examples", "readOnly", "writeOnly", "deprecated", "description", "definitions", "$vocabulary",
};

// The set of types that a "type" value admits when it is determined: one of the seven names, or an
// array made only of such names (the empty array admits none). Anything else is undetermined (-1).
int determined_type_set(const JsonValue& type) {
  if (type.is_string()) return json_type_bit(type.as_string()).value_or(-1);
  if (!type.is_array()) return -1;
  int set = 0;
  for (const JsonValue& element : type.elements()) {
    if (!element.is_string()) return -1;
    std::optional<std::uint8_t> bit = json_type_bit(element.as_string());
    if (!bit) return -1;
    set |= *bit;
  }
  return set;
}

// REQUIRES: set >= 0 (a determined set).
bool value_type_in_set(const JsonValue& value, int set) {
  return JsonTypeSet{static_cast<std::uint8_t>(set)}.admits(value);
}

}  // namespace

bool is_annotation_keyword(std::string_view key) noexcept {
  if (key.size() >= 2 && key[0] == 'x' && key[1] == '-') return true;
  for (std::string_view k : kAnnotationKeywords) {
    if (k == key) return true;
  }
  return false;
}

// Entering one schema test: refuses (and records the truncation) beyond the depth or step caps.
class SchemaAnalyzer::Scope {
 public:
  explicit Scope(SchemaAnalyzer& a) : a_(a) {
    if (a_.depth_ >= kMaxAnalysisDepth || a_.steps_ >= a_.step_limit_) {
      ++a_.truncations_;
      return;
    }
    ++a_.steps_;
    ++a_.depth_;
    ok_ = true;
  }
  ~Scope() {
    if (ok_) --a_.depth_;
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  bool ok() const noexcept { return ok_; }

 private:
  SchemaAnalyzer& a_;
  bool ok_ = false;
};

namespace {

// How the always-valid steps treat a member: an annotation; a key they may discount (the
// applicators, "not", "nullable", keywords that may be vacuous); or one that constrains instances
// ("$ref" included: only the reference-following test looks through it).
enum class MemberRole : std::uint8_t { annotation, discountable, constraining };

MemberRole member_role(SchemaKeyword keyword, std::string_view key) {
  switch (keyword) {
    case SchemaKeyword::not_:
    case SchemaKeyword::any_of:
    case SchemaKeyword::all_of:
    case SchemaKeyword::one_of:
    case SchemaKeyword::nullable:
    case SchemaKeyword::items:
    case SchemaKeyword::additional_items:
    case SchemaKeyword::unevaluated_items:
    case SchemaKeyword::additional_properties:
    case SchemaKeyword::unevaluated_properties:
    case SchemaKeyword::properties:
    case SchemaKeyword::pattern_properties:
      return MemberRole::discountable;
    case SchemaKeyword::x_nullable:  // an "x-" key
    case SchemaKeyword::example:
    case SchemaKeyword::default_:
      return MemberRole::annotation;
    case SchemaKeyword::other:
      return is_annotation_keyword(key) ? MemberRole::annotation : MemberRole::constraining;
    default:
      return MemberRole::constraining;
  }
}

bool has_constraining_key(const JsonValue& s) {
  for (const JsonMember& m : s.members()) {
    if (member_role(classify_schema_keyword(m.key), m.key) == MemberRole::constraining) return true;
  }
  return false;
}

}  // namespace

bool SchemaAnalyzer::valid(const JsonValue& s, Refs* refs) {
  if (!s.is_object()) return s.is_bool() && s.as_bool();
  if (s.empty()) return true;
  if (refs == nullptr) {
    if (has_constraining_key(s)) return false;  // most schemas: answered without remembering
    auto it = memo_.find(&s);
    if (it != memo_.end() && (it->second & 1) != 0) return (it->second & 2) != 0;
  }
  Scope scope(*this);
  if (!scope.ok()) return false;
  const std::uint64_t truncations_before = truncations_;
  const bool answer = valid_uncached(s, refs);
  if (refs == nullptr && truncations_ == truncations_before) memo_[&s] |= std::uint8_t(answer ? 3 : 1);
  return answer;
}

bool SchemaAnalyzer::valid_uncached(const JsonValue& s, Refs* refs) {
  // One pass names the members. A constraining key fails every step at once.
  const JsonValue* ref = nullptr;
  const JsonValue* not_value = nullptr;
  const JsonValue* any = nullptr;
  const JsonValue* all = nullptr;
  const JsonValue* one = nullptr;
  const JsonValue* nullable = nullptr;
  const JsonValue* x_nullable = nullptr;
  std::size_t constraining = 0;
  std::size_t annotations = 0;
  for (const JsonMember& m : s.members()) {
    const SchemaKeyword keyword = classify_schema_keyword(m.key);
    switch (keyword) {
      case SchemaKeyword::ref:
        ref = &m.value;
        break;
      case SchemaKeyword::not_:
        not_value = &m.value;
        break;
      case SchemaKeyword::any_of:
        any = &m.value;
        break;
      case SchemaKeyword::all_of:
        all = &m.value;
        break;
      case SchemaKeyword::one_of:
        one = &m.value;
        break;
      case SchemaKeyword::nullable:
        nullable = &m.value;
        break;
      case SchemaKeyword::x_nullable:
        x_nullable = &m.value;
        break;
      default:
        break;
    }
    switch (member_role(keyword, m.key)) {
      case MemberRole::annotation:
        ++annotations;
        break;
      case MemberRole::constraining:
        ++constraining;
        break;
      case MemberRole::discountable:
        break;
    }
  }
  // A reference beside annotations only is decided by its target.
  if (refs != nullptr && ref != nullptr && ref->is_string() && annotations + 1 == s.size()) {
    const JsonValue* target = resolve_decoded_ref(refs->root, ref->as_string());
    if (target == nullptr || refs->chain.contains(target)) return false;
    refs->chain.insert(target);
    const bool answer = valid(*target, refs);
    refs->chain.erase(target);
    return answer;
  }
  if (constraining != 0) return false;

  // "not": false rejects nothing when the rest is ignorable; nothing further is tried.
  if (not_value != nullptr && not_value->is_bool() && !not_value->as_bool()) return rest_ignorable(s, "not", refs);
  if (any != nullptr && any->is_array()) {
    bool some_valid = false;
    for (const JsonValue& element : any->elements()) {
      if (valid(element, refs)) {
        some_valid = true;
        break;
      }
    }
    if (some_valid || cover_all(any->elements(), refs)) return rest_ignorable(s, "anyOf", refs);
  }
  if (all != nullptr && all->is_array()) {
    bool every_valid = true;
    for (const JsonValue& element : all->elements()) {
      if (!valid(element, refs)) {
        every_valid = false;
        break;
      }
    }
    if (every_valid) return rest_ignorable(s, "allOf", refs);
  }
  if (one != nullptr && one->is_array() && !one->empty()) {
    std::size_t valid_count = 0;
    std::size_t valid_at = 0;
    std::span<const JsonValue> elements = one->elements();
    for (std::size_t i = 0; i < elements.size() && valid_count < 2; ++i) {
      if (valid(elements[i], refs)) {
        ++valid_count;
        valid_at = i;
      }
    }
    if (valid_count == 1) {
      bool others_never = true;
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i != valid_at && !never(elements[i])) {
          others_never = false;
          break;
        }
      }
      if (others_never) return rest_ignorable(s, "oneOf", refs);
    }
  }
  if (nullable == nullptr) nullable = x_nullable;
  if (nullable != nullptr && nullable->is_bool() && nullable->as_bool()) {
    bool rest_annotations = true;
    for (const JsonMember& m : s.members()) {
      if (m.key != "nullable" && m.key != "x-nullable" && !is_annotation_keyword(m.key)) {
        rest_annotations = false;
        break;
      }
    }
    if (rest_annotations) return true;
  }
  for (const JsonMember& m : s.members()) {
    if (!is_annotation_keyword(m.key) && !vacuous(m.key, m.value, refs)) return false;
  }
  return true;
}

// Not remembered: one test reads the object's own members and asks the remembered always-valid
// test about its subschemas, so repeated questions stay cheap.
bool SchemaAnalyzer::never(const JsonValue& s) {
  if (s.is_bool()) return !s.as_bool();
  if (!s.is_object() || s.empty()) return false;
  Scope scope(*this);
  if (!scope.ok()) return false;
  return never_uncached(s);
}

bool SchemaAnalyzer::never_uncached(const JsonValue& s) {
  const JsonValue* not_value = nullptr;
  const JsonValue* type = nullptr;
  const JsonValue* e = nullptr;
  const JsonValue* c = nullptr;
  for (const JsonMember& m : s.members()) {
    switch (classify_schema_keyword(m.key)) {
      case SchemaKeyword::not_:
        not_value = &m.value;
        break;
      case SchemaKeyword::type:
        type = &m.value;
        break;
      case SchemaKeyword::enum_:
        e = &m.value;
        break;
      case SchemaKeyword::const_:
        c = &m.value;
        break;
      default:
        break;
    }
  }
  if (not_value != nullptr && valid(*not_value, nullptr)) return rest_ignorable(s, "not", nullptr);
  const int types = type != nullptr ? determined_type_set(*type) : -1;
  if (e != nullptr && e->is_array()) {
    if (e->empty()) return true;
    if (types >= 0) {
      bool none_admitted = true;
      for (const JsonValue& element : e->elements()) {
        if (value_type_in_set(element, types)) {
          none_admitted = false;
          break;
        }
      }
      if (none_admitted) return true;
    }
  }
  if (c != nullptr && types >= 0) return !value_type_in_set(*c, types);
  return false;
}

bool SchemaAnalyzer::vacuous(std::string_view key, const JsonValue& v, Refs* refs) {
  if (key == "not") return never(v);
  if (key == "items" || key == "additionalItems" || key == "unevaluatedItems" || key == "additionalProperties" ||
      key == "unevaluatedProperties") {
    return valid(v, refs);
  }
  if (key == "properties" || key == "patternProperties") return v.is_object() && v.empty();
  return false;
}

bool SchemaAnalyzer::rest_ignorable(const JsonValue& s, std::string_view key, Refs* refs) {
  for (const JsonMember& m : s.members()) {
    if (m.key == key) continue;
    if (!is_annotation_keyword(m.key) && !vacuous(m.key, m.value, refs)) return false;
  }
  return true;
}

bool SchemaAnalyzer::cover_all(std::span<const JsonValue> schemas, Refs* refs) {
  if (schemas.empty()) return false;
  std::uint8_t seen = 0;
  for (const JsonValue& element : schemas) {
    if (!element.is_object()) continue;
    const JsonValue* type = element.find("type");
    if (type == nullptr || !type->is_string()) continue;
    std::optional<std::uint8_t> bit = json_type_bit(type->as_string());
    if (!bit || (seen & *bit) != 0) continue;
    if (rest_ignorable(element, "type", refs)) seen |= *bit;
  }
  return seen == JsonTypeSet::kAll;
}

void SchemaAnalyzer::begin_question(std::size_t step_limit) noexcept {
  if (depth_ != 0) return;  // asked from inside another question: that one's budget goes on
  steps_ = 0;
  step_limit_ = step_limit;
}

bool SchemaAnalyzer::is_always_valid(const JsonValue& schema) {
  begin_question(kMaxAnalysisSteps);
  return valid(schema, nullptr);
}

bool SchemaAnalyzer::is_never_valid(const JsonValue& schema) {
  begin_question(kMaxAnalysisSteps);
  return never(schema);
}

bool SchemaAnalyzer::types_cover_all(std::span<const JsonValue> schemas) {
  begin_question(kMaxAnalysisSteps);
  return cover_all(schemas, nullptr);
}

bool SchemaAnalyzer::is_always_valid_with_refs(const JsonValue& schema, const JsonValue& root, SchemaSet& chain) {
  begin_question(kMaxRefAnalysisSteps);
  Refs refs{root, chain};
  return valid(schema, &refs);
}

bool SchemaAnalyzer::is_vacuous_keyword(std::string_view key, const JsonValue& value) {
  begin_question(kMaxAnalysisSteps);
  return vacuous(key, value, nullptr);
}

bool SchemaAnalyzer::rest_is_ignorable(const JsonValue& schema, std::string_view key) {
  begin_question(kMaxAnalysisSteps);
  return rest_ignorable(schema, key, nullptr);
}

bool is_always_valid(const JsonValue& schema) { return SchemaAnalyzer().is_always_valid(schema); }

bool is_never_valid(const JsonValue& schema) { return SchemaAnalyzer().is_never_valid(schema); }

bool types_cover_all(std::span<const JsonValue> schemas) { return SchemaAnalyzer().types_cover_all(schemas); }

bool is_always_valid_with_refs(const JsonValue& schema, const JsonValue& root, SchemaSet& chain) {
  return SchemaAnalyzer().is_always_valid_with_refs(schema, root, chain);
}

bool is_vacuous_keyword(std::string_view key, const JsonValue& value) {
  return SchemaAnalyzer().is_vacuous_keyword(key, value);
}

bool rest_is_ignorable(const JsonValue& schema, std::string_view key) {
  return SchemaAnalyzer().rest_is_ignorable(schema, key);
}

}  // namespace lumivore::kwtally

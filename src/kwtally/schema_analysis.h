// Static questions about schemas: does a schema accept every instance, does it reject every
// instance, do the branches of an "anyOf" admit every JSON type?
//
// The keyword map builder asks them so that coverage never demands an outcome that no instance can
// produce. Every answer is conservative: true means the property was established, false only that it
// was not (never that its opposite holds). Nothing here changes anything or fails. The "pattern"
// questions live beside the regex parser (jsonschema/regex_analysis.h).
//
// Cost. The tests recurse into subschemas, and some subschemas are asked twice (an "anyOf" element
// is tested as a whole and again through its "items" when the branches' types are summed), which
// over nested schemas would grow exponentially. A SchemaAnalyzer therefore remembers the plain
// always-valid answers per schema place for its lifetime (the keyword map builder keeps one per
// build), and caps every question: at most kMaxAnalysisDepth nested tests, and at most
// kMaxAnalysisSteps schema tests per question (kMaxRefAnalysisSteps when references are followed,
// whose answers depend on the reference chain and are not remembered). A question that runs into a
// cap answers false, which is always a correct answer here; no real schema comes near the caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/json_value.h"
#include "kwtally/schema_ref.h"

namespace lumivore::kwtally {

inline constexpr std::size_t kMaxAnalysisDepth = 2000;
inline constexpr std::size_t kMaxAnalysisSteps = std::size_t{1} << 20;
inline constexpr std::size_t kMaxRefAnalysisSteps = std::size_t{1} << 14;

// Keys that never constrain an instance: every key of two or more characters beginning with "x-",
// and "$id", "title", "$defs", "example", "default", "$schema", "$anchor", "$comment", "examples",
// "readOnly", "writeOnly", "deprecated", "description", "definitions", "$vocabulary". Not "xml",
// "nullable" or "format".
bool is_annotation_keyword(std::string_view key) noexcept;

// Whether `schema` accepts every instance. Booleans are their value; {} and objects of annotation
// and vacuous keywords are; "not": false, an "anyOf" with an always-valid branch or branches
// covering all seven types, an "allOf" of always-valid elements, a "oneOf" with exactly one
// always-valid element and only never-valid others each count when the object's other keys are
// ignorable; "nullable": true (or "x-nullable": true without "nullable") among annotations only.
// "$ref" is not followed.
bool is_always_valid(const JsonValue& schema);

// Whether `schema` rejects every instance: false; a "not" of an always-valid schema (with
// ignorable other keys); an empty "enum"; an "enum" or "const" none of whose values has a type that
// a determined "type" admits.
bool is_never_valid(const JsonValue& schema);

// Whether the union of the types of the elements that are plain type checks ({"type": name} with
// only annotation or vacuous other keys) holds all seven JSON types. False for an empty list.
bool types_cover_all(std::span<const JsonValue> schemas);

// is_always_valid that follows "$ref": an object whose only constraining key is a text "$ref" is
// decided by its target in `root` (leading "#" removed, percent-decoded, looked up as a JSON
// pointer); a missing target, a decoding fault, or a target already in `chain` (a cycle) gives
// false. The caller starts `chain` with the schema itself in it; the function leaves it as given.
bool is_always_valid_with_refs(const JsonValue& schema, const JsonValue& root, SchemaSet& chain);

// A keyword that rejects nothing: "not" of a never-valid schema; "items", "additionalItems",
// "unevaluatedItems", "additionalProperties", "unevaluatedProperties" of an always-valid schema;
// "properties" and "patternProperties" holding an empty object.
bool is_vacuous_keyword(std::string_view key, const JsonValue& value);

// Every key of the object `schema` other than `key` is an annotation or vacuous keyword.
bool rest_is_ignorable(const JsonValue& schema, std::string_view key);

// The same questions with remembered answers, for callers that ask about many places of one schema.
// The schema values asked about must outlive the analyzer and stay unchanged while it lives.
class SchemaAnalyzer {
 public:
  bool is_always_valid(const JsonValue& schema);
  bool is_never_valid(const JsonValue& schema);
  bool types_cover_all(std::span<const JsonValue> schemas);
  bool is_always_valid_with_refs(const JsonValue& schema, const JsonValue& root, SchemaSet& chain);
  bool is_vacuous_keyword(std::string_view key, const JsonValue& value);
  bool rest_is_ignorable(const JsonValue& schema, std::string_view key);
  // Questions cut short by a cap so far.
  std::uint64_t truncations() const noexcept { return truncations_; }

 private:
  struct Refs {
    const JsonValue& root;
    SchemaSet& chain;
  };
  class Scope;

  // A public question starts its own step budget unless it is asked from inside another one.
  void begin_question(std::size_t step_limit) noexcept;
  bool valid(const JsonValue& s, Refs* refs);
  bool valid_uncached(const JsonValue& s, Refs* refs);
  bool never(const JsonValue& s);
  bool never_uncached(const JsonValue& s);
  bool vacuous(std::string_view key, const JsonValue& v, Refs* refs);
  bool rest_ignorable(const JsonValue& s, std::string_view key, Refs* refs);
  bool cover_all(std::span<const JsonValue> schemas, Refs* refs);

  // Per schema place: bit 0 "always-valid known", bit 1 its answer.
  std::unordered_map<const JsonValue*, std::uint8_t> memo_;
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  std::size_t step_limit_ = kMaxAnalysisSteps;
  std::uint64_t truncations_ = 0;  // questions cut short by a cap; their answers are not remembered
};

}  // namespace lumivore::kwtally

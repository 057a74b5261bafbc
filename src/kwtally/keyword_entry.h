// One location of a schema that coverage counts, and the small enumerations that describe it.
//
// A KeywordEntry stands for a keyword of a schema object, a member of an array-valued keyword
// ("enum", "type", "required", the arrays of "dependencies" / "dependentRequired"), an "example" or
// "default" value, a subschema as a whole, or a location whose keywords cannot be counted. Its
// KeywordKind says which, and carries what the location can show at all (ExpectedOutcomes) or why
// it is not counted (UnsupportedReason). The three counters only grow; the completion rule below
// decides when an entry is covered, and the statistics judge entries by the same rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/internal_stop.h"
#include "jsonschema/keyword_event.h"

namespace lumivore::kwtally {

// Which outcomes a location can have at all.
enum class ExpectedOutcomes : std::uint8_t {
  both = 0,          // it can pass and fail: it needs a valid and an invalid evaluation
  valid_only = 1,    // it cannot fail ("minLength": 0, an always-valid subschema, ...)
  invalid_only = 2,  // it cannot pass ("not": {}, a pattern that matches nothing, ...)
};

// Why an entry is not counted.
enum class UnsupportedReason : std::uint8_t {
  invalid_pattern = 0,         // a "pattern" that did not compile and was removed before compiling
  untraceable_media_type = 1,  // a response body whose media type is neither JSON-like nor XML
};

// "invalid_pattern", "untraceable_media_type": the texts reports print.
std::string_view unsupported_reason_text(UnsupportedReason reason) noexcept;

// The outcome of one evaluation, as the validator's events carry it (valid, invalid, not_applicable).
using EvaluationOutcome = jsonschema::EvaluationOutcome;

enum class KeywordKindTag : std::uint8_t {
  keyword = 0,      // one keyword of one schema object; key: the object's pointer + "/" + keyword
  member = 1,       // one element of an array-valued keyword; key: the keyword's key + "/" + index
  example = 2,      // an "example" or "default" value
  schema_node = 3,  // a subschema as a whole, keyed by its own pointer ("" for the root)
  unsupported = 4,  // a location whose keywords cannot be counted
};

// A kind byte and its payload byte: ExpectedOutcomes for keyword, member and schema_node entries,
// UnsupportedReason for unsupported ones, nothing (0) for examples.
struct KeywordKind {
  KeywordKindTag tag = KeywordKindTag::keyword;
  std::uint8_t payload = 0;

  static constexpr KeywordKind keyword(ExpectedOutcomes e) noexcept {
    return {KeywordKindTag::keyword, std::uint8_t(e)};
  }
  static constexpr KeywordKind member(ExpectedOutcomes e) noexcept { return {KeywordKindTag::member, std::uint8_t(e)}; }
  static constexpr KeywordKind example() noexcept { return {KeywordKindTag::example, 0}; }
  static constexpr KeywordKind schema_node(ExpectedOutcomes e) noexcept {
    return {KeywordKindTag::schema_node, std::uint8_t(e)};
  }
  static constexpr KeywordKind unsupported(UnsupportedReason r) noexcept {
    return {KeywordKindTag::unsupported, std::uint8_t(r)};
  }

  constexpr bool has_expected_outcomes() const noexcept {
    return tag == KeywordKindTag::keyword || tag == KeywordKindTag::member || tag == KeywordKindTag::schema_node;
  }
  // REQUIRES: has_expected_outcomes().
  ExpectedOutcomes expected() const {
    if (!has_expected_outcomes()) internal_stop("Keyword kind carries no expected outcomes");
    return ExpectedOutcomes(payload);
  }
  // REQUIRES: tag == unsupported.
  UnsupportedReason unsupported_reason() const {
    if (tag != KeywordKindTag::unsupported) internal_stop("Keyword kind carries no unsupported reason");
    return UnsupportedReason(payload);
  }

  friend constexpr bool operator==(const KeywordKind&, const KeywordKind&) = default;
};

struct KeywordEntry {
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;  // never counts towards completion
  double completed_at = 0;           // seconds since 1970 of the evaluation that completed it; 0 until then
  KeywordKind kind;

  // keyword, member, schema_node: both needs valid and invalid, valid_only needs valid, invalid_only
  // needs invalid; example needs valid and invalid; unsupported never completes.
  bool is_complete() const noexcept {
    switch (kind.tag) {
      case KeywordKindTag::keyword:
      case KeywordKindTag::member:
      case KeywordKindTag::schema_node:
        switch (ExpectedOutcomes(kind.payload)) {
          case ExpectedOutcomes::valid_only:
            return valid > 0;
          case ExpectedOutcomes::invalid_only:
            return invalid > 0;
          case ExpectedOutcomes::both:
            break;
        }
        return valid > 0 && invalid > 0;
      case KeywordKindTag::example:
        return valid > 0 && invalid > 0;
      case KeywordKindTag::unsupported:
        return false;
    }
    return false;
  }
};

}  // namespace lumivore::kwtally

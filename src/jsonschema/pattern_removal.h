// Compiling a schema whose "pattern" values the regular-expression engine may refuse.
//
// A refused "pattern" should not cost the whole schema: each compile failure located at ".../pattern"
// takes that "pattern" member out of the schema and compiles again; after a success the removed
// members are put back (so the schema the caller keeps is unchanged) and their locations listed, for
// the caller to mark them unsupported. Any other failure is retried with the schema unchanged (a
// compile can fetch remote documents); the fifth failed attempt, counting pattern removals, ends the
// call with that failure.
//
// The location test looks at the text only: a property named "pattern" whose schema the meta-schema
// refuses ("/properties/pattern") is taken out of "properties" the same way, and put back afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "jsonschema/validator.h"

namespace lumivore::jsonschema {

// Failed attempts after which a failure that removes no "pattern" ends the call.
inline constexpr int kMaxCompileAttempts = 5;

struct RemovedPattern {
  std::string location;  // JSON pointer of the removed member, ending in "/pattern"
  JsonValue value;       // its value as it stood
};

struct PatternRemovalResult {
  std::optional<Validator> validator;
  std::vector<RemovedPattern> removed;  // in order of removal
  std::optional<CompileError> error;    // set when validator is not
  int attempts = 0;                     // failed attempts

  bool ok() const noexcept { return validator.has_value(); }
};

// REQUIRES: the location of a failure ending in "/pattern" names a value of `schema` (else
// InternalStop "Value does not exist").
PatternRemovalResult compile_removing_invalid_patterns(JsonValue& schema, const ValidatorOptions& options);

}  // namespace lumivore::jsonschema

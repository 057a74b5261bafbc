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

#include <string>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "jsonschema/validator.h"

namespace lumivore::jsonschema {

// Failed attempts after which a failure that removes no "pattern" ends the call.
inline constexpr int kMaxCompileAttempts = 5;

struct RemovedPattern {
  std::string location;  // JSON pointer of the removed member, ending in "/pattern"
  JsonValue value;       // its value as it stood
};

// A compile that succeeded, and what it took out of the schema on the way (put back since).
struct PatternsRemoved {
  Validator validator;
  std::vector<RemovedPattern> removed;  // in order of removal
  int attempts = 0;                     // failed attempts before the success
};

// A compile that ended without a validator: the last attempt's failure, and the members taken out
// before it, which stay out of the schema.
struct PatternRemovalError {
  CompileError error;
  std::vector<RemovedPattern> removed;  // in order of removal
  int attempts = 0;                     // failed attempts, the last one included
};

using PatternRemovalResult = Result<PatternsRemoved, PatternRemovalError>;

// REQUIRES: the location of a failure ending in "/pattern" names a value of `schema` (else
// InternalStop "Value does not exist").
[[nodiscard]] PatternRemovalResult compile_removing_invalid_patterns(JsonValue& schema,
                                                                     const ValidatorOptions& options);

}  // namespace lumivore::jsonschema

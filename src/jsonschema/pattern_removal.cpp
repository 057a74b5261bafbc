/*
 * Compiles a validator, stripping each "pattern" that the compiler rejects and retrying until
 * compilation succeeds. Each failure whose error location ends in "/pattern" has that member
 * erased from its holding object and recorded with its value; the loop then compiles again. After
 * success the recorded values are written back, so the schema regains its patterns while the
 * returned validator was built without them. Failures of any other kind keep compiling until
 * kMaxCompileAttempts is reached, then return the last error together with what was removed.
 */
#include "jsonschema/pattern_removal.h"

#include "core/internal_stop.h"
#include "core/json_pointer.h"

namespace lumivore::jsonschema {
namespace {

constexpr std::string_view kPatternSuffix = "/pattern";

// Each holder is found by dropping "/pattern" from the recorded location; holders that no longer
// resolve to an object are skipped.
void restore(JsonValue& schema, const std::vector<RemovedPattern>& removed) {
  for (const RemovedPattern& pair : removed) {
    std::string_view holder(pair.location);
    holder.remove_suffix(kPatternSuffix.size());
    JsonValue* object = resolve_pointer_mut(schema, holder);
    if (object != nullptr && object->is_object()) object->set("pattern", pair.value);
  }
}

}  // namespace

PatternRemovalResult compile_removing_invalid_patterns(JsonValue& schema, const ValidatorOptions& options) {
  std::vector<RemovedPattern> removed;
  int attempts = 0;
  while (true) {
    CompileResult attempt = compile_validator(schema, options);
    if (attempt.ok()) {
      restore(schema, removed);
      return PatternsRemoved{std::move(attempt).value(), std::move(removed), attempts};
    }
    ++attempts;
    const std::string& location = attempt.error().location;
    // Only a pattern failure can be cleared by the loop; the holder is the pointer before
    // "/pattern".
    if (location.ends_with(kPatternSuffix)) {
      std::string_view holder(location);
      holder.remove_suffix(kPatternSuffix.size());
      JsonValue* object = resolve_pointer_mut(schema, holder);
      // The compiler's error location is expected to point into this schema, so a missing holder
      // stops the program.
      if (object == nullptr) internal_stop("Value does not exist");
      if (object->is_object()) {
        if (const JsonValue* pattern = object->find("pattern")) {
          removed.push_back(RemovedPattern{location, *pattern});
          object->erase("pattern");
          continue;
        }
      }
    }
    // A pattern removal continues before this check, so the cap ends only the loop of other
    // failures.
    if (attempts >= kMaxCompileAttempts) {
      return PatternRemovalError{attempt.take_error(), std::move(removed), attempts};
    }
  }
}

}  // namespace lumivore::jsonschema

// The regular expressions of "pattern", "patternProperties" and the "regex" format: the project's
// PCRE2 adapter (regex_pcre2.h: ECMA-262 syntax translated, UTF, UCP, DOLLAR_ENDONLY, JIT, match data
// per thread, a high match limit; a search that hits the limit counts as no match). Searched, not
// anchored.
//
// A search inside an evaluation pays for its steps from the evaluation's work budget
// (work_budget.h). PCRE2 tells how a search ended, not how many steps it took, so a search first
// runs within kFirstSearchSteps, which nearly every ordinary search needs far less than, and one
// that runs into its limit goes again with eight times as many, up to the pattern's own limit;
// each try is charged the limit it was given. What a search is charged is thus at least what it
// did and at most some nine times that. A try the budget cannot pay for in full gets the steps it
// can pay for; running into that limit ends the evaluation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jsonschema/eval_context.h"
#include "jsonschema/regex/regex_pcre2.h"
#include "jsonschema/work_budget.h"

namespace lumivore::jsonschema {

// The step limit of a search's first try.
inline constexpr std::uint32_t kFirstSearchSteps = 2048;

class PatternMatcher {
 public:
  // The compiled pattern, or the engine's error.
  static Result<PatternMatcher, regex::RegexCompileError> compile(std::string_view pattern) {
    regex::RegexCompileResult result = regex::CompiledRegex::compile(pattern);
    if (!result.ok()) return result.take_error();
    return PatternMatcher(std::move(result).value());
  }

  // Whether `subject` matches; charged to `ctx`'s budget as described above (throws OutOfWork).
  bool search(std::string_view subject, EvalContext& ctx) const {
    ctx.spend(1);
    regex::SearchOutcome outcome = regex_.search_within(subject, kFirstSearchSteps);
    if (outcome != regex::SearchOutcome::stopped) [[likely]] {
      return outcome == regex::SearchOutcome::match;
    }
    return search_further(subject, ctx);
  }

 private:
  explicit PatternMatcher(regex::CompiledRegex regex) : regex_(std::move(regex)) {}

  bool search_further(std::string_view subject, EvalContext& ctx) const {
    const std::int64_t steps_per_unit = regex_.jit_compiled() ? kSearchStepsPerUnit : kInterpreterSearchStepsPerUnit;
    const std::uint32_t most = regex_.step_limit();
    std::uint32_t tried = kFirstSearchSteps;
    ctx.spend(tried / steps_per_unit);
    while (tried < most) {
      const std::int64_t affordable = std::max<std::int64_t>(ctx.work_left, 0) * steps_per_unit;
      const std::uint32_t wanted = std::min<std::uint32_t>(most, tried * 8);
      const std::uint32_t limit = std::uint32_t(std::min<std::int64_t>(wanted, affordable));
      const regex::SearchOutcome outcome = regex_.search_within(subject, limit);
      // The try costs its limit; one that could not be paid in full and ran into it ends the work.
      ctx.spend(limit / steps_per_unit + (outcome == regex::SearchOutcome::stopped && limit < wanted ? 1 : 0));
      if (outcome != regex::SearchOutcome::stopped) return outcome == regex::SearchOutcome::match;
      tried = wanted;
    }
    return false;  // the pattern's own limit: no match, as for any search
  }

  regex::CompiledRegex regex_;
};

}  // namespace lumivore::jsonschema

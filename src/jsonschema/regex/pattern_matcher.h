// The regular expressions of "pattern", "patternProperties" and the "regex" format: the project's
// PCRE2 adapter (regex_pcre2.h: ECMA-262 syntax translated, UTF, UCP, DOLLAR_ENDONLY, JIT, match data
// per thread, a high match limit; a search that hits the limit counts as no match). Searched, not
// anchored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "jsonschema/regex/regex_pcre2.h"

namespace lumivore::jsonschema {

class PatternMatcher {
 public:
  // The compiled pattern, or nullopt with the engine's message in `error`.
  static std::optional<PatternMatcher> compile(std::string_view pattern, std::string* error) {
    regex::RegexCompileResult result = regex::CompiledRegex::compile(pattern);
    if (auto* failure = std::get_if<regex::RegexCompileError>(&result)) {
      if (error != nullptr) *error = failure->message;
      return std::nullopt;
    }
    return PatternMatcher(std::get<regex::CompiledRegex>(std::move(result)));
  }

  bool search(std::string_view subject) const { return regex_.search(subject); }

 private:
  explicit PatternMatcher(regex::CompiledRegex regex) : regex_(std::move(regex)) {}
  regex::CompiledRegex regex_;
};

}  // namespace lumivore::jsonschema

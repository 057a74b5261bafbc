// The matcher of "pattern" and "patternProperties": PCRE2, compiled once, searched many times.
//
// A pattern is translated from ECMA-262 syntax (regex_ecma.h) and compiled with
//   UTF            patterns and subjects are UTF-8 code points, not bytes;
//   UCP            \d \w \s \b and POSIX classes use Unicode properties (\d is every Nd digit);
//   DOLLAR_ENDONLY "$" is the very end of the text, not also before a final line feed;
//   ALLOW_EMPTY_CLASS  "[]" matches nothing and "[^]" any character, as in ECMA-262;
//   NEVER_BACKSLASH_C  \C (one code unit) could split a character; it is refused;
// newline LF (so "." excludes only the line feed), and is JIT-compiled when the platform has a JIT.
// Searches are not anchored: "a" matches "cat".
//
// Matching is bounded so that one search costs at most a few milliseconds, whatever the pattern and
// the subject: kMaxRegexMatchSteps backtracking steps for JIT-compiled code (about 3 ms at the limit),
// kMaxRegexInterpreterSteps for the interpreter, which runs some five times slower per step and
// also keeps its backtracking frames on the heap (at most kMaxRegexHeapKib of them; PCRE2's own
// default allows 20 GB), and a JIT stack of kMaxRegexJitStackBytes per thread. A search that runs into
// a limit counts as no match (so a pathological pattern cannot stall a validation), as does a subject
// that is not valid UTF-8.
//
// A caller that bounds the sum of many searches gives each its own, lower step limit and learns
// whether the search ran into it (search_within); the validator's work budget does so.
//
// Thread safety: a CompiledRegex is immutable after compile and may be searched from any number of
// threads at once; copies share the compiled code. Each thread keeps its own match data, match
// context and JIT stack (created on its first search, released when the thread ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivore::regex {

// Backtracking steps allowed to one search of JIT-compiled code (PCRE2's default is 10,000,000).
inline constexpr std::uint32_t kMaxRegexMatchSteps = 1'000'000;
// The same for a pattern the JIT refused, run by the interpreter.
inline constexpr std::uint32_t kMaxRegexInterpreterSteps = 250'000;
// Heap memory for the interpreter's backtracking frames of one search, in KiB.
inline constexpr std::uint32_t kMaxRegexHeapKib = 4096;
// Largest JIT stack of one thread.
inline constexpr std::size_t kMaxRegexJitStackBytes = std::size_t{4} << 20;

struct RegexCompileError {
  std::string message;     // PCRE2's own message, e.g. "missing terminating ] for character class"
  std::size_t offset = 0;  // byte offset in the pattern as given (before translation)
};

class CompiledRegex;
using RegexCompileResult = Result<CompiledRegex, RegexCompileError>;

// How a search with a step limit ended.
enum class SearchOutcome : std::uint8_t { match, no_match, stopped };

class CompiledRegex {
 public:
  // Compiles an ECMA-262 style `pattern`. Errors are values carrying PCRE2's message.
  static RegexCompileResult compile(std::string_view pattern);
  // The size in bytes of the code `pattern` compiles to, or none when it does not compile; the code is
  // neither kept nor JIT-compiled (which costs some ten times as much as compiling).
  static std::optional<std::size_t> compiled_size(std::string_view pattern);

  // Whether some part of `subject` (UTF-8) matches. Never throws but std::bad_alloc on a thread's
  // first search.
  bool search(std::string_view subject) const;
  // The same within `step_limit` backtracking steps (capped at step_limit()): `stopped` when the
  // search ran into it, whatever it would have found.
  SearchOutcome search_within(std::string_view subject, std::uint32_t step_limit) const;
  // The step limit of one search of this pattern: kMaxRegexMatchSteps when JIT-compiled, else
  // kMaxRegexInterpreterSteps.
  std::uint32_t step_limit() const;

  // The pattern as given to compile.
  const std::string& pattern() const;

  // Whether the JIT compiled this pattern (else the interpreter runs it).
  bool jit_compiled() const;

 private:
  struct Code;
  explicit CompiledRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace lumivore::regex

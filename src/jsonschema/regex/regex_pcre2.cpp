#include "jsonschema/regex/regex_pcre2.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <new>

#include "jsonschema/regex/regex_ecma.h"

namespace lumivore::regex {

struct CompiledRegex::Code {
  std::string pattern;
  pcre2_code* code = nullptr;
  bool jit = false;

  Code() = default;
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { pcre2_code_free(code); }
};

namespace {

constexpr std::uint32_t kCompileOptions =
    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;

// One per thread, shared by every pattern the thread searches. A match data block with a single
// ovector pair serves any pattern: only "matched or not" is read, and PCRE2 reports a match that
// has more groups than pairs as success (return value 0).
class ThreadMatchState {
 public:
  ThreadMatchState() {
    data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    stack_ = pcre2_jit_stack_create(32 * 1024, kMaxRegexJitStackBytes, nullptr);
    if (data_ == nullptr || context_ == nullptr) {
      release();
      throw std::bad_alloc();
    }
    pcre2_set_heap_limit(context_, kMaxRegexHeapKib);
    // Without its own stack the JIT uses 32 KiB of machine stack; a missing stack (no JIT) is fine.
    if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;
  ~ThreadMatchState() { release(); }

  pcre2_match_data* data() const { return data_; }
  pcre2_match_context* context() const { return context_; }

  // Sets the step limit of the next search (kept while it stays the same).
  void prepare(std::uint32_t limit) {
    if (limit != limit_) {
      limit_ = limit;
      pcre2_set_match_limit(context_, limit);
    }
  }

 private:
  void release() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(stack_);
    data_ = nullptr;
    context_ = nullptr;
    stack_ = nullptr;
  }

  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  std::uint32_t limit_ = 0;  // the context's match limit; set before each search
};

ThreadMatchState& thread_match_state() {
  thread_local ThreadMatchState state;
  return state;
}

std::string error_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "unknown PCRE2 error";
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// PCRE2's code for a translated pattern; null with `error` and `error_offset` set when it does not compile.
pcre2_code* compile_translated(const TranslatedPattern& translated, int& error, PCRE2_SIZE& error_offset) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw std::bad_alloc();
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()), translated.text.size(),
                                   kCompileOptions, &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr && error == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
  return code;
}

}  // namespace

std::optional<std::size_t> CompiledRegex::compiled_size(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = compile_translated(translate_ecma_pattern(pattern), error, error_offset);
  if (code == nullptr) return std::nullopt;
  std::size_t size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  pcre2_code_free(code);
  return size;
}

RegexCompileResult CompiledRegex::compile(std::string_view pattern) {
  const TranslatedPattern translated = translate_ecma_pattern(pattern);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = compile_translated(translated, error, error_offset);
  if (code == nullptr) return RegexCompileError{error_message(error), translated.original_offset(error_offset)};
  auto compiled = std::make_shared<Code>();
  compiled->code = code;
  compiled->pattern = std::string(pattern);
  // A JIT failure (no JIT on this platform, or a pattern too big for it) leaves the interpreter.
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return CompiledRegex(std::move(compiled));
}

bool CompiledRegex::search(std::string_view subject) const {
  return search_within(subject, step_limit()) == SearchOutcome::match;
}

SearchOutcome CompiledRegex::search_within(std::string_view subject, std::uint32_t step_limit) const {
  ThreadMatchState& state = thread_match_state();
  state.prepare(std::min(step_limit, this->step_limit()));
  const char* text = subject.data() != nullptr ? subject.data() : "";
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text), subject.size(), 0, 0, state.data(), state.context());
  // rc >= 0 is a match; PCRE2_ERROR_NOMATCH, the depth, heap and JIT stack limits and an invalid
  // UTF-8 subject are all "no match".
  if (rc >= 0) return SearchOutcome::match;
  return rc == PCRE2_ERROR_MATCHLIMIT ? SearchOutcome::stopped : SearchOutcome::no_match;
}

std::uint32_t CompiledRegex::step_limit() const { return code_->jit ? kMaxRegexMatchSteps : kMaxRegexInterpreterSteps; }

const std::string& CompiledRegex::pattern() const { return code_->pattern; }

bool CompiledRegex::jit_compiled() const { return code_->jit; }

}  // namespace lumivore::regex

// Traced and plain validation must agree: any schema compiled either draft, any instance, and both
// evaluations, each within a work budget of its own, give the same verdict unless one ran out of it.
// The traced run's last event is the root's (empty keyword location, at the instance root) and
// carries that verdict.
//
// Input fields (fuzz_support.h's separator between them): the schema (JSON), the instance (JSON),
// and "4" for draft 4 (anything else: draft 2020-12). No remote document is fetched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "fuzz_support.h"
#include "jsonschema/validator.h"

namespace {

namespace js = lumivore::jsonschema;

// Enough for any seed and for most of what the fuzzer makes; a run that needs more ends early.
constexpr std::int64_t kFuzzWorkUnits = 200'000;

// Remembers the last event.
class LastEvent final : public js::KeywordEventSink {
 public:
  void on_keyword_event(const js::KeywordEvent& event) override {
    ++events_;
    root_ = event.keyword_location.empty() && event.instance_location != nullptr && event.instance_location->is_root();
    outcome_ = event.outcome;
  }
  std::size_t events() const { return events_; }
  bool last_was_root() const { return root_; }
  js::EvaluationOutcome outcome() const { return outcome_; }

 private:
  std::size_t events_ = 0;
  bool root_ = false;
  js::EvaluationOutcome outcome_ = js::EvaluationOutcome::not_applicable;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = lumivore::fuzz::split_fields(lumivore::fuzz::as_text(data, size), 3);
  const lumivore::JsonReadResult schema = lumivore::read_json(fields[0]);
  const lumivore::JsonReadResult instance = lumivore::read_json(fields[1]);
  if (!schema.ok() || !instance.ok()) return 0;

  js::ValidatorOptions options;
  options.draft = fields[2] == "4" ? js::Draft::draft4 : js::Draft::draft2020_12;
  options.retriever = [](std::string_view uri) {
    return js::RetrievedDocument{std::nullopt, "no remote documents here: " + std::string(uri)};
  };
  const js::CompileResult compiled = js::compile_validator(schema.value(), options);
  if (!compiled.ok()) return 0;

  js::WorkBudget plain_budget(kFuzzWorkUnits);
  const js::Verdict plain = compiled.value().is_valid(instance.value(), plain_budget);
  js::WorkBudget traced_budget(kFuzzWorkUnits);
  LastEvent sink;
  const js::Verdict traced = compiled.value().validate_traced(instance.value(), sink, traced_budget);
  FUZZ_CHECK((plain == js::Verdict::out_of_work) == plain_budget.exhausted(), "plain budget");
  FUZZ_CHECK((traced == js::Verdict::out_of_work) == traced_budget.exhausted(), "traced budget");
  if (traced == js::Verdict::out_of_work) return 0;
  FUZZ_CHECK(sink.events() <= std::size_t(kFuzzWorkUnits), "every event is paid for");
  FUZZ_CHECK(sink.last_was_root(), "the root event comes last");
  FUZZ_CHECK(sink.outcome() == js::outcome_of(traced == js::Verdict::valid), "the root event carries the verdict");
  if (plain == js::Verdict::out_of_work) return 0;
  FUZZ_CHECK(plain == traced, fields[0]);
  return 0;
}

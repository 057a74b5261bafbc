// Test helper for the tests that hold two compiles of a schema to the same behaviour: everything a
// validator gives for an instance, written as one text.
#pragma once

#include <cstdint>
#include <string>

#include "jsonschema/validator.h"

namespace lumivore::testing {

// The traced events in order ("keyword location:outcome@instance location", the values' texts
// left out), the verdicts and work units of traced and plain evaluation, and the errors.
inline std::string validator_behaviour(const jsonschema::Validator& validator, const JsonValue& instance) {
  class Writer final : public jsonschema::KeywordEventSink {
   public:
    explicit Writer(std::string& out) : out_(out) {}
    void on_keyword_event(const jsonschema::KeywordEvent& event) override {
      out_.append(event.keyword_location).push_back(':');
      out_.push_back("vin"[static_cast<int>(event.outcome)]);
      out_.append("@").append(event.instance_location->to_pointer());
      if (event.member != jsonschema::kNoMember) out_.append("#").append(std::to_string(event.member));
      out_.push_back('\n');
    }

   private:
    std::string& out_;
  };
  constexpr std::int64_t kUnits = std::int64_t{1} << 40;
  std::string out;
  Writer writer(out);
  jsonschema::WorkBudget traced(kUnits);
  const jsonschema::Verdict traced_verdict = validator.validate_traced(instance, writer, traced);
  jsonschema::WorkBudget plain(kUnits);
  const jsonschema::Verdict plain_verdict = validator.is_valid(instance, plain);
  out.append("traced ").append(std::to_string(int(traced_verdict))).append(" work ");
  out.append(std::to_string(kUnits - traced.left()));
  out.append("\nplain ").append(std::to_string(int(plain_verdict))).append(" work ");
  out.append(std::to_string(kUnits - plain.left())).push_back('\n');
  for (const jsonschema::ValidationError& error : validator.validation_errors(instance)) {
    out.append(error.instance_location).append(" ").append(error.keyword_location).append(": ");
    out.append(error.message).push_back('\n');
  }
  return out;
}

}  // namespace lumivore::testing

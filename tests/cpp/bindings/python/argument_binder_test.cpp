/*
 * Table-driven tests of bind_arguments, which matches a count of positional arguments and a list
 * of keyword names against a Signature. Each case either expects the exact refusal text or
 * expects, for each parameter, the index of the argument that fills it. The cases cover missing,
 * surplus, unknown and doubled arguments. A second test checks the small helpers that build
 * argument error texts.
 */
#include "bindings/python/argument_binder.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumivore::bindings {
namespace {

// The third field marks a required parameter, as the refusal cases show: leaving out schema or
// width is refused, but leaving out base_path is not.
constexpr Parameter kFromDict[] = {
    {"schema", ParameterKind::positional_or_keyword, true},
    {"base_path", ParameterKind::keyword_only, false},
    {"location", ParameterKind::keyword_only, false},
    {"buffering", ParameterKind::keyword_only, false},
};
constexpr Parameter kRecord[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, false},
    {"timestamp", ParameterKind::positional_or_keyword, false},
};
constexpr Parameter kTextReport[] = {
    {"width", ParameterKind::keyword_only, true},
    {"colored", ParameterKind::keyword_only, false},
};

struct BindCase {
  const char* label;
  Signature signature;
  std::size_t positional;
  std::vector<std::string_view> keywords;
  const char* refusal;  // nullptr: binds
  // For each parameter, the index of its argument. Positionals come first, then keywords numbered
  // after them: with one positional and keyword "location", location gets 1.
  std::vector<std::size_t> sources;
};

// The source of a parameter that no argument filled.
constexpr std::size_t N = kNotGiven;

TEST(ArgumentBinder, MatchesAndRefusesLikeTheInterpreter) {
  const Signature from_dict{"from_dict", kFromDict};
  const Signature record{"record", kRecord};
  const Signature text_report{"generate_text_report", kTextReport};
  // A signature with no parameters refuses any keyword, with its own message.
  const Signature nothing{"statistic", {}};
  const BindCase cases[] = {
      {"positional", from_dict, 1, {}, nullptr, {0, N, N, N}},
      {"by keyword, any order", from_dict, 0, {"buffering", "schema"}, nullptr, {1, N, N, 0}},
      {"positional plus keyword-only", from_dict, 1, {"location"}, nullptr, {0, N, 1, N}},
      {"optional positionals", record, 2, {"timestamp"}, nullptr, {0, 1, 2}},
      {"missing positional", from_dict, 0, {"base_path"}, "from_dict() missing required argument 'schema' (pos 1)", {}},
      {"missing keyword-only",
       text_report,
       0,
       {"colored"},
       "generate_text_report() missing required keyword-only argument 'width'",
       {}},
      {"keyword-only given by position",
       from_dict,
       2,
       {},
       "from_dict() takes exactly 1 positional argument (2 given)",
       {}},
      {"too many optionals", record, 4, {}, "record() takes at most 3 positional arguments (4 given)", {}},
      {"no positionals at all", text_report, 1, {}, "generate_text_report() takes no positional arguments", {}},
      {"unexpected keyword",
       from_dict,
       1,
       {"basepath"},
       "from_dict() got an unexpected keyword argument 'basepath'",
       {}},
      {"by name and position",
       record,
       1,
       {"request"},
       "argument for record() given by name ('request') and position (1)",
       {}},
      {"same keyword twice",
       record,
       0,
       {"response", "response"},
       "record() got multiple values for argument 'response'",
       {}},
      {"keywords to a method without parameters", nothing, 0, {"x"}, "statistic() takes no keyword arguments", {}},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.label);
    Binding binding;
    auto refusal = bind_arguments(c.signature, c.positional, c.keywords, binding);
    if (c.refusal != nullptr) {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(*refusal, c.refusal);
      continue;
    }
    // On an unexpected refusal, the message is streamed into the failure report.
    ASSERT_FALSE(refusal.has_value()) << *refusal;
    // Only listed sources are compared, so refusal cases, whose lists are empty, check no binding.
    for (std::size_t i = 0; i < c.sources.size(); ++i) EXPECT_EQ(binding.source[i], c.sources[i]) << i;
  }
}

TEST(ArgumentBinder, ErrorTexts) {
  // The argument name is prefixed in quotes to the inner message that the two helpers below
  // produce.
  EXPECT_EQ(argument_error_text("coverage", "'int' object is not an instance of 'CoverageMap'"),
            "argument 'coverage': 'int' object is not an instance of 'CoverageMap'");
  EXPECT_EQ(not_an_instance_text("int", "CoverageMap"), "'int' object is not an instance of 'CoverageMap'");
  EXPECT_EQ(none_not_an_instance_text("CoverageMap"), "'None' is not an instance of 'CoverageMap'");
}

}  // namespace
}  // namespace lumivore::bindings

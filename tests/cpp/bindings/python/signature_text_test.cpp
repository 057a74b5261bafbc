/*
 * Tests that signed_doc writes a name, a parenthesised parameter list, a "--" line and a blank
 * line before the body, which is the layout CPython takes as a text signature. A receiver such as
 * "$self" or "$cls" comes first, and an empty receiver is left out.
 */
#include "bindings/python/signature_text.h"

#include <gtest/gtest.h>

namespace lumivore::bindings {
namespace {

// An array needs at least one element, so kNone holds one parameter; cases take none of it with
// first(0) or use its one required parameter.
constexpr Parameter kNone[] = {{"unused", ParameterKind::positional_or_keyword, true}};
constexpr Parameter kRecord[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, false},
};
// A default is copied after "=" as written, so a string default carries its own quotes.
constexpr Parameter kTextReport[] = {
    {"width", ParameterKind::keyword_only, true},
    {"colored", ParameterKind::keyword_only, false, "True"},
    {"format", ParameterKind::keyword_only, false, "\"html\""},
};
constexpr Parameter kFromDict[] = {
    {"schema", ParameterKind::positional_or_keyword, true},
    {"base_path", ParameterKind::keyword_only, false},
};

TEST(SignatureText, WritesTheLineCPythonReadsAsTheSignature) {
  struct Case {
    const char* name;
    const char* receiver;
    Signature signature;
    const char* expected;
  };
  // The printed name is the case's name, not the Signature's ("Plugin", not "__new__"). A
  // parameter that is not required and has no default is written "=None", and a single "*" comes
  // before the first keyword-only parameter.
  const Case cases[] = {
      {"statistic", "$self", {"statistic", std::span(kNone).first(0)}, "statistic($self)\n--\n\nBody."},
      {"record", "$self", {"record", kRecord}, "record($self, request, response=None)\n--\n\nBody."},
      {"report",
       "$self",
       {"report", kTextReport},
       "report($self, *, width, colored=True, format=\"html\")\n--\n\nBody."},
      {"from_dict", "$cls", {"from_dict", kFromDict}, "from_dict($cls, schema, *, base_path=None)\n--\n\nBody."},
      // A class's docstring: no receiver, keyword-only parameters still follow the star.
      {"Plugin", "", {"__new__", kNone}, "Plugin(unused)\n--\n\nBody."},
      {"Options", "", {"__new__", std::span(kFromDict).subspan(1)}, "Options(*, base_path=None)\n--\n\nBody."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signed_doc(c.name, c.receiver, c.signature, "Body."), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lumivore::bindings

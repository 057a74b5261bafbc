/*
 * Writes a docstring whose opening line CPython reads as the callable's text signature, walking
 * the Signature's parameters in order and then appending the body after the "--" separator.
 */
#include "bindings/python/signature_text.h"

namespace lumivore::bindings {

std::string signed_doc(std::string_view name, std::string_view receiver, const Signature& signature,
                       std::string_view body) {
  std::string text(name);
  text += '(';
  text += receiver;
  // With no receiver, the first parameter gets no leading comma. For example, receiver "$self"
  // with parameters a and b=None gives "name($self, a, b=None)".
  bool first = receiver.empty();
  bool starred = false;
  for (const Parameter& parameter : signature.parameters) {
    if (!first) text += ", ";
    first = false;
    // The "*" is written once, before the first keyword-only parameter only.
    if (parameter.kind == ParameterKind::keyword_only && !starred) {
      text += "*, ";
      starred = true;
    }
    text += parameter.name;
    if (!parameter.required) {
      text += '=';
      text += parameter.shown_default;
    }
  }
  text += ")\n--\n\n";
  text += body;
  return text;
}

}  // namespace lumivore::bindings

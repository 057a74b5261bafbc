// One reason why an instance failed: where in the instance, which keyword (its location in the root
// schema document), and a short text. The error mode of the validator gives them in evaluation
// order; branches of "anyOf", "oneOf", "not", "if" and "contains" leave no errors of their own, the
// keyword reports one for itself instead.
#pragma once

#include <string>

namespace lumivore::jsonschema {

struct ValidationError {
  std::string instance_location;  // JSON pointer into the instance
  std::string keyword_location;   // JSON pointer into the root schema document
  std::string message;
};

}  // namespace lumivore::jsonschema

// Test helpers: a keyword map written as sorted "key=kind" lines (JSON from literal text is
// testing/json_literal.h's).
#pragma once

#include <string>
#include <vector>

#include "kwtally/keyword_map.h"

namespace lumivore::kwtally::testing {

// "kw:both", "kw:valid", "kw:invalid", "member:valid", "member:both", "example", "node:both", ...
inline std::string kind_text(KeywordKind kind) {
  auto outcomes = [&](std::string prefix) {
    switch (ExpectedOutcomes(kind.payload)) {
      case ExpectedOutcomes::both:
        return prefix + ":both";
      case ExpectedOutcomes::valid_only:
        return prefix + ":valid";
      case ExpectedOutcomes::invalid_only:
        return prefix + ":invalid";
    }
    return prefix + ":?";
  };
  switch (kind.tag) {
    case KeywordKindTag::keyword:
      return outcomes("kw");
    case KeywordKindTag::member:
      return outcomes("member");
    case KeywordKindTag::schema_node:
      return outcomes("node");
    case KeywordKindTag::example:
      return "example";
    case KeywordKindTag::unsupported:
      return "unsupported:" + std::string(unsupported_reason_text(UnsupportedReason(kind.payload)));
  }
  return "?";
}

// Every entry as "key=kind", in key order.
inline std::vector<std::string> dump(const KeywordMap& map) {
  std::vector<std::string> lines;
  for (EntryIndex i : map.ordered()) lines.push_back(std::string(map.key(i)) + "=" + kind_text(map.entry(i).kind));
  return lines;
}

}  // namespace lumivore::kwtally::testing

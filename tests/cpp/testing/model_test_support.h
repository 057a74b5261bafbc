// Test helpers for schema models: keyword maps written as "key=kind" lines, the entries of one kind,
// and load errors written as short texts.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/json_writer.h"
#include "testing/json_literal.h"
#include "kwtally/keyword_map.h"
#include "openapi/model/load_error.h"

namespace lumivore::openapi::testing {

// "kw:both", "kw:valid", "member:valid", "node:both", "example", "unsupported:invalid_pattern", ...
inline std::string kind_text(kwtally::KeywordKind kind) {
  using kwtally::KeywordKindTag;
  const char* outcome = kind.payload == 0 ? "both" : kind.payload == 1 ? "valid" : "invalid";
  switch (kind.tag) {
    case KeywordKindTag::keyword:
      return std::string("kw:") + outcome;
    case KeywordKindTag::member:
      return std::string("member:") + outcome;
    case KeywordKindTag::schema_node:
      return std::string("node:") + outcome;
    case KeywordKindTag::example:
      return "example";
    case KeywordKindTag::unsupported:
      return "unsupported:" + std::string(kwtally::unsupported_reason_text(kind.unsupported_reason()));
  }
  return "?";
}

// Every entry as "key=kind", in key order.
inline std::vector<std::string> dump(const kwtally::KeywordMap& map) {
  std::vector<std::string> lines;
  for (kwtally::EntryIndex i : map.ordered()) {
    lines.push_back(std::string(map.key(i)) + "=" + kind_text(map.entry(i).kind));
  }
  return lines;
}

// The kind of the entry at `key`, or "none".
inline std::string kind_at(const kwtally::KeywordMap& map, std::string_view key) {
  const kwtally::KeywordEntry* entry = map.find(key);
  return entry == nullptr ? "none" : kind_text(entry->kind);
}

// "missing_key name", "wrong_type explode", "bad_value in=body", "schema", "hydration", ...
inline std::string error_text(const LoadError& error) {
  return std::visit(
      [](const auto& detail) -> std::string {
        using T = std::decay_t<decltype(detail)>;
        if constexpr (std::is_same_v<T, LoadError::MissingKey>) return "missing_key " + detail.key;
        if constexpr (std::is_same_v<T, LoadError::WrongType>) return "wrong_type " + detail.key;
        if constexpr (std::is_same_v<T, LoadError::BadValue>) return "bad_value " + detail.key + "=" + detail.value;
        if constexpr (std::is_same_v<T, LoadError::PointerNotFound>) return "pointer_not_found " + detail.pointer;
        if constexpr (std::is_same_v<T, LoadError::Schema>) return "schema";
        if constexpr (std::is_same_v<T, LoadError::Hydration>) return "hydration";
        return "other";
      },
      error.detail);
}

}  // namespace lumivore::openapi::testing

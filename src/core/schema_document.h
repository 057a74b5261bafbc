// Reading a document text that may be JSON or YAML.
//
// One reader goes first (YAML first when the caller's format hint says so, JSON first otherwise);
// when it fails the other one runs; when both fail the error keeps both messages. Any value is a
// success, also one that is not an object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "core/result.h"

namespace lumivore {

// The largest document text read from a file or downloaded (and the largest file a "$ref" names).
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;

struct SchemaParseError {
  ParseError json;
  ParseError yaml;

  // "Parse error:\n  JSON: {json}\n  YAML: {yaml}", JSON first whichever reader ran first.
  std::string text() const;
};

using SchemaDocumentResult = Result<JsonValue, SchemaParseError>;

// Reads the whole document `text` (UTF-8) with kMaxDocumentDepth.
SchemaDocumentResult parse_schema_document(std::string_view text, bool yaml_first);

}  // namespace lumivore

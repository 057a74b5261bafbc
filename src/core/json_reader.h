// JSON reader: one JSON text (RFC 8259) into a JsonValue.
//
// Strict: exactly one value with optional white space around it; no comments, no trailing commas;
// invalid UTF-8 and lone surrogate escapes are refused. Numbers keep their source text exactly
// ("1.50", "-0", "1e400", a 400-digit integer); exponents beyond ±2147483647 are refused. Of
// duplicate object keys the last wins; members end up in byte order of their keys.
//
// The caller chooses the depth cap (nesting of arrays and objects); a deeper text fails with its
// own kind and message, before any deep structure is built. kMaxDocumentDepth is the generous cap for
// OpenAPI documents and referenced files. Failures are values: a ParseError with a kind, a message,
// the 1-based line and the 1-based column (in characters) of the offending place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace lumivore {

// Nesting cap for whole documents (OpenAPI files, referenced files, embedded meta-schemas).
inline constexpr std::size_t kMaxDocumentDepth = 1000;
// Highest cap read_json accepts. The underlying parser recurses, about 100 bytes of stack per
// level, so this cap needs about 1 MB of stack; kMaxDocumentDepth about 100 KB.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// What kind of fault ended a read (the JSON and the YAML reader share them). Callers that treat one
// kind apart ask the kind, never the message.
enum class ParseErrorKind : std::uint8_t {
  syntax,        // the grammar is broken: a stray or missing character, trailing text, an early end
  depth,         // nesting deeper than the cap
  utf8,          // bytes that are not UTF-8
  escape,        // a \u escape that is malformed or names an unpaired surrogate (JSON)
  number,        // a number the reader cannot keep: an exponent beyond +-2147483647 (JSON)
  tag,           // a YAML tag that is unknown, or that cannot mark the node or its text
  alias_budget,  // YAML aliases that expand to more nodes than the cap
  memory,        // the YAML parser ran out of memory
};

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::syntax;
  std::string message;       // what is wrong, e.g. "expected value", "invalid UTF-8"
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, counted in characters

  // "{message} at line {line} column {column}".
  std::string text() const;
};

// The outcome of reading a document: the value, or the error.
using JsonReadResult = Result<JsonValue, ParseError>;

// Reads one JSON text. REQUIRES: 1 <= max_depth <= kMaxJsonDepth (larger caps are clamped).
JsonReadResult read_json(std::string_view text, std::size_t max_depth = kMaxDocumentDepth);

namespace detail {
// read_json without its own fast reader in front: Boost.JSON's parser alone. read_json gives up to it
// on any text its reader is not sure of; tests hold the two to the same values and errors.
JsonReadResult read_json_by_basic_parser(std::string_view text, std::size_t max_depth);
}  // namespace detail

}  // namespace lumivore

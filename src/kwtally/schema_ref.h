// Reading the "$ref" texts of a schema as JSON pointers into the schema that holds them.
//
// Every schema the models keep is self-contained (its definitions were copied into it), so the keyword
// coverage code resolves a "$ref" inside the one root value it is given: all leading "#" characters
// are removed and the rest is a JSON pointer into the root. The keyword map builder and the ref-aware
// analysis also percent-decode the pointer first; the type marks look it up as written. A reference
// that names another document, or a plain-name fragment, finds nothing.
//
// Schema identity: walkers remember schemas by their place in the root (the address of the
// JsonValue inside the root), never by content, so two equal subschemas at different places are two
// schemas. SchemaSet holds such identities; it only answers membership, never an order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/json_value.h"
#include "core/result.h"

namespace lumivore::kwtally {

using SchemaSet = std::unordered_set<const JsonValue*>;

// `ref` without all of its leading "#" characters ("##/a" gives "/a"; "a#/b" stays whole).
std::string_view strip_ref_hashes(std::string_view ref) noexcept;

struct RefDecodeError {
  std::string description;  // what is wrong with the decoded bytes
};

// The pointer text of a "$ref": leading "#" removed, then percent-decoded ("%" and two hexadecimal
// digits become that byte; everything else stays). The result must be valid UTF-8.
Result<std::string, RefDecodeError> decode_ref_pointer(std::string_view ref);

// The value that the "$ref" text names in `root` after decode_ref_pointer, or nullptr (a decoding
// fault or nothing there).
const JsonValue* resolve_decoded_ref(const JsonValue& root, std::string_view ref);

// Hops a chain of local references may take; a longer chain (or a cycle) stops where it is.
inline constexpr std::size_t kMaxLocalRefHops = 64;

// `schema`, or while it is an object with a string "$ref" beginning with "#" that resolve_decoded_ref
// finds in `root`, the target, at most kMaxLocalRefHops times: the schema that a decoder reads items,
// properties and types from. A "$ref" that finds nothing leaves the schema holding it.
const JsonValue& follow_local_refs(const JsonValue& schema, const JsonValue& root);

// The value that the "$ref" text names in `root` with the leading "#" removed but no
// percent-decoding, or nullptr. `looked_up`, when given, receives the pointer text used.
const JsonValue* resolve_plain_ref(const JsonValue& root, std::string_view ref, std::string* looked_up = nullptr);

}  // namespace lumivore::kwtally

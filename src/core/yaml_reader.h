// YAML reader: one YAML document (libyaml events) into the JsonValue model.
//
// Typing of plain scalars follows the YAML 1.2 core schema:
//   null:    "", "~", null, Null, NULL
//   boolean: true, True, TRUE, false, False, FALSE
//   integer: [-+]?[0-9]+ (decimal), 0o[0-7]+, 0x[0-9a-fA-F]+
//   float:   [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, [-+]?.inf forms, .nan forms
// Numbers become JSON number texts: "+1" → 1, "0x1F" → 31, "0o17" → 15, ".5" → 0.5, "1." → 1.0,
// "007" → 7, "1E3" → 1E3 (already JSON); the infinities and NaN become null. An octal or hexadecimal
// integer of more than 4096 digits stays a string (converting one costs the square of its length).
// Everything else, and every quoted or block scalar, is a string. Explicit tags: the core tags !!str,
// !!int, !!float, !!bool, !!null, !!map, !!seq are honoured; any other tag is refused.
//
// Mappings become objects whose keys are the scalar texts of their keys (so 1: x gives the key "1");
// a key that is a sequence or mapping is refused; duplicate keys: the last wins. "<<" merge keys
// are ordinary keys (nothing is merged). Anchors and aliases are expanded, with a cap on the number
// of nodes the expansion produces (no billion laughs). An empty stream or document is null; a
// stream with more than one document is refused. Errors carry libyaml's line and column (1-based).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_value.h"

namespace lumivore {

struct YamlReadOptions {
  // Nesting cap of sequences and mappings (as for read_json).
  std::size_t max_depth = kMaxDocumentDepth;
  // Cap on the nodes that aliases add by expansion, counted over the whole document (each alias
  // counts the nodes of the value it repeats). Real documents stay far below it.
  std::size_t max_alias_nodes = 1'000'000;
};

JsonReadResult read_yaml(std::string_view text, const YamlReadOptions& options = {});

}  // namespace lumivore

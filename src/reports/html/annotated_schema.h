// render_annotated_schema: a schema printed as JSON, one line at a time, each line carrying the
// coverage of the keyword or subschema it holds.
//
// The HTML report shows every model's schema pretty-printed (two spaces per level, one member or
// element per line, keys in the JsonValue's byte order, numbers as their source text, strings with
// the standard JSON escapes) and colours each line by the KeywordEntry at the line's JSON pointer.
//
// The pointer of a line is the path of the writer's position when the line ends: a member line
// ("key": scalar) gets the member's pointer, a line that opens an object or array gets the pointer
// of the value it opens, and the closing "}" / "]" line gets the same pointer as its opening line.
// The root's pointer is the empty text.
//
// Lines without coverage meaning are left out (so the viewer shows what tests can exercise):
// - a line whose entry is of kind example, and every line inside an "example" or "default" value
//   (an example entry at the line's pointer or at one of its prefixes);
// - a line without an entry whose last segment is the key "title", "description", "deprecated" or
//   "examples"; or that lies under an extension key ("x-..." other than "x-nullable") or
//   "discriminator", unless that key names a property or definition (its parent segment is "$defs",
//   "properties", "definitions", "dependentSchemas" or "patternProperties"); or that lies inside an
//   "examples" array.
// A dropped line takes its text with it, trailing comma included; the other lines are not rewritten.
// An opening line and its closing line share one pointer and so share one fate: the brackets of the
// kept lines stay balanced.
//
// Never fails; walks the schema with an explicit stack (no recursion over its nesting). Reads the
// map without changing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "jsonschema/keyword_vocabulary.h"
#include "kwtally/keyword_map.h"

namespace lumivore::reports {

// One rendered line: its text (indentation and any trailing comma included, no line break), a copy
// of the entry found at its pointer, or none, and the keyword it belongs to: that of the innermost
// member of a schema object (an object with a subschema entry) on its pointer, so that a keyword's
// own line and every line of its value carry it; `other` for lines outside every keyword (a
// subschema's own braces, "$defs", unknown keys).
//
// A line that is only indentation (up to 128 spaces) and one of "{", "}", "[", "]", "},", "]," is
// not copied: its text views constant storage. Every other line owns its text. Both read the same.
class AnnotatedLine {
 public:
  AnnotatedLine(std::string_view text, std::optional<kwtally::KeywordEntry> entry,
                jsonschema::SchemaKeyword keyword = jsonschema::SchemaKeyword::other);

  AnnotatedLine(const AnnotatedLine& other) { *this = other; }
  AnnotatedLine(AnnotatedLine&& other) noexcept { *this = std::move(other); }
  AnnotatedLine& operator=(const AnnotatedLine& other);
  AnnotatedLine& operator=(AnnotatedLine&& other) noexcept;

  std::string_view text() const noexcept { return constant_.data() != nullptr ? constant_ : std::string_view(owned_); }
  // Whether the text views constant storage (for tests of the no-copy rule).
  bool is_constant() const noexcept { return constant_.data() != nullptr; }

  std::optional<kwtally::KeywordEntry> entry;
  jsonschema::SchemaKeyword keyword = jsonschema::SchemaKeyword::other;

 private:
  std::string_view constant_;  // set exactly for the bracket lines above
  std::string owned_;
};

// Every kept line of `schema`, in print order. `map` is the schema's keyword map.
std::vector<AnnotatedLine> render_annotated_schema(const JsonValue& schema, const kwtally::KeywordMap& map);

}  // namespace lumivore::reports

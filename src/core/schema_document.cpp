/*
 * Tries the hinted reader first and the other one second, and returns the value from whichever
 * succeeds first. When both fail, the two errors are placed by reader rather than by order of
 * running. That way the JSON message always fills `json` and the YAML message always fills `yaml`.
 */
#include "core/schema_document.h"

#include <fmt/format.h>

#include "core/yaml_reader.h"

namespace lumivore {

std::string SchemaParseError::text() const {
  return fmt::format("Parse error:\n  JSON: {}\n  YAML: {}", json.text(), yaml.text());
}

SchemaDocumentResult parse_schema_document(std::string_view text, bool yaml_first) {
  JsonReadResult first = yaml_first ? read_yaml(text) : read_json(text, kMaxDocumentDepth);
  if (first.ok()) return std::move(first).value();
  JsonReadResult second = yaml_first ? read_json(text, kMaxDocumentDepth) : read_yaml(text);
  if (second.ok()) return std::move(second).value();
  ParseError json_error = yaml_first ? second.take_error() : first.take_error();
  ParseError yaml_error = yaml_first ? first.take_error() : second.take_error();
  return SchemaParseError{std::move(json_error), std::move(yaml_error)};
}

}  // namespace lumivore

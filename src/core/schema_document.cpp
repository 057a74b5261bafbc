#include "core/schema_document.h"

#include <fmt/format.h>

#include "core/yaml_reader.h"

namespace lumivore {

std::string SchemaParseError::text() const {
  return fmt::format("Parse error:\n  JSON: {}\n  YAML: {}", json.text(), yaml.text());
}

SchemaDocumentResult parse_schema_document(std::string_view text, bool yaml_first) {
  SchemaDocumentResult result;
  JsonReadResult first = yaml_first ? read_yaml(text) : read_json(text, kDocumentMaxDepth);
  if (first.ok()) {
    result.value = std::move(first.value);
    return result;
  }
  JsonReadResult second = yaml_first ? read_json(text, kDocumentMaxDepth) : read_yaml(text);
  if (second.ok()) {
    result.value = std::move(second.value);
    return result;
  }
  ParseError& json_error = yaml_first ? *second.error : *first.error;
  ParseError& yaml_error = yaml_first ? *first.error : *second.error;
  result.error = SchemaParseError{std::move(json_error), std::move(yaml_error)};
  return result;
}

}  // namespace lumivore

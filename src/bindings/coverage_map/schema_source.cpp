/*
 * Decides from a path's last segment whether YAML is tried before JSON, and reads a schema file
 * whole, turning read and UTF-8 failures into a SchemaFileError.
 */
#include "bindings/coverage_map/schema_source.h"

#include "core/regular_file.h"
#include "core/schema_document.h"
#include "core/utf8.h"

namespace lumivore::bindings {

bool yaml_first_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // With no slash, the whole path is the segment; a trailing slash leaves it empty, so no
  // extension is found.
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = segment.substr(dot + 1);
  return extension == "yml" || extension == "yaml";
}

Result<std::string, SchemaFileError> read_schema_file(const std::string& path) {
  FileReadResult read = read_regular_file(path, kMaxDocumentBytes);
  // The not-found flag is kept apart so the caller can tell a missing file from other I/O
  // failures.
  if (!read.ok()) return SchemaFileError{read.error().not_found(), read.error().message};
  std::string& text = read.value();
  if (!is_valid_utf8(text)) return SchemaFileError{false, "stream did not contain valid UTF-8"};
  return std::move(text);
}

}  // namespace lumivore::bindings

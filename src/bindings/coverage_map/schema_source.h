// Obtaining a document's text for CoverageMap.from_path and from_url (no Python.h: tested in C++).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivore::bindings {

// Whether YAML is tried before JSON: the extension of the last segment of `path` is exactly "yml" or
// "yaml" (byte for byte, so "YAML" is JSON first). The extension is the text after the last "." of
// the segment, provided that "." is not the segment's first character (".yaml" has none).
bool yaml_first_for_path(std::string_view path);

struct SchemaFileError {
  bool not_found = false;  // the file or a directory on its path does not exist
  std::string message;     // the I/O error's text, naming the path
};

// The whole file as UTF-8 text: a regular file of at most kMaxDocumentBytes (a FIFO or a device is
// refused at once instead of blocking or filling memory). A file that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string, SchemaFileError> read_schema_file(const std::string& path);

}  // namespace lumivore::bindings

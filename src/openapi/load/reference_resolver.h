// ReferenceResolver: following "$ref" while one document loads.
//
// Path items, parameters, request bodies and responses point at their definitions with "$ref". A
// reference is either local ("#" followed by a JSON pointer into the document being loaded) or names
// a JSON file on the local file system ("file#pointer"; the "#" is required). Anything else (a plain
// file name, an http(s) URL, the empty text) is not resolved. Schema-internal references are not
// followed here: `hydrate` copies them into each schema.
//
// Rules the loader relies on:
// - A local reference always points into the main document, also while a definition that came from
//   another file is being built.
// - File parts are joined below the base directory (an absolute one replaces it). The base starts as
//   the directory of the document's location, or the current directory without a location. A
//   path item's "$ref" into another file makes that file's directory the base while the path item
//   is built (switch_base); the loader restores the previous base after each path item.
// - Every readable file is read once per load and cached by its joined path. A file that cannot be
//   opened or parsed is not cached: the next reference tries it again.
// - Only regular files of at most kMaxReferencedFileBytes are read (no devices, FIFOs, directories),
//   and as JSON with the document depth cap; anything else behaves as a file that cannot be opened.
//
// Results point into the document or into a cached file and stay valid until the resolver is
// destroyed. One resolver serves one load on one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_value.h"
#include "core/schema_document.h"
#include "openapi/model/load_error.h"
#include "openapi/model/schema_dialect.h"

namespace lumivore::openapi {

class SchemaCache;

class ReferenceResolver {
 public:
  // Files larger than this are not read.
  static constexpr std::size_t kMaxReferencedFileBytes = kMaxDocumentBytes;
  // The body media type of a Swagger 2.0 operation when "consumes" names none.
  static constexpr std::string_view kDefaultBodyMediaType = "application/json";

  // `root` is borrowed for the resolver's lifetime. `location` is the document's file path or URL
  // text as the caller knows it; the base directory is its parent, or the current directory when
  // there is no location (the empty path when that cannot be determined).
  ReferenceResolver(const JsonValue& root, SchemaDialect dialect, std::optional<std::string_view> location);

  ReferenceResolver(const ReferenceResolver&) = delete;
  ReferenceResolver& operator=(const ReferenceResolver&) = delete;

  // The value that `reference` (the value of a "$ref" member) names, or why it names nothing:
  //   not a string                         -> reference_not_string
  //   "#..."                               -> pointer into the root (RFC 6901, strict indexes, no
  //                                           percent-decoding), or pointer_not_found
  //   "http://...", "https://...", no "#"  -> unsupported_reference
  //   "file#pointer"                       -> pointer into the file, referenced_file or
  //                                           pointer_not_found
  // With `switch_base` (a path item's own "$ref" only) a file reference first saves the current base
  // and makes the joined path's parent the base, also when the file then cannot be read.
  LoadResult<const JsonValue*> resolve(const JsonValue& reference, bool switch_base);

  // Makes the most recently saved base the base again; does nothing when none is saved.
  void restore_base();

  const JsonValue& root() const noexcept { return *root_; }
  SchemaDialect dialect() const noexcept { return dialect_; }
  const std::filesystem::path& base() const noexcept { return base_; }
  // How many files are cached (for tests and measurements).
  std::size_t cached_file_count() const noexcept { return documents_.size(); }

  // The media-type context of the Swagger 2.0 operation being built: none and "application/json"
  // except while that operation's parameters are read.
  std::optional<std::string> form_media_type;
  std::string body_media_type{kDefaultBodyMediaType};

  // The load's memory of compiled schemas (schema_model.h), made by the model builders on first use.
  std::shared_ptr<SchemaCache> schema_cache;

 private:
  LoadResult<const JsonValue*> load_file(const std::filesystem::path& path, std::string_view pointer);

  const JsonValue* root_;
  SchemaDialect dialect_;
  std::filesystem::path base_;
  std::vector<std::filesystem::path> saved_bases_;
  std::unordered_map<std::string, JsonValue> documents_;
};

}  // namespace lumivore::openapi

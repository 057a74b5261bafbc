/*
 * Resolves "$ref" text either against the borrowed root or against JSON files read from disk, with
 * file parts joined under a base directory. resolve splits the text at its first "#". A local
 * pointer goes straight to resolve_pointer on the root. A file reference may first push the old
 * base, then calls load_file, which reads, parses and caches each file under its joined path.
 * restore_base pops saved bases in reverse order.
 */
#include "openapi/load/reference_resolver.h"

#include <string>
#include <system_error>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/regular_file.h"

namespace lumivore::openapi {

namespace {

// The base is the location's parent directory, so a bare "spec.json" gives the empty path, and
// relative file parts then stay relative. Without a location the current directory is used; if it
// cannot be read, the base is the empty path and construction still succeeds.
std::filesystem::path initial_base(std::optional<std::string_view> location) {
  if (location) return std::filesystem::path(std::string(*location)).parent_path();
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  return cwd;
}

}  // namespace

ReferenceResolver::ReferenceResolver(const JsonValue& root, SchemaDialect dialect,
                                     std::optional<std::string_view> location)
    : root_(&root), dialect_(dialect), base_(initial_base(location)) {}

LoadResult<const JsonValue*> ReferenceResolver::resolve(const JsonValue& reference, bool switch_base) {
  if (!reference.is_string()) return LoadError{LoadError::ReferenceNotString{write_json(reference)}};
  std::string_view text = reference.as_string();
  if (!text.empty() && text.front() == '#') {
    std::string_view pointer = text.substr(1);
    if (const JsonValue* found = resolve_pointer(*root_, pointer)) return found;
    return LoadError{LoadError::PointerNotFound{std::string(pointer)}};
  }
  if (text.starts_with("http://") || text.starts_with("https://")) {
    return LoadError{LoadError::UnsupportedReference{std::string(text)}};
  }
  // The split is at the first "#": "defs.json#/a#b" reads defs.json with the pointer "/a#b". Text
  // with no "#", such as "defs.json", is refused before any file is touched.
  std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return LoadError{LoadError::UnsupportedReference{std::string(text)}};
  std::string_view file = text.substr(0, hash);
  std::string_view pointer = text.substr(hash + 1);

  std::filesystem::path path = base_ / std::filesystem::path(std::string(file));
  // The switch happens before the read. A file that then cannot be read still leaves its directory
  // as the base until restore_base. For example, base "/spec" and "paths/a.json#/x" save "/spec"
  // and make "/spec/paths" the base.
  if (switch_base) {
    // Only a path that ends with a component has a directory to switch to ("/" has none).
    std::filesystem::path named = path.has_filename() ? path : path.parent_path();
    if (named.has_filename()) {
      saved_bases_.push_back(base_);
      base_ = named.parent_path();
    }
  }

  LoadResult<const JsonValue*> document = load_file(path, pointer);
  if (!document.ok()) return document.take_error();
  // A pointer miss does not drop the cached file; only this reference fails.
  if (const JsonValue* found = resolve_pointer(*document.value(), pointer)) return found;
  return LoadError{LoadError::PointerNotFound{std::string(pointer)}};
}

// The pointer is used only to label errors. Results are addresses of unordered_map values, which
// stay put when later files are inserted.
LoadResult<const JsonValue*> ReferenceResolver::load_file(const std::filesystem::path& path, std::string_view pointer) {
  // Keyed by the joined path's own bytes: two spellings of one file ("a/../b.json", "b.json") are two
  // entries, as the path is never normalised.
  const std::string& key = path.native();
  if (auto it = documents_.find(key); it != documents_.end()) return &it->second;

  // Any failure other than read_failed, including the size cap and a file that is not regular, is
  // reported as "Can't open file".
  FileReadResult read = read_regular_file(key, kMaxReferencedFileBytes);
  if (!read.ok()) {
    // A file that opened but broke while being read counts as unreadable content.
    const bool opened = read.error().kind == FileReadError::Kind::read_failed;
    return LoadError{LoadError::ReferencedFile{std::string(pointer), key,
                                               opened ? "Invalid JSON in referenced file" : "Can't open file"}};
  }
  // The parse returns before emplace when it fails, so a broken file is tried again on its next
  // reference.
  JsonReadResult parsed = read_json(read.value(), kMaxDocumentDepth);
  if (!parsed.ok()) {
    return LoadError{LoadError::ReferencedFile{std::string(pointer), key, "Invalid JSON in referenced file"}};
  }
  auto [it, inserted] = documents_.emplace(key, std::move(parsed.value()));
  return &it->second;
}

// One call undoes one switch_base push, most recent first; calls beyond the pushes are ignored.
void ReferenceResolver::restore_base() {
  if (saved_bases_.empty()) return;
  base_ = std::move(saved_bases_.back());
  saved_bases_.pop_back();
}

}  // namespace lumivore::openapi

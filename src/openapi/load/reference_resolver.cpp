#include "openapi/load/reference_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/json_pointer.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

namespace lumivore::openapi {

namespace {

enum class ReadOutcome { ok, cannot_open, unreadable };

// Reads a regular file of at most `limit` bytes. Devices, FIFOs, directories and larger files are
// "cannot open": opening a FIFO would block and a device may never end. O_NONBLOCK keeps the open
// itself from blocking when a FIFO replaces the file between the check and the open.
ReadOutcome read_regular_file(const std::string& path, std::size_t limit, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ReadOutcome::cannot_open;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return ReadOutcome::cannot_open;
  }
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  ReadOutcome outcome = ReadOutcome::ok;
  for (;;) {
    if (have == text.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (text.size() >= limit + 1) break;
      text.resize(std::min(limit + 1, std::max<std::size_t>(text.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome = ReadOutcome::unreadable;
      break;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (outcome != ReadOutcome::ok) return outcome;
  if (have > limit) return ReadOutcome::cannot_open;
  text.resize(have);
  return ReadOutcome::ok;
}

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
  std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return LoadError{LoadError::UnsupportedReference{std::string(text)}};
  std::string_view file = text.substr(0, hash);
  std::string_view pointer = text.substr(hash + 1);

  std::filesystem::path path = base_ / std::filesystem::path(std::string(file));
  if (switch_base) {
    // Only a path that ends with a component has a directory to switch to ("/" has none).
    std::filesystem::path named = path.has_filename() ? path : path.parent_path();
    if (named.has_filename()) {
      saved_bases_.push_back(base_);
      base_ = named.parent_path();
    }
  }

  std::optional<LoadError> failure;
  const JsonValue* document = load_file(path, pointer, failure);
  if (document == nullptr) return std::move(*failure);
  if (const JsonValue* found = resolve_pointer(*document, pointer)) return found;
  return LoadError{LoadError::PointerNotFound{std::string(pointer)}};
}

const JsonValue* ReferenceResolver::load_file(const std::filesystem::path& path, std::string_view pointer,
                                              std::optional<LoadError>& failure) {
  // Keyed by the joined path's own bytes: two spellings of one file ("a/../b.json", "b.json") are two
  // entries, as the path is never normalised.
  const std::string& key = path.native();
  if (auto it = documents_.find(key); it != documents_.end()) return &it->second;

  std::string text;
  switch (read_regular_file(key, kMaxReferencedFileBytes, text)) {
    case ReadOutcome::ok:
      break;
    case ReadOutcome::cannot_open:
      failure = LoadError{LoadError::ReferencedFile{std::string(pointer), key, "Can't open file"}};
      return nullptr;
    case ReadOutcome::unreadable:
      failure = LoadError{LoadError::ReferencedFile{std::string(pointer), key, "Invalid JSON in referenced file"}};
      return nullptr;
  }
  JsonReadResult parsed = read_json(text, kDocumentMaxDepth);
  if (!parsed.ok()) {
    failure = LoadError{LoadError::ReferencedFile{std::string(pointer), key, "Invalid JSON in referenced file"}};
    return nullptr;
  }
  auto [it, inserted] = documents_.emplace(key, std::move(parsed.value));
  return &it->second;
}

void ReferenceResolver::restore_base() {
  if (saved_bases_.empty()) return;
  base_ = std::move(saved_bases_.back());
  saved_bases_.pop_back();
}

}  // namespace lumivore::openapi

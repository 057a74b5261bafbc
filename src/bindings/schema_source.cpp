/*
 * Reads a schema file whole into a string and requires it to be well-formed UTF-8. Each failure is
 * a FileReadError carrying a not-found flag and a message. yaml_first_for_path chooses by the file
 * name's extension alone.
 */
#include "bindings/schema_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace lumivore::bindings {
namespace {

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // Narrowing the second byte rules out overlong three-byte forms after 0xE0, and UTF-16
      // surrogates after 0xED. For example, ED A0 80 (U+D800) fails because A0 is above 9F.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      // After 0xF0, the second byte must be at least 0x90, which rules out overlong four-byte
      // forms. After 0xF4, it must be at most 0x8F, which keeps code points at or below U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      // Continuation bytes used as a lead, and 0xF5 to 0xFF, start no valid sequence.
      return false;
    }
    // A sequence cut short by the end of the text is invalid.
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

FileReadError io_error(int error) {
  // Only ENOENT and ENOTDIR set the first field, which marks the file as absent rather than
  // unreadable.
  return FileReadError{error == ENOENT || error == ENOTDIR, std::strerror(error)};
}

}  // namespace

bool yaml_first_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = segment.rfind('.');
  // A name such as ".yaml" has no extension here. The comparison is case-sensitive, so "a.YAML"
  // returns false.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = segment.substr(dot + 1);
  return extension == "yml" || extension == "yaml";
}

std::variant<std::string, FileReadError> read_schema_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return io_error(errno);
  struct stat info{};
  if (fstat(fileno(file.get()), &info) != 0) return io_error(errno);
  // Opening a directory can succeed, so a directory is caught by its mode and reported as EISDIR.
  if (S_ISDIR(info.st_mode)) return io_error(EISDIR);
  std::string text;
  // Only a regular file's size is trusted for the reservation; other files just grow as they are
  // read.
  if (S_ISREG(info.st_mode) && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    // A short read ends the loop, and ferror tells an error from end of file. If errno was not
    // set, the error is reported as EIO.
    if (got < sizeof buffer) {
      if (std::ferror(file.get())) return io_error(errno != 0 ? errno : EIO);
      break;
    }
  }
  // Validation runs once the whole file is read, so an invalid byte anywhere rejects the file.
  if (!is_valid_utf8(text)) return FileReadError{false, "stream did not contain valid UTF-8"};
  return text;
}

}  // namespace lumivore::bindings

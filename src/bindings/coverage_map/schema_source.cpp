#include "bindings/coverage_map/schema_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "core/utf8.h"

namespace lumivore::bindings {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

FileReadError io_error(int error) { return FileReadError{error == ENOENT || error == ENOTDIR, std::strerror(error)}; }

}  // namespace

bool yaml_first_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = segment.substr(dot + 1);
  return extension == "yml" || extension == "yaml";
}

std::variant<std::string, FileReadError> read_schema_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return io_error(errno);
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0) return io_error(errno);
  if (S_ISDIR(info.st_mode)) return io_error(EISDIR);
  std::string text;
  if (S_ISREG(info.st_mode) && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    if (got < sizeof buffer) {
      if (std::ferror(file.get())) return io_error(errno != 0 ? errno : EIO);
      break;
    }
  }
  if (!is_valid_utf8(text)) return FileReadError{false, "stream did not contain valid UTF-8"};
  return text;
}

}  // namespace lumivore::bindings

/*
 * Reads a whole file into a string, accepting only regular files and at most a byte cap. Each
 * failure becomes a FileReadError whose message is "<reason>: <path>". FileDescriptor closes the
 * descriptor on every return path. The size from fstat sets the first buffer size. The read loop
 * then grows the buffer if the file has grown, but never beyond one byte past the cap, so that an
 * overshoot can be detected and reported as too_large.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace lumivore {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileReadError failure(FileReadError::Kind kind, int error_number, std::string_view reason, const std::string& path) {
  return FileReadError{kind, error_number, fmt::format("{}: {}", reason, path)};
}

FileReadError too_large(std::size_t max_bytes, const std::string& path) {
  return failure(FileReadError::Kind::too_large, 0, fmt::format("file larger than {}", byte_size_text(max_bytes)),
                 path);
}

}  // namespace

bool FileReadError::not_found() const {
  return kind == Kind::open_failed && (error_number == ENOENT || error_number == ENOTDIR);
}

std::string byte_size_text(std::size_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB"};
  std::size_t unit = 0;
  std::size_t whole = bytes;
  // Moves to a larger unit only while the division is exact. For example, 64 << 20 gives "64 MiB",
  // but 1536 stays "1536 bytes" because 1536 % 1024 is 512.
  while (unit + 1 < std::size(kUnits) && whole >= 1024 && whole % 1024 == 0) {
    whole /= 1024;
    ++unit;
  }
  return fmt::format("{} {}", whole, kUnits[unit]);
}

FileReadResult read_regular_file(const std::string& path, std::size_t max_bytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    return failure(FileReadError::Kind::open_failed, error, std::strerror(error), path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    return failure(FileReadError::Kind::open_failed, error, std::strerror(error), path);
  }
  // Directories report the EISDIR text but keep error_number 0, so not_found() is false for them.
  if (S_ISDIR(info.st_mode)) return failure(FileReadError::Kind::not_regular, 0, std::strerror(EISDIR), path);
  if (!S_ISREG(info.st_mode)) return failure(FileReadError::Kind::not_regular, 0, "not a regular file", path);
  // st_size is a signed off_t; a regular file's size is never negative, so the widening cast keeps
  // its value.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large(max_bytes, path);

  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      // The file may have grown since fstat: read on, but never past the cap.
      if (text.size() > max_bytes) break;
      // With a cap of 10 and an empty stat size, the buffer becomes min(11, 4096) = 11. Reading
      // all 11 bytes leaves have > max_bytes, which trips the check after the loop.
      text.resize(std::min(max_bytes + 1, std::max<std::size_t>(text.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0) {
      // An interrupted read is retried with `have` unchanged, so no bytes are lost.
      if (errno == EINTR) continue;
      const int error = errno;
      return failure(FileReadError::Kind::read_failed, error, std::strerror(error), path);
    }
    // A return of 0 is end of file. If the file shrank, `have` stays below the buffer size and the
    // final resize trims the unused zeros.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > max_bytes) return too_large(max_bytes, path);
  text.resize(have);
  return text;
}

}  // namespace lumivore

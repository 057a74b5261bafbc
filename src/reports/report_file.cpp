#include "reports/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fmt/core.h>

namespace lumivore::openapi {
namespace {

// Room left in a file name for the temporary name's prefix and suffix (NAME_MAX is 255).
constexpr std::size_t kMaxBaseInTempName = 200;

// Writes all of `data`, retrying interrupted writes. Returns 0, or the errno of the failure (EIO for
// a write that accepted no bytes).
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The file the report replaces: the target of a symbolic link, else the path itself.
std::string replaced_file(const std::string& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // a dangling link: replace the link itself
  std::string resolved(real);
  std::free(real);
  return resolved;
}

struct TempFile {
  int fd = -1;
  std::string path;
};

// A new file beside `target`, made with O_EXCL so that no other writer's file is taken over.
TempFile create_temp_beside(const std::string& target, int& error) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  const std::string_view dir =
      slash == std::string::npos ? std::string_view() : std::string_view(target).substr(0, slash + 1);
  std::string_view base =
      slash == std::string::npos ? std::string_view(target) : std::string_view(target).substr(slash + 1);
  if (base.size() > kMaxBaseInTempName) base = base.substr(0, kMaxBaseInTempName);
  TempFile temp;
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp.path = fmt::format("{}.{}.{}-{}.tmp", dir, base, ::getpid(), counter.fetch_add(1));
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd >= 0 || errno != EEXIST) break;
  }
  error = temp.fd < 0 ? errno : 0;
  return temp;
}

}  // namespace

std::optional<ReportFileError> write_report_file(const std::string& path, std::string_view content) {
  using Stage = ReportFileError::Stage;
  const Stage write_stage = content.size() >= kReportWriteBufferSize ? Stage::write : Stage::flush;
  const std::string target = replaced_file(path);

  // A device, a pipe or a socket cannot be replaced by another file: it is written in place.
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ReportFileError{Stage::create, errno};
    std::optional<ReportFileError> failure;
    if (const int written = write_all(fd, content); written != 0) failure = ReportFileError{write_stage, written};
    if (::close(fd) != 0 && errno != EINTR && !failure) failure = ReportFileError{Stage::flush, errno};
    return failure;
  }

  int error = 0;
  TempFile temp = create_temp_beside(target, error);
  if (temp.fd < 0) return ReportFileError{Stage::create, error};
  // A replaced file keeps its permission bits; a new one has those of a plain create.
  if (exists) (void)::fchmod(temp.fd, old.st_mode & 07777);

  std::optional<ReportFileError> failure;
  if (const int written = write_all(temp.fd, content); written != 0) {
    failure = ReportFileError{write_stage, written};
  } else if (::fsync(temp.fd) != 0) {
    // Some file systems report a full disk only when the data is flushed.
    failure = ReportFileError{Stage::flush, errno};
  }
  if (::close(temp.fd) != 0 && errno != EINTR && !failure) failure = ReportFileError{Stage::flush, errno};
  if (!failure && ::rename(temp.path.c_str(), target.c_str()) != 0) failure = ReportFileError{Stage::create, errno};
  if (failure) ::unlink(temp.path.c_str());
  return failure;
}

}  // namespace lumivore::openapi

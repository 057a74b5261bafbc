#include "reports/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>

namespace lumivore::reports {
namespace {

using Stage = ReportFileError::Stage;

// How often a save tries to make its temporary file while others save the same report.
constexpr int kMaxTempAttempts = 100000;

// Room left in a file name for the temporary name's dot and suffix (NAME_MAX is 255).
constexpr std::size_t kMaxBaseInTempName = 200;
// Links followed before the chain is left to open() to report (the kernel's own limit is 40).
constexpr int kMaxLinksFollowed = 40;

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

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The file the report replaces: the end of a chain of symbolic links, which need not exist (a
// dangling link), else the path itself.
std::string replaced_file(const std::string& path) {
  std::string at = path;
  for (int followed = 0; followed < kMaxLinksFollowed; ++followed) {
    struct stat link;
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(at.c_str(), buffer, sizeof buffer);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return path;
    const std::string_view next(buffer, static_cast<std::size_t>(size));
    at = next.front() == '/' ? std::string(next) : std::string(directory_of(at)).append(next);
  }
  return path;
}

ReportFileResult write_in_place(const std::string& target, std::string_view content) {
  const Stage write_stage = content.size() >= kReportWriteBufferSize ? Stage::write : Stage::flush;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ReportFileError{Stage::create, errno};
  if (const int written = write_all(fd, content); written != 0) {
    ::close(fd);
    return ReportFileError{write_stage, written};
  }
  if (::close(fd) != 0 && errno != EINTR) return ReportFileError{Stage::flush, errno};
  return {};
}

bool names_file(const std::string& path, int fd) {
  struct stat named;
  struct stat open;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Makes the temporary file `temp` and locks it, first removing one a killed save left there.
// Returns the descriptor, or -1 with errno set.
//
// Every attempt that fails lets another save on: it finished, or it took our fresh file for a stale
// one and goes on with its own. So the bound only stops a loop that makes no progress at all; it is far
// above what many savers of one report can cost one of them (six threads saving fifteen times each
// took a thread past 64 attempts).
int create_locked_temp(const std::string& temp) {
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Another save may have taken our fresh file for a stale one and removed it before we locked.
      if (::flock(fd, LOCK_EX) == 0 && names_file(temp, fd)) return fd;
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return -1;
    const int other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (other < 0) {
      if (errno == ENOENT) continue;  // its save ended meanwhile
      return -1;
    }
    // Waits for a save in progress; once the lock is free, a file still under the name is stale.
    if (::flock(other, LOCK_EX) == 0 && names_file(temp, other)) ::unlink(temp.c_str());
    ::close(other);
  }
  errno = EEXIST;
  return -1;
}

// Whether a rename could not be made to work and the file is written in place instead.
bool in_place_on_create(int error) { return error == EACCES || error == EPERM || error == EROFS; }
bool in_place_on_rename(int error) { return error == EBUSY || error == EXDEV; }

}  // namespace

ReportFileResult write_report_file(const std::string& path, std::string_view content) {
  return write_report_file(path, content, &::rename);
}

ReportFileResult write_report_file(const std::string& path, std::string_view content, RenameFile rename_file) {
  const Stage write_stage = content.size() >= kReportWriteBufferSize ? Stage::write : Stage::flush;
  const std::string target = replaced_file(path);

  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) return write_in_place(target, content);
  // A rename would replace a file that open() may not write to (0444 for anyone but root, an immutable
  // file for root too), so the save is refused as a plain create would refuse it.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return ReportFileError{Stage::create, errno};
  }

  std::string_view base = std::string_view(target).substr(directory_of(target).size());
  if (base.size() > kMaxBaseInTempName) base = base.substr(0, kMaxBaseInTempName);
  const std::string temp = std::string(directory_of(target)).append(".").append(base).append(".lumivore-tmp");
  const int fd = create_locked_temp(temp);
  if (fd < 0) {
    const int error = errno;
    if (in_place_on_create(error)) return write_in_place(target, content);
    return ReportFileError{Stage::create, error};
  }
  // The lock is held until the file is renamed or removed, so the descriptor closes last.
  const auto give_up = [&] {
    ::unlink(temp.c_str());
    ::close(fd);
  };
  if (exists) {
    // A replaced file keeps its permission bits and its owner; one whose owner we cannot give to the
    // new file is written in place.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      give_up();
      return write_in_place(target, content);
    }
    (void)::fchmod(fd, old.st_mode & 07777);
  }

  std::optional<ReportFileError> failure;
  if (const int written = write_all(fd, content); written != 0) {
    failure = ReportFileError{write_stage, written};
  } else if (::fsync(fd) != 0) {
    // Some file systems report a full disk only when the data is flushed.
    failure = ReportFileError{Stage::flush, errno};
  }
  if (failure) {
    give_up();
    return *failure;
  }
  if (rename_file(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    give_up();
    if (!in_place_on_rename(error)) return ReportFileError{Stage::create, error};
    return write_in_place(target, content);
  }
  // Renamed: a failing close can no longer lose data that fsync saw through.
  ::close(fd);
  return {};
}

}  // namespace lumivore::reports

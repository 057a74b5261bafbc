#include "reports/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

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

using Obstacle = ReportFileError::Obstacle;
using Clock = std::chrono::steady_clock;

// The pause between tries for a lock grows from the first to the last, so a short wait costs little
// and a long one asks `interrupted` often enough for Ctrl-C to feel immediate.
constexpr std::chrono::microseconds kFirstLockPause{200};
constexpr std::chrono::microseconds kLastLockPause{20000};

// A save's wait for locks on its temporary file, bounded as a whole. Each lock is tried without
// blocking: a blocking flock could neither give up nor notice an interruption.
struct LockWait {
  const ReportFileOptions& options;
  Clock::time_point deadline;
  std::chrono::microseconds pause = kFirstLockPause;

  // nullopt once `fd` is locked; else what ended the wait (none: flock failed, with errno set).
  std::optional<Obstacle> lock(int fd) {
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
      if (errno != EWOULDBLOCK && errno != EINTR) return Obstacle::none;
      if (options.interrupted && options.interrupted()) return Obstacle::interrupted;
      if (Clock::now() >= deadline) return Obstacle::locked;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, kLastLockPause);
    }
  }
};

// Opens what is under the temporary name for a look, refusing anything but a regular file: a FIFO
// would block the open, a device could act on it. Returns the descriptor, or -1 with errno set
// (ENOENT: the name is free again) or with `not_regular` set.
int open_regular(const std::string& temp, bool& not_regular) {
  struct stat seen;
  if (::lstat(temp.c_str(), &seen) != 0) return -1;
  not_regular = !S_ISREG(seen.st_mode);
  if (not_regular) return -1;
  // Replaced between the look and the open: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from
  // blocking, and fstat tells what was opened.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    not_regular = errno == ELOOP;
    return -1;
  }
  struct stat opened;
  not_regular = ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode);
  if (not_regular) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes the temporary file `temp` and locks it, first removing one a killed save left there.
// Returns the descriptor, or the failure at the create stage.
//
// Every attempt that fails lets another save on: it finished, or it took our fresh file for a stale
// one and goes on with its own. So the bound only stops a loop that makes no progress at all; it is far
// above what many savers of one report can cost one of them (six threads saving fifteen times each
// took a thread past 64 attempts).
Result<int, ReportFileError> create_locked_temp(const std::string& temp, const ReportFileOptions& options) {
  LockWait wait{options, Clock::now() + options.lock_wait};
  const auto obstacle = [&](Obstacle what) { return ReportFileError{what, temp}; };
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Another save may have taken our fresh file for a stale one and removed it before we locked.
      const std::optional<Obstacle> stop = wait.lock(fd);
      if (!stop && names_file(temp, fd)) return fd;
      const int error = errno;
      if (stop && names_file(temp, fd)) ::unlink(temp.c_str());  // ours, made a moment ago
      ::close(fd);
      if (stop && *stop != Obstacle::none) return obstacle(*stop);
      if (stop) return ReportFileError{Stage::create, error};
      continue;
    }
    if (errno != EEXIST) return ReportFileError{Stage::create, errno};
    bool not_regular = false;
    const int other = open_regular(temp, not_regular);
    if (other < 0) {
      if (not_regular) return obstacle(Obstacle::not_regular);
      if (errno == ENOENT) continue;  // its save ended meanwhile
      return ReportFileError{Stage::create, errno};
    }
    // Waits for a save in progress; once the lock is free, a file still under the name is stale.
    const std::optional<Obstacle> stop = wait.lock(other);
    const int error = errno;
    if (!stop && names_file(temp, other)) ::unlink(temp.c_str());
    ::close(other);
    if (stop && *stop != Obstacle::none) return obstacle(*stop);
    if (stop) return ReportFileError{Stage::create, error};
  }
  return ReportFileError{Stage::create, EEXIST};
}

// Whether a rename could not be made to work and the file is written in place instead.
bool in_place_on_create(int error) { return error == EACCES || error == EPERM || error == EROFS; }
bool in_place_on_rename(int error) { return error == EBUSY || error == EXDEV; }

}  // namespace

ReportFileResult write_report_file(const std::string& path, std::string_view content, RenameFile rename_file) {
  ReportFileOptions options;
  options.rename_file = rename_file;
  return write_report_file(path, content, options);
}

ReportFileResult write_report_file(const std::string& path, std::string_view content,
                                   const ReportFileOptions& options) {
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
  Result<int, ReportFileError> created = create_locked_temp(temp, options);
  if (!created.ok()) {
    const ReportFileError& failure = created.error();
    // A directory that takes no new files (EACCES, EPERM, EROFS; ENOENT for the existing files of
    // /proc or /sys) leaves the file to be written in place, with the error a plain write would give.
    const bool no_new_files = in_place_on_create(failure.error) || (exists && failure.error == ENOENT);
    if (failure.obstacle == Obstacle::none && no_new_files) return write_in_place(target, content);
    return created.take_error();
  }
  const int fd = created.value();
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
  if (options.rename_file(temp.c_str(), target.c_str()) != 0) {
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

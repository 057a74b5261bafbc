// Writing a report file whole where the file system allows it, and in place where it does not.
//
// The content goes to a temporary file in the directory of the file the report replaces, which is
// flushed to disk and then renamed over it. Readers see the previous report or the new one, never a
// part: a full disk, a file size limit or a failing close leaves the previous file as it was and
// removes the temporary file. A target that is a symbolic link (or a chain of them) keeps the link:
// the file at the end of the chain is replaced, or created when the link dangles. A new file gets
// the permissions of a plain create (0666 less the umask); a replaced one keeps its permission bits
// and its owner. A file that open() would not write to (read-only for this user) is refused as open()
// refuses it, though the directory would let a rename replace it.
//
// A rename would change what the target is where the file system or the file says so, and there
// the file is written in place, truncated first, as a plain create would:
//   - the target exists and is no regular file (a device such as /dev/stdout, a pipe);
//   - the file has other hard links, which a rename would part from the new content;
//   - its owner or group differs from ours and the temporary file cannot take them over;
//   - the directory is not writable (the temporary file cannot be made: EACCES, EPERM, EROFS);
//   - the rename fails with EBUSY (a single file mounted over the target, as containers do) or
//     EXDEV.
//
// The temporary file's name is fixed per target (".{name}.lumivore-tmp" beside it), and a save holds
// an exclusive lock on it until it is renamed or removed. A save that finds the name taken waits for
// that lock: a file still there once it is free was left by a save that was killed, and is removed.
// So concurrent saves of one report take turns, and no temporary file outlives the next save. The
// wait is bounded (another process may hold the lock for ever) and asks `interrupted` between tries;
// anything but a regular file under the temporary name (a FIFO, a link, a device) is refused without
// being opened for more than a look, so that nothing under that name can make a save wait.
//
// Failures are values, with the stage they happened in, so that the caller can word them:
//   - create: the file cannot be made (the directory is missing, the target is a directory, ...);
//   - write: content of kReportWriteBufferSize bytes or more could not be written;
//   - flush: shorter content could not be written, or flushing to disk or closing failed.
// and, at create, why the temporary file could not be had (Obstacle).
// The split between write and flush follows a buffered writer of kReportWriteBufferSize bytes:
// shorter content would only have reached the file when the buffer was flushed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace lumivore::reports {

inline constexpr std::size_t kReportWriteBufferSize = 8192;
// How long a save waits for another save of the same report. A save holds the lock while it writes
// and flushes one report, which takes well under a second; a lock held longer is no save of ours.
inline constexpr std::chrono::milliseconds kMaxReportLockWait{30000};

struct ReportFileError {
  enum class Stage { create, write, flush };
  // What stood in the way of the temporary file, beyond an errno.
  enum class Obstacle {
    none,
    locked,       // another holder kept its lock for the whole wait
    not_regular,  // no regular file is under its name
    interrupted,  // `interrupted` answered true while the save waited
  };
  ReportFileError(Stage stage, int error) noexcept : stage(stage), error(error) {}
  ReportFileError(Obstacle obstacle, std::string temporary) : obstacle(obstacle), temporary(std::move(temporary)) {}

  Stage stage = Stage::create;
  int error = 0;  // the errno of the failing call
  Obstacle obstacle = Obstacle::none;
  std::string temporary;  // the temporary file's path, for an obstacle
};

// Success, or the stage and errno that stopped the save.
using ReportFileResult = Result<void, ReportFileError>;

using RenameFile = int (*)(const char* from, const char* to);

struct ReportFileOptions {
  // Asked between tries while the save waits for another's lock (called on the saving thread); true
  // ends the save with Obstacle::interrupted.
  std::function<bool()> interrupted;
  std::chrono::milliseconds lock_wait = kMaxReportLockWait;
  // Tests make it fail the way a mounted file does.
  RenameFile rename_file = &std::rename;
};

// Writes `content` to `path` (relative paths against the current directory).
ReportFileResult write_report_file(const std::string& path, std::string_view content,
                                   const ReportFileOptions& options = {});

// The same with the rename given.
ReportFileResult write_report_file(const std::string& path, std::string_view content, RenameFile rename_file);

}  // namespace lumivore::reports

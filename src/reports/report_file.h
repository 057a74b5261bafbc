// Writing a report file whole, or not at all.
//
// The content goes to a new temporary file in the target's own directory, which is flushed to disk
// and then renamed over the target. Readers of the target see the previous report or the new one,
// never a part: a full disk, a file size limit or a failing close leaves the previous file as it was
// and removes the temporary file. A target that is a symbolic link keeps the link: the file it
// points to is replaced. A new file gets the permissions of a plain create (0666 less the umask); a
// replaced one keeps its permission bits. A target that exists and is no regular file (a device such
// as /dev/stdout, a pipe) cannot be replaced and is written in place, as a plain create would.
//
// Failures are values, with the stage they happened in, so that the caller can word them:
//   - create: the temporary file cannot be made (the directory is missing or not writable), or the
//     rename over the target fails (the target is a directory, ...);
//   - write: content of kReportWriteBufferSize bytes or more could not be written;
//   - flush: shorter content could not be written, or flushing to disk or closing failed.
// The split between write and flush follows a buffered writer of kReportWriteBufferSize bytes:
// shorter content would only have reached the file when the buffer was flushed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore::openapi {

inline constexpr std::size_t kReportWriteBufferSize = 8192;

struct ReportFileError {
  enum class Stage { create, write, flush };
  Stage stage = Stage::create;
  int error = 0;  // the errno of the failing call
};

// Writes `content` to `path` (relative paths against the current directory). Returns nullopt on
// success.
std::optional<ReportFileError> write_report_file(const std::string& path, std::string_view content);

}  // namespace lumivore::openapi

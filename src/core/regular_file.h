// Reading a whole file whose name comes from outside (a document path, a "$ref", a "file" URI).
//
// Only regular files are read, and only up to a byte cap: a FIFO would block the reader forever and
// a device such as /dev/zero never ends, so both are refused before a byte is read. The open itself
// is non-blocking, so a FIFO put in place of the file between a check and the open cannot hang it
// either. Every error names the path.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"

namespace lumivore {

struct FileReadError {
  enum class Kind : unsigned char {
    open_failed,  // open(2) failed; error_number says why
    not_regular,  // a directory, FIFO, socket or device
    too_large,    // more bytes than the cap (also when the file grows past it while being read)
    read_failed,  // read(2) failed after the open
  };
  Kind kind = Kind::open_failed;
  int error_number = 0;  // errno of open_failed and read_failed, else 0
  std::string message;   // "<reason>: <path>"

  // The file or a directory on its path does not exist.
  bool not_found() const;
};

using FileReadResult = Result<std::string, FileReadError>;

// The bytes of the regular file at `path`, at most `max_bytes` of them.
FileReadResult read_regular_file(const std::string& path, std::size_t max_bytes);

// "64 MiB", "2 KiB", "1536 bytes": a byte cap as error texts show it (the largest whole unit).
std::string byte_size_text(std::size_t bytes);

}  // namespace lumivore

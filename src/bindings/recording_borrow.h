// The map borrow of the recordings that hooks, wrappers, awaitables and plugin `record` calls make.
//
// Those recordings run inside a client library's call (a response hook, a test client's request), far
// from the test code that could handle a RuntimeError; a map that is busy at that moment means two
// calls overlapped that must not, so the refusal is an internal stop (the internal-failure exception,
// which `except Exception` does not catch) rather than an ordinary error.
#pragma once

#include "bindings/borrow_word.h"
#include "core/internal_stop.h"

namespace lumivore::bindings {

inline constexpr const char* kRecordingRefused =
    "Already borrowed: the coverage map is in use by another call while recording";

// acquire_exclusive_or_stop: holds the map's exclusive borrow for a scope, or stops at once.
class RecordingBorrow {
 public:
  explicit RecordingBorrow(BorrowWord& word) : borrow_(word) {
    if (!borrow_.held()) internal_stop(kRecordingRefused);
  }

 private:
  ExclusiveBorrow borrow_;
};

}  // namespace lumivore::bindings

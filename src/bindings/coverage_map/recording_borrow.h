// The map borrow of the recordings that hooks, wrappers, awaitables and plugin `record` calls make.
//
// The borrow covers only the native hand-over (no Python code runs under it), so it is taken as a
// recording's borrow (BorrowWord::kRecording): another thread's recording or call that meets it waits
// for it, and a test suite that sends requests from several threads through one tracked client has
// every one recorded. Any other holder still refuses: those recordings run inside a client library's
// call (a response hook, a test client's request), far from the test code that could handle a
// RuntimeError; a map that is busy at that moment means two calls overlapped that must not, so the
// refusal is an internal stop (the internal-failure exception, which `except Exception` does not
// catch) rather than an ordinary error.
#pragma once

#include "bindings/python/borrow_word.h"
#include "bindings/python/method_entry.h"
#include "core/internal_stop.h"

namespace lumivore::bindings {

inline constexpr const char* kRecordingRefused =
    "Already borrowed: the coverage map is in use by another call while recording";

// Holds the map's exclusive borrow as a recording for a scope, waiting out another recording; any
// other holder stops it at once.
class RecordingBorrow {
 public:
  explicit RecordingBorrow(BorrowWord& word) : borrow_(word, BorrowWord::kRecording, RecordingPause{}) {
    if (!borrow_.held()) internal_stop(kRecordingRefused);
  }

 private:
  ExclusiveBorrow borrow_;
};

}  // namespace lumivore::bindings

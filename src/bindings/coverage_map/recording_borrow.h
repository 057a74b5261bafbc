// The map borrow of the recordings that hooks, wrappers, awaitables and plugin `record` calls make.
//
// The borrow covers only the native hand-over (no Python code runs under it): another thread that
// holds the map is waited for, so a test suite that sends requests from several threads through one
// tracked client has every one recorded. A hold by the recording thread itself (a hook fired by
// Python code that runs inside a call holding the map) would wait for itself; it is refused as an
// internal stop (the internal-failure exception, which `except Exception` does not catch): such
// recordings run inside a client library's call, far from the test code that could handle a
// RuntimeError, and a map that is busy at that moment means two calls overlapped that must not.
#pragma once

namespace lumivore::bindings {

inline constexpr const char* kRecordingRefused =
    "Already borrowed: the coverage map is in use by another call while recording";

}  // namespace lumivore::bindings

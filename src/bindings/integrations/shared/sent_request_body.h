// A request body that a client sends from a stream, had again for the recording without changing
// what is sent or what the caller's objects look like afterwards.
//
// The hooks run once the client has sent the body, and a stream is spent by then. So the tracked send
// looks at the body first: a generator or another iterable goes out through a body tap (stream_tap.h),
// which keeps a copy of each chunk as the client takes it; a seekable file is read again by the hook,
// from where the send started to where it left the file, and left there. Any other file (a pipe, a
// socket) cannot be read twice: its exchange is recorded without a body.
#pragma once

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"

namespace lumivore::bindings {

// What a client is about to send as a body, as far as the recording is concerned.
enum class SentBodyKind : unsigned char {
  buffered,       // None, bytes, str or another bytes-like object: the request holds it
  iterable,       // anything else without read(): a generator, an iterator, an iterable
  seekable_file,  // an object with read() whose seekable() answers true
  other_file,     // any other object with read()
};

// The kind of `body`; a seekable() that raises counts as false (its error discarded).
SentBodyKind sent_body_kind(PyObject* body);

// The position of `file` by its tell(), or an empty reference when tell() raises (discarded).
PyRef file_position(PyObject* file);

// The bytes of `file` from `start` (a tell() result) to where the file stands now, read again and the
// file put back there: bytes as they are, text blocks as UTF-8 (as the clients send a text file). None
// past the body cap, or when tell, seek or read raises (discarded; the file is put back if it can be).
Body reread_sent_file(PyObject* file, PyObject* start);

// A stand-in for a seekable file that a client reads with read(n) only (httpx's content streams): it
// reads from `file` and remembers `start`, so that the hook can read the sent bytes again.
PyRef make_sent_file(PyObject* coverage, PyObject* file, PyObject* start);
bool is_sent_file(PyObject* object);
// The file a stand-in reads from, and the bytes sent from it (reread_sent_file).
PyRef sent_file_source(PyObject* sent_file);
Body reread_sent_file_of(PyObject* sent_file);

}  // namespace lumivore::bindings

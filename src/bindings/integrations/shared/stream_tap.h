// Taps: a stream passed on untouched by an iterator that keeps a copy of what its reader takes.
//
// A test client's streamed response. A werkzeug response whose body the application streams
// (`is_streamed` without a Content-Length: a view that returns a generator) and a Django
// StreamingHttpResponse or FileResponse (`streaming`, over a synchronous or an asynchronous iterator)
// hand their body to the test piece by piece, and the stream may never end. A wrapper that read the
// body whole would block the test's call on an endless stream and run the view's generator before the
// test asked for it. So the wrapper puts a tap in place of the response's iterator (werkzeug's
// `response`, Django's `streaming_content`): the tap passes every chunk on untouched, keeps a copy of
// it in a StreamedBody (streamed_body.h), and records the exchange once: when the iteration reaches
// its end, with the body, or when the response is closed first, without one. The test client and the
// response see the tap as the iterator they had: werkzeug's get_data() and close(), and Django's
// closing of a consumed stream, reach it. A response never read to its end and never closed is never
// recorded.
//
// A request body that a client streams (a generator or an iterator) goes out through a body tap in its
// place while the client sends it; the tap records nothing itself, and the hook that records the
// exchange takes what it kept and puts the caller's iterable back.
#pragma once

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

#include <cstdint>

namespace lumivore::bindings {

// What a library's own reading tells of a response's werkzeug `is_streamed`, and of whether its body
// was sent whole (see record_test_client_stream).
enum class StreamedAnswer : unsigned char {
  not_streamed,  // `is_streamed` false
  streamed,      // `is_streamed` true; sent whole or not is told by the status and Content-Length
  sent_whole,    // `is_streamed` true, and the body was sent whole
};

// A library's own reading of werkzeug's `is_streamed`, or nullopt when the library cannot tell (the
// attribute is read then).
using StreamedFlag = std::optional<StreamedAnswer> (*)(PyObject* response);

// A library's own reading of a response's status code (ExchangeSource::status).
using StatusReader = std::uint16_t (*)(PyObject* response);

// Installs the tap on `response` when it is a streamed response of one of the two test clients and
// returns true: `interaction`, its request side read already, is then recorded into `coverage` as
// described above, with `elapsed` seconds. False, with nothing changed, otherwise: the caller records
// at once. `streamed`, when given, reads `is_streamed`; `status`, when given, the status code.
bool record_test_client_stream(PyObject* coverage, PyObject* response, openapi::Interaction& interaction, float elapsed,
                               StreamedFlag streamed = nullptr, StatusReader status = nullptr);

// A body tap over `iterable`, iterated as it is (`async`: by `async for`), which keeps up to the body
// cap of what passes. `coverage` is the map of the client's tracking.
PyRef make_body_tap(PyObject* coverage, PyObject* iterable, bool async);

// Whether `object` is a body tap.
bool is_body_tap(PyObject* object);

// The iterable a body tap stands in for.
PyRef tapped_iterable(PyObject* tap);

// What passed through a body tap, when its reader took it to the end within the cap; none otherwise.
// Once: the tap gives none afterwards.
Body take_tapped_body(PyObject* tap);

}  // namespace lumivore::bindings

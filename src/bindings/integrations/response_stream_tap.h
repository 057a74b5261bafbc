// Recording a test client's streamed response as far as the test reads it.
//
// A werkzeug response whose body the application streams (`is_streamed` without a Content-Length: a
// view that returns a generator) and a Django StreamingHttpResponse or FileResponse (`streaming`) hand
// their body to the test piece by piece, and the stream may never end. A wrapper that read the body whole would block
// the test's call on an endless stream and run the view's generator before the test asked for it.
//
// So the wrapper puts a tap in place of the response's iterator (werkzeug's `response`, Django's
// `streaming_content`): the tap passes every chunk on untouched, keeps a copy of it in a
// StreamedBody (streamed_body.h), and records the exchange once: when the iteration reaches its end,
// with the body, or when the response is closed first, without one. The test client and the response
// see the tap as the iterator they had: werkzeug's get_data() and close(), and Django's closing of a
// consumed stream, reach it. A response never read to its end and never closed is never recorded.
#pragma once

#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

namespace lumivore::bindings {

// Installs the tap on `response` when it is a streamed response of one of the two test clients (a
// Django stream that is asynchronous is not tapped) and returns true: `interaction`, its request side
// read already, is then recorded into `coverage` as described above, with `elapsed` seconds. False,
// with nothing changed, otherwise: the caller records at once.
bool record_test_client_stream(PyObject* coverage, PyObject* response, openapi::Interaction& interaction,
                               float elapsed);

}  // namespace lumivore::bindings

// Recording an httpx exchange when the caller is done with the response, not when the hook runs.
//
// An httpx client calls its response hooks before anyone has read the body: for a plain request the
// client reads it right after the hooks, for a streamed one (`client.stream(...)`, `send(stream=True)`)
// the test reads it, in pieces or not at all, and the stream may never end. A hook that read the body
// would take the stream from the test (StreamConsumed in iter_raw) or wait forever on an endless one.
//
// So the hook slips a recorder between the client's bound response stream (the one that sets
// `elapsed` when it closes) and the stream it wraps. The recorder passes every chunk on untouched,
// copying it into its StreamedBody when the exchange could count a body (streamed_body.h), and
// records the exchange once, when the bound stream closes it: with the elapsed time the client has
// just set, and with the body only if the iteration reached the end (decoded as the client decodes
// it when the response has a Content-Encoding, within the same cap), else without one. A response
// read as a whole by the client (any request that is not streamed) is therefore recorded complete, a
// streamed one as far as the test took it. The async client's stream (`__aiter__`, `aclose`) is
// served the same way through awaitables that delegate to the wrapped ones.
#pragma once

#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

namespace lumivore::bindings {

// Installs the recorder on `response` when it is an open response of an httpx client whose bound
// stream can take one, and returns true: `interaction` (its request side read already) is then
// recorded into `coverage` when the stream closes. False, with nothing changed, otherwise (a closed
// response, or one that no client sent); the caller then records at once.
bool record_httpx_response_at_close(PyObject* coverage, PyObject* response, openapi::Interaction& interaction,
                                    bool async);

}  // namespace lumivore::bindings

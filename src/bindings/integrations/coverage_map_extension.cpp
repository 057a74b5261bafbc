/*
 * Builds the members this layer adds to CoverageMap: one fast-call method,
 * record_verdanto_interactions, and four read-only attributes that hand out client plugins. The
 * method's docstring is prefixed with a signature made from kRecordVerdanto and "$self", and kept
 * as a namespace-level string whose buffer the method table points at.
 */
#include "bindings/integrations/coverage_map_extension.h"

#include "bindings/python/method_entry.h"
#include "bindings/python/signature_text.h"

#include <string>

namespace lumivore::bindings {
namespace {

// The bare docstring text, with no signature line; method_doc adds the signature.
constexpr const char kRecordVerdantoDoc[] =
    "Record a batch of exchanges made by the verdanto API-testing tool.\n"
    "\n"
    "Every item counts for the operation named by method and path; its URL is\n"
    "not used to find the operation. Each item is read for `request` (url,\n"
    "body, headers), `response` (status_code, elapsed, body, headers; None for\n"
    "no response) and `timestamp` (seconds since the epoch).\n"
    "\n"
    "Args:\n"
    "    method: HTTP method name, in any letter case, used for every item.\n"
    "    path: The operation's path template, base path included.\n"
    "    interactions: A list of the tool's interaction objects.\n"
    "\n"
    "Returns:\n"
    "    A list of (key, kind) tuples, one per keyword counter the batch moved,\n"
    "    kind being \"valid\", \"invalid\" or \"skipped\". Empty when the map has no\n"
    "    such operation.\n"
    "\n"
    "Raises:\n"
    "    TypeError: method or path is not a str, or interactions is not a list.\n"
    "    ValueError: method is not an HTTP method name, or an item cannot be read\n"
    "        (\"Error parsing interaction at index N: ...\"); then nothing of the\n"
    "        batch is recorded.";

// Must be defined above `methods`: both are dynamically initialised in this order within the file,
// and the table reads c_str() during its own initialisation.
const std::string kRecordVerdantoSignedDoc = method_doc("$self", kRecordVerdanto, kRecordVerdantoDoc);

// No null sentinel entry: the array is handed over whole, so its length comes from the array
// itself.
const PyMethodDef methods[] = {
    {"record_verdanto_interactions", as_method(&coverage_map_record_verdanto_interactions),
     METH_FASTCALL | METH_KEYWORDS, kRecordVerdantoSignedDoc.c_str()},
};

// Docstrings of the four attribute getters below, one per plugin kind.
constexpr const char kRequestsDoc[] =
    "A new RequestsPlugin that records requests sessions into this map.\n"
    "\n"
    "coverage.requests.track_session(session) records every response the\n"
    "session receives.";

constexpr const char kHttpxDoc[] =
    "A new HttpxPlugin that records httpx clients into this map.\n"
    "\n"
    "coverage.httpx.track_client(client) records every exchange of a Client or\n"
    "an AsyncClient.";

constexpr const char kDjangoDoc[] =
    "A new DjangoPlugin that records Django test clients into this map.\n"
    "\n"
    "coverage.django.track_client(client) records every request of a\n"
    "django.test.Client or AsyncClient.";

constexpr const char kFlaskDoc[] =
    "A new FlaskPlugin that records Flask (werkzeug) test clients into this map.\n"
    "\n"
    "coverage.flask.track_client(app.test_client()) records every request of the\n"
    "client.";

// A null setter makes each attribute read-only, so assigning to it raises AttributeError. Each
// read calls the getter again.
const PyGetSetDef attributes[] = {
    {"requests", &coverage_map_requests, nullptr, kRequestsDoc, nullptr},
    {"httpx", &coverage_map_httpx, nullptr, kHttpxDoc, nullptr},
    {"django", &coverage_map_django, nullptr, kDjangoDoc, nullptr},
    {"flask", &coverage_map_flask, nullptr, kFlaskDoc, nullptr},
};

}  // namespace

// Both tables go out in declaration order, which is the order Python lists them.
CoverageMapExtension coverage_map_extension() { return {methods, attributes}; }

}  // namespace lumivore::bindings

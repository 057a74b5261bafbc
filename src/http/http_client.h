// The one HTTP client of the system (libcurl): a blocking GET under the settings of its caller.
//
// Two callers, with different settings: the document download of CoverageMap.from_url
// (schema_download.h) and the validator's retrieval of remote references
// (jsonschema/remote_retrieval.h). What they share is fixed here:
//   schemes    http and https, also for every redirect target
//   TLS        versions 1.2 and 1.3
//   proxies    url::select_proxy (our reading of the environment), never libcurl's own rules
//   body       read whole as bytes, no content decoding asked for or applied, at most
//              max_body_bytes of it (a larger body ends the transfer as soon as it is seen)
//   time       one limit for connecting, sending and receiving the final response head, redirects
//              included (each hop does not restart it); the body either gets a fresh limit of its own
//              or shares the first one. With a NetworkBudget, no limit reaches past what is left of
//              the budget, the time spent is taken from it, and its interruption check is asked at
//              least every NetworkBudget::kInterruptPoll while the transfer waits.
// The client runs libcurl's background resolver thread for the duration of the call, and touches no
// Python object itself (from_url runs it with the interpreter released; a budget's check may attach).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include "core/result.h"
#include "http/network_budget.h"

namespace lumivore::http {

struct HttpGetSettings {
  // The body limit has no default: every caller states its own.
  explicit HttpGetSettings(std::size_t max_body_bytes) : max_body_bytes(max_body_bytes) {}

  enum class Versions : unsigned char {
    http1_only,      // ALPN "http/1.1" only
    http2_or_http1,  // ALPN "h2", then "http/1.1"
  };
  enum class Trust : unsigned char {
    builtin_roots,  // kBuiltinRootCertificates only; the operating system's store is never read
    system_store,   // the operating system's certificate store
  };
  Versions versions = Versions::http2_or_http1;
  Trust trust = Trust::system_store;
  std::chrono::seconds time_limit{10};  // connect, send the request, receive the response head
  bool fresh_limit_for_body = false;    // the body gets time_limit anew once the head is in
  long max_redirects = 10;
  std::size_t max_body_bytes;
  bool accept_any = false;  // send "Accept: */*" (the only header we set)
  // A final status in [first_failing_status, last_failing_status] is a failure.
  long first_failing_status = 400;
  long last_failing_status = 599;
};

struct HttpGetError {
  enum class Kind : unsigned char {
    invalid_url,         // the client cannot read the URL
    scheme_not_allowed,  // neither http nor https
    timed_out,           // a time limit ran out, or the budget was spent before the request
    interrupted,         // the budget's interruption check answered true
    body_too_large,      // more than max_body_bytes
    failing_status,      // the final status is a failure by the settings
    transfer,            // connection, TLS, proxy, redirect or protocol failure
  };
  Kind kind = Kind::transfer;
  long status = 0;     // failing_status: the final status
  std::string url;     // the URL asked for, or for failing_status the final URL after redirects
  std::string detail;  // libcurl's text for invalid_url and transfer
};

// The response body of one GET of `url`, or why there is none. With `budget`, the request draws on
// it (see network_budget.h); a budget already spent or interrupted fails before any network work.
// A failed allocation, also one inside libcurl, throws std::bad_alloc.
Result<std::string, HttpGetError> http_get(const std::string& url, const HttpGetSettings& settings,
                                           NetworkBudget* budget = nullptr);

// The PEM text of the built-in root certificates (generated at build time).
extern const char kBuiltinRootCertificates[];
extern const unsigned long kBuiltinRootCertificatesSize;

}  // namespace lumivore::http

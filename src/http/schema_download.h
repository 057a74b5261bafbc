// The document download of CoverageMap.from_url: one GET through the HTTP client with these settings.
//
//   request    GET with "Accept: */*" as the only header we set; HTTP/1.1 only (ALPN "http/1.1")
//   time-outs  10 s to send the request and receive the final response head (every redirect within
//              them), a fresh 10 s for the body, neither past what the load's budget has left
//   redirects  at most 10, over http and https only
//   TLS        1.2 and 1.3, verified against the Mozilla root set built in at build time; the
//              operating system's certificate store is never consulted
//   status     a final 400-599 is a failure; any other status's body is the document
//   body       at most kMaxDocumentBytes (64 MiB), read whole, no content decoding, invalid UTF-8
//              replaced by U+FFFD
//   errors     name the URL without its user information and query (url/shown_location.h)
// Touches no Python object: from_url runs it with the interpreter released.
#pragma once

#include <string>
#include "core/result.h"
#include "http/network_budget.h"

namespace lumivore::http {

struct DownloadError {
  std::string message;
};

// The body text, or the client's error text. The download draws on `budget`, the load's network
// budget, which the remote references of the document share afterwards.
Result<std::string, DownloadError> fetch_schema_text(const std::string& url, NetworkBudget& budget);

}  // namespace lumivore::http

// Fetching the documents that references name but no loaded document holds.
//
// Only references that survive bundling get here (for instance a "$dynamicRef" to an absolute URI).
// "http" and "https" are fetched with the system's HTTP client (http/http_client.h) under these
// settings: HTTP/2 or HTTP/1.1 (ALPN "h2", then "http/1.1"), servers verified through the operating
// system's certificate store, at most 10 redirects, kRemoteTimeoutSeconds for the whole transfer
// (redirects included) and no more than the load's network budget has left, a status of 400 or more
// is a failure. "file" URIs are read from the local file system when they
// name a regular file. Bodies and files larger than kMaxRemoteDocumentBytes are refused. Every other
// scheme fails. A compile fetches each resource at most once (the compile keeps what it fetched); a
// load fetches each at most once, successes and failures alike (make_load_retriever), so neither the
// compiles of its many schemas nor the retries of a failed compile fetch again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/network_budget.h"

namespace lumivore::jsonschema {

inline constexpr std::size_t kMaxRemoteDocumentBytes = std::size_t{32} << 20;
inline constexpr long kRemoteTimeoutSeconds = 10;

struct RetrievedDocument {
  std::optional<std::string> text;  // the document's bytes, or nullopt on failure
  std::string error;                // why it failed
};

// The retriever a compile uses; the default is fetch_remote_document.
using DocumentRetriever = std::function<RetrievedDocument(std::string_view uri)>;

// Fetches `uri` (absolute, without fragment) as described above; http and https draw on `budget`
// when one is given.
RetrievedDocument fetch_remote_document(std::string_view uri, http::NetworkBudget* budget = nullptr);

// A retriever that asks `inner` at most once per URI and answers again from what it kept (failures
// included), so that every compile of one document load shares the fetches. Its copies share the
// cache; not synchronised (a load runs on one thread).
DocumentRetriever make_caching_retriever(DocumentRetriever inner);

// The retriever of one document load: fetch_remote_document under `budget`, cached as above.
// `budget` must outlive the retriever and its copies.
DocumentRetriever make_load_retriever(http::NetworkBudget& budget);

}  // namespace lumivore::jsonschema

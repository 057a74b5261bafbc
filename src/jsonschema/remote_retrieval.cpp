/*
 * Fetches the documents that URIs name. fetch_remote_document picks a path by the lowercased
 * scheme: "http" and "https" go to fetch_http under one fixed set of settings, "file" goes to
 * read_file, and any other scheme fails. make_caching_retriever wraps any retriever in a map that
 * all its copies share, so each URI is asked once and failures are kept too. make_load_retriever
 * joins the two under one network budget. Every failure comes back as a RetrievedDocument with no
 * text and a reason.
 */
#include "jsonschema/remote_retrieval.h"

#include <limits>
#include <memory>
#include <unordered_map>

#include "core/ascii.h"
#include "core/regular_file.h"
#include "http/http_client.h"
#include "jsonschema/uri_reference.h"
#include "url/percent_encoding.h"
#include "url/shown_location.h"

namespace lumivore::jsonschema {
namespace {

RetrievedDocument fail(std::string why) { return RetrievedDocument{std::nullopt, std::move(why)}; }

// Built once: fetch_http holds the result in a function-local static, so later calls reuse the
// same settings.
http::HttpGetSettings retrieval_settings() {
  http::HttpGetSettings settings(kMaxRemoteDocumentBytes);
  settings.versions = http::HttpGetSettings::Versions::http2_or_http1;
  settings.trust = http::HttpGetSettings::Trust::system_store;
  settings.time_limit = std::chrono::seconds(kRemoteTimeoutSeconds);
  settings.fresh_limit_for_body = false;
  settings.max_redirects = 10;
  // With the last failing status at the largest long, every status from 400 upward counts as a
  // failure.
  settings.first_failing_status = 400;
  settings.last_failing_status = std::numeric_limits<long>::max();
  return settings;
}

// Maps each error kind to a short reason. The transfer kind, and any kind the switch does not
// return for, falls through to the client's own detail text.
RetrievedDocument fetch_http(std::string_view uri, http::NetworkBudget* budget) {
  static const http::HttpGetSettings settings = retrieval_settings();
  auto body = http::http_get(std::string(uri), settings, budget);
  if (body.ok()) return RetrievedDocument{std::move(body).value(), {}};
  const http::HttpGetError& error = body.error();
  switch (error.kind) {
    case http::HttpGetError::Kind::invalid_url:
      return fail("invalid URL: " + error.detail);
    case http::HttpGetError::Kind::scheme_not_allowed:
      return fail("no retrieval for " + url::shown_location(error.url));
    case http::HttpGetError::Kind::timed_out:
      return fail("timed out");
    case http::HttpGetError::Kind::interrupted:
      return fail("interrupted");
    case http::HttpGetError::Kind::body_too_large:
      return fail("document larger than " + byte_size_text(kMaxRemoteDocumentBytes));
    case http::HttpGetError::Kind::failing_status:
      return fail("HTTP status " + std::to_string(error.status));
    case http::HttpGetError::Kind::transfer:
      break;
  }
  return fail(error.detail);
}

RetrievedDocument read_file(std::string_view uri) {
  UriParts parts = split_uri_reference(uri);
  // An empty authority or "localhost" reads locally; a file URI that names any other host is
  // refused before the file system is touched.
  if (parts.authority && !parts.authority->empty() && *parts.authority != "localhost") {
    return fail("file URI with a remote host");
  }
  // The path is percent-decoded before the read, and the read is capped at the same byte limit as
  // HTTP bodies.
  FileReadResult read = read_regular_file(url::percent_decode(parts.path), kMaxRemoteDocumentBytes);
  if (!read.ok()) return fail(read.take_error().message);
  return RetrievedDocument{std::move(read).value(), {}};
}

}  // namespace

DocumentRetriever make_load_retriever(http::NetworkBudget& budget) {
  // The lambda holds `budget` by reference, so the budget must outlive every copy of the returned
  // retriever.
  return make_caching_retriever([&budget](std::string_view uri) { return fetch_remote_document(uri, &budget); });
}

DocumentRetriever make_caching_retriever(DocumentRetriever inner) {
  // Held through a shared_ptr so that every copy of the returned function reads and fills one map.
  auto cache = std::make_shared<std::unordered_map<std::string, RetrievedDocument>>();
  return [cache, inner = std::move(inner)](std::string_view uri) {
    auto found = cache->find(std::string(uri));
    if (found != cache->end()) return found->second;
    RetrievedDocument fetched = inner(uri);
    // Keyed by the exact URI text, so two spellings of one resource are fetched separately.
    // Failures are stored as well and are never retried.
    cache->emplace(std::string(uri), fetched);
    return fetched;
  };
}

RetrievedDocument fetch_remote_document(std::string_view uri, http::NetworkBudget* budget) {
  UriParts parts = split_uri_reference(uri);
  // Lowercased so "HTTPS" matches "https"; a URI with no scheme gives the empty string and falls
  // through to the failure.
  const std::string scheme = parts.scheme ? ascii_lowercase(*parts.scheme) : std::string();
  if (scheme == "http" || scheme == "https") return fetch_http(uri, budget);
  if (scheme == "file") return read_file(uri);
  return fail("no retrieval for " + url::shown_location(uri));
}

}  // namespace lumivore::jsonschema

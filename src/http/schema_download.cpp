/*
 * Downloads one schema document over HTTP. A fixed set of GET settings is built once, the request
 * runs through the HTTP client while drawing on the load's network budget, and the result is
 * either the body text with invalid UTF-8 repaired, or a message naming the kind of failure and
 * the URL as shown.
 */
#include "http/schema_download.h"

#include <fmt/format.h>

#include "core/regular_file.h"
#include "core/schema_document.h"
#include "core/utf8.h"
#include "http/http_client.h"
#include "url/shown_location.h"

namespace lumivore::http {
namespace {

HttpGetSettings download_settings() {
  HttpGetSettings settings(kMaxDocumentBytes);
  settings.versions = HttpGetSettings::Versions::http1_only;
  settings.trust = HttpGetSettings::Trust::builtin_roots;
  settings.time_limit = std::chrono::seconds(10);
  settings.fresh_limit_for_body = true;
  settings.max_redirects = 10;
  settings.accept_any = true;
  settings.first_failing_status = 400;
  settings.last_failing_status = 599;
  return settings;
}

// The URL is shown without its user information and query (url/shown_location.h).
std::string error_text(const HttpGetError& error) {
  const std::string shown = url::shown_location(error.url);
  switch (error.kind) {
    case HttpGetError::Kind::invalid_url:
      return fmt::format("builder error: invalid URL {:?}: {}", shown, error.detail);
    case HttpGetError::Kind::scheme_not_allowed:
      return fmt::format("builder error: URL scheme is not allowed: {}", shown);
    case HttpGetError::Kind::timed_out:
      return fmt::format("error sending request for url ({}): operation timed out", shown);
    case HttpGetError::Kind::interrupted:
      return fmt::format("error sending request for url ({}): interrupted", shown);
    case HttpGetError::Kind::body_too_large:
      // The message names the size limit, not how many bytes actually arrived.
      return fmt::format("error reading body for url ({}): larger than {}", shown, byte_size_text(kMaxDocumentBytes));
    case HttpGetError::Kind::failing_status:
      return fmt::format("HTTP status {} for url ({})", error.status, shown);
    case HttpGetError::Kind::transfer:
      break;
  }
  // Transfer errors, and any kind the switch does not return for, end here with the client's own
  // detail text.
  return fmt::format("error sending request for url ({}): {}", shown, error.detail);
}

}  // namespace

Result<std::string, DownloadError> fetch_schema_text(const std::string& url, NetworkBudget& budget) {
  // Built on the first call and reused by every later download; a function-local static is
  // initialised once, even across threads.
  static const HttpGetSettings settings = download_settings();
  auto body = http_get(url, settings, &budget);
  if (!body.ok()) return DownloadError{error_text(body.error())};
  std::string& text = body.value();
  // Repaired in place before the move, so the caller receives the corrected text.
  repair_utf8(text);
  return std::move(text);
}

}  // namespace lumivore::http

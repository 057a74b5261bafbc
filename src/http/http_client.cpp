#include "http/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "url/proxy_selection.h"

namespace lumivore::http {
namespace {

using Clock = std::chrono::steady_clock;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpGetSettings& settings;
  std::string body;
  Clock::time_point phase_start = Clock::now();
  bool timed_out = false;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer->settings.max_body_bytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, length);
  return length;
}

// The blank line that ends a response head starts the body phase, with a fresh limit when the
// settings give the body one. A redirect's head starts a new request, which that limit covers too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const bool head_ends = length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n');
  if (head_ends && transfer->settings.fresh_limit_for_body) transfer->phase_start = Clock::now();
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (Clock::now() - transfer->phase_start > transfer->settings.time_limit) {
    transfer->timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Scheme, host and port of the URL as libcurl reads it (the proxy decision needs them).
struct Target {
  std::string scheme, host;
  int port = 0;
};

std::variant<Target, HttpGetError> parse_target(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) throw std::bad_alloc();
  const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return HttpGetError{HttpGetError::Kind::invalid_url, 0, url, curl_url_strerror(rc)};
  Target target;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    target.scheme = part;
    curl_free(part);
  }
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    target.host = part;
    curl_free(part);
  }
  if (curl_url_get(handle.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    target.port = std::atoi(part);
    curl_free(part);
  }
  return target;
}

}  // namespace

std::variant<std::string, HttpGetError> http_get(const std::string& url, const HttpGetSettings& settings) {
  initialise_curl_once();
  auto parsed = parse_target(url);
  if (auto* error = std::get_if<HttpGetError>(&parsed)) return std::move(*error);
  const Target& target = std::get<Target>(parsed);
  if (target.scheme != "http" && target.scheme != "https") {
    return HttpGetError{HttpGetError::Kind::scheme_not_allowed, 0, url, {}};
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return HttpGetError{HttpGetError::Kind::transfer, 0, url, "could not create an HTTP client"};
  CURL* h = curl.get();
  Transfer transfer{settings, {}};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (settings.accept_any) headers.reset(curl_slist_append(nullptr, "Accept: */*"));
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);  // no content decoding
  curl_easy_setopt(
      h, CURLOPT_HTTP_VERSION,
      static_cast<long>(settings.versions == HttpGetSettings::Versions::http1_only ? CURL_HTTP_VERSION_1_1
                                                                                   : CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_blob roots{const_cast<char*>(kBuiltinRootCertificates), kBuiltinRootCertificatesSize, CURL_BLOB_NOCOPY};
  if (settings.trust == HttpGetSettings::Trust::builtin_roots) {
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.time_limit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A declared length over the cap is refused before the body starts.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Our proxy decision replaces libcurl's reading of the environment (an empty text means direct).
  const std::optional<std::string> proxy = url::select_proxy(target.scheme, target.host, target.port);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");

  transfer.phase_start = Clock::now();
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (transfer.timed_out) return HttpGetError{HttpGetError::Kind::timed_out, 0, url, {}};
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return HttpGetError{HttpGetError::Kind::body_too_large, 0, url, {}};
    }
    const char* detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return HttpGetError{HttpGetError::Kind::transfer, 0, url, detail};
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= settings.first_failing_status && status <= settings.last_failing_status) {
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    return HttpGetError{HttpGetError::Kind::failing_status, status, effective != nullptr ? effective : url, {}};
  }
  return std::move(transfer.body);
}

}  // namespace lumivore::http

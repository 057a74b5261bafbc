#include "http/schema_download.h"

#include "core/utf8.h"
#include "url/proxy_selection.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace lumivore::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr auto kPhaseLimit = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  Clock::time_point phase_start = Clock::now();
  bool timed_out = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->body.append(data, size * count);
  return size * count;
}

// The blank line that ends a response head starts the body phase with a fresh limit. A redirect's
// head starts a new request, which the same limit as the first one covers.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
    transfer->phase_start = Clock::now();
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (Clock::now() - transfer->phase_start > kPhaseLimit) {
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

// Scheme, host and port of the URL as curl reads it; nullopt-like empty scheme when it refuses.
struct Target {
  std::string scheme, host;
  int port = 0;
  std::string error;
};

Target parse_target(const std::string& url) {
  Target target;
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    target.error = fmt::format("builder error: invalid URL {:?}: {}", url, curl_url_strerror(rc));
    return target;
  }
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

std::variant<std::string, DownloadError> fetch_schema_text(const std::string& url) {
  initialise_curl_once();
  const Target target = parse_target(url);
  if (!target.error.empty()) return DownloadError{target.error};
  if (target.scheme != "http" && target.scheme != "https") {
    return DownloadError{fmt::format("builder error: URL scheme is not allowed: {}", url)};
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return DownloadError{"could not create an HTTP client"};
  CURL* h = curl.get();
  Transfer transfer;
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_blob roots{const_cast<char*>(kBuiltinRootCertificates), kBuiltinRootCertificatesSize, CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);  // no content decoding
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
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
    if (transfer.timed_out)
      return DownloadError{fmt::format("error sending request for url ({}): operation timed out", url)};
    const char* detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return DownloadError{fmt::format("error sending request for url ({}): {}", url, detail)};
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) {
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    return DownloadError{fmt::format("HTTP status {} for url ({})", status, effective != nullptr ? effective : url)};
  }
  repair_utf8(transfer.body);
  return std::move(transfer.body);
}

}  // namespace lumivore::http

#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "core/ascii.h"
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
  Clock::time_point budget_deadline;  // where the load's network budget runs out
  Clock::time_point deadline;         // of the current phase, never past budget_deadline
  std::string body;
  // The response head being read: its status and whether it names a redirect target.
  long head_status = 0;
  bool head_has_location = false;
  bool too_large = false;
  bool out_of_memory = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer->settings.max_body_bytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  // No exception may cross libcurl's C frames: a failed allocation ends the transfer and is thrown
  // again once libcurl has returned.
  try {
    transfer->body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return length;
}

// The blank line that ends the final response head starts the body phase, with a fresh limit when
// the settings give the body one. The heads of redirects (a 3xx naming a Location, which libcurl
// follows) and of interim 1xx responses do not: every hop runs under the one limit of the head
// phase, so a chain of slow redirects cannot restart the clock.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (starts_with_ignoring_ascii_case(line, "HTTP/")) {
    transfer->head_status = 0;
    transfer->head_has_location = false;
    const std::size_t space = line.find(' ');
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
      if (!is_ascii_digit(line[i])) break;
      transfer->head_status = transfer->head_status * 10 + (line[i] - '0');
    }
  } else if (starts_with_ignoring_ascii_case(line, "location:")) {
    transfer->head_has_location = true;
  }
  const bool head_ends = length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n');
  if (!head_ends) return length;
  const long kind = transfer->head_status / 100;
  const bool final_head = kind != 1 && !(kind == 3 && transfer->head_has_location);
  if (final_head && transfer->settings.fresh_limit_for_body) {
    transfer->deadline = std::min(Clock::now() + transfer->settings.time_limit, transfer->budget_deadline);
  }
  return length;
}

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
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

Result<Target, HttpGetError> parse_target(const std::string& url) {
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

enum class Ending : unsigned char { done, timed_out, interrupted };
struct Outcome {
  Ending ending = Ending::done;
  CURLcode result = CURLE_OK;  // libcurl's result when the transfer came to its own end
};

// Runs the transfer of `h` to its end, its deadline or an interruption. Our own loop over libcurl's
// multi interface wakes at least every kInterruptPoll, where libcurl's blocking call would sleep up
// to a second between looks at its progress callback.
Outcome run_transfer(CURL* h, Transfer& transfer, NetworkBudget* budget) {
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return {Ending::done, CURLE_OUT_OF_MEMORY};
  Outcome outcome;
  while (true) {
    int running = 0;
    const CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step != CURLM_OK) {
      outcome.result = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) outcome.result = message->data.result;
      }
      break;
    }
    if (budget != nullptr && budget->poll_interrupt()) {
      outcome.ending = Ending::interrupted;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= transfer.deadline) {
      outcome.ending = Ending::timed_out;
      break;
    }
    const auto wait = std::min<Clock::duration>(transfer.deadline - now, NetworkBudget::kInterruptPoll);
    const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
  }
  curl_multi_remove_handle(multi.get(), h);
  return outcome;
}

}  // namespace

Result<std::string, HttpGetError> http_get(const std::string& url, const HttpGetSettings& settings,
                                           NetworkBudget* budget) {
  initialise_curl_once();
  if (budget != nullptr && budget->interrupted()) return HttpGetError{HttpGetError::Kind::interrupted, 0, url, {}};
  if (budget != nullptr && budget->remaining() <= Clock::duration::zero()) {
    return HttpGetError{HttpGetError::Kind::timed_out, 0, url, {}};
  }
  auto parsed = parse_target(url);
  if (!parsed.ok()) return parsed.take_error();
  const Target& target = parsed.value();
  if (target.scheme != "http" && target.scheme != "https") {
    return HttpGetError{HttpGetError::Kind::scheme_not_allowed, 0, url, {}};
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return HttpGetError{HttpGetError::Kind::transfer, 0, url, "could not create an HTTP client"};
  CURL* h = curl.get();
  const Clock::time_point start = Clock::now();
  const Clock::time_point budget_deadline = budget != nullptr ? start + budget->remaining() : Clock::time_point::max();
  Transfer transfer{settings, budget_deadline, std::min(start + settings.time_limit, budget_deadline), {}};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (settings.accept_any) {
    headers.reset(curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) throw std::bad_alloc();
  }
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
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the response head whose end starts the body's limit.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A declared length over the cap is refused before the body starts.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Our proxy decision replaces libcurl's reading of the environment (an empty text means direct).
  const std::optional<std::string> proxy = url::select_proxy(target.scheme, target.host, target.port);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");

  const Outcome outcome = run_transfer(h, transfer, budget);
  if (budget != nullptr) budget->spend(Clock::now() - start);
  if (transfer.out_of_memory || outcome.result == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (outcome.ending == Ending::interrupted) return HttpGetError{HttpGetError::Kind::interrupted, 0, url, {}};
  if (outcome.ending == Ending::timed_out) return HttpGetError{HttpGetError::Kind::timed_out, 0, url, {}};
  if (outcome.result != CURLE_OK) {
    if (transfer.too_large || outcome.result == CURLE_FILESIZE_EXCEEDED) {
      return HttpGetError{HttpGetError::Kind::body_too_large, 0, url, {}};
    }
    const char* detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(outcome.result);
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

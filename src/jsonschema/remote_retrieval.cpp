#include "jsonschema/remote_retrieval.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <unordered_map>
#include <mutex>

#include "core/ascii.h"
#include "jsonschema/uri_reference.h"
#include "url/percent_encoding.h"
#include "url/proxy_selection.h"
#include "url/url.h"

namespace lumivore::jsonschema {
namespace {

struct Body {
  std::string text;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  std::size_t bytes = size * count;
  if (body.text.size() + bytes > kMaxRemoteDocumentBytes) {
    body.too_large = true;
    return 0;  // aborts the transfer
  }
  body.text.append(data, bytes);
  return bytes;
}

RetrievedDocument fail(std::string why) { return RetrievedDocument{std::nullopt, std::move(why)}; }

RetrievedDocument fetch_http(std::string_view uri) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  url::UrlParseResult parsed = url::parse_url(uri);
  if (!parsed) return fail(std::string(url::url_error_text(parsed.error())));
  const url::Url& target = parsed.value();
  const int port = target.port() ? *target.port() : target.scheme() == "https" ? 443 : 80;
  // Our reading of the proxy variables replaces the HTTP client's (an empty text means direct).
  const std::optional<std::string> proxy = url::select_proxy(target.scheme(), target.host(), port);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("HTTP client unavailable");
  std::string url(uri);
  Body body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kRemoteTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRemoteTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxRemoteDocumentBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (body.too_large) return fail("document larger than the size limit");
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  if (status >= 400) return fail("HTTP status " + std::to_string(status));
  return RetrievedDocument{std::move(body.text), {}};
}

RetrievedDocument read_file(std::string_view uri) {
  UriParts parts = split_uri_reference(uri);
  if (parts.authority && !parts.authority->empty() && *parts.authority != "localhost") {
    return fail("file URI with a remote host");
  }
  std::string path = url::percent_decode(parts.path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file: " + path);
  if (static_cast<std::size_t>(info.st_size) > kMaxRemoteDocumentBytes) return fail("file larger than the size limit");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return RetrievedDocument{std::move(text), {}};
}

}  // namespace

DocumentRetriever make_caching_retriever(DocumentRetriever inner) {
  auto cache = std::make_shared<std::unordered_map<std::string, RetrievedDocument>>();
  return [cache, inner = std::move(inner)](std::string_view uri) {
    auto found = cache->find(std::string(uri));
    if (found != cache->end()) return found->second;
    RetrievedDocument fetched = inner(uri);
    cache->emplace(std::string(uri), fetched);
    return fetched;
  };
}

RetrievedDocument fetch_remote_document(std::string_view uri) {
  UriParts parts = split_uri_reference(uri);
  const std::string scheme = parts.scheme ? ascii_lowercase(*parts.scheme) : std::string();
  if (scheme == "http" || scheme == "https") return fetch_http(uri);
  if (scheme == "file") return read_file(uri);
  return fail("no retrieval for " + std::string(uri));
}

}  // namespace lumivore::jsonschema

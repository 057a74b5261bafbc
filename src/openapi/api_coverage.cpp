/*
 * Holds the spec for coverage and attaches recorded error messages to the matching operation. The
 * errors, and the build options, are kept only when buffering.
 */
#include "openapi/api_coverage.h"

#include <utility>

namespace lumivore::openapi {

ApiCoverage::ApiCoverage(ApiSpec spec, bool buffering, BuildOptions options)
    : spec_(std::move(spec)), buffering_(buffering) {
  if (buffering_) options_ = std::move(options);
}

void ApiCoverage::record_error(http::Method method, std::string_view path, std::string_view message) {
  if (buffering_) errors_.push_back(BufferedError{std::string(path), std::string(message), method});
  std::string key;
  // The lookup key is the base path, when there is one, followed by the request path. An unknown
  // path or method drops the message; any buffered copy stays.
  if (const auto& base = spec_.base_path()) key = *base;
  key.append(path);
  PathItem* item = spec_.find_item(key);
  if (item == nullptr) return;
  if (Operation* operation = item->get(method)) operation->errors.emplace(message);
}

}  // namespace lumivore::openapi

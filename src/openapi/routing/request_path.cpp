/*
 * Builds the text that routing matches: the URL path, joined with its fragment or with encoded "#"
 * restored when asked, then trimmed of one trailing "/".
 */
#include "openapi/routing/request_path.h"

namespace lumivore::openapi {

void request_path_with_fragment(const url::Url& url, std::string& out) {
  const std::string_view path = url.path();
  out.assign(path);
  const std::optional<std::string_view> fragment = url.fragment();
  if (fragment && !fragment->empty()) {
    out.push_back('#');
    out.append(*fragment);
    return;
  }
  // "%23" has no hex letters, so there is no second spelling to look for.
  std::size_t at = out.find("%23");
  // No encoded "#" means the copied path is already the answer.
  if (at == std::string::npos) return;
  std::size_t write = at;
  // Compaction in place: each "%23" shrinks three bytes to one, so `write` never passes `read`;
  // "/a%23b" (6 bytes) becomes "/a#b" and is resized to 4.
  for (std::size_t read = at; read < out.size();) {
    if (out.compare(read, 3, "%23") == 0) {
      out[write++] = '#';
      read += 3;
    } else {
      out[write++] = out[read++];
    }
  }
  out.resize(write);
}

std::string_view routing_path(const url::Url& url, bool fragment_aliases, std::string& buffer) {
  std::string_view path;
  if (fragment_aliases) {
    request_path_with_fragment(url, buffer);
    path = buffer;
  } else {
    path = url.path();
  }
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace lumivore::openapi

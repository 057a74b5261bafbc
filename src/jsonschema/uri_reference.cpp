/*
 * Splits URI references into the five components of the RFC 3986 appendix B expression, resolves a
 * reference against a base as RFC 3986 section 5.2 does, and cuts a resolved URI into resource and
 * percent-decoded fragment. resolve_uri_reference splits both texts and takes each component from
 * the reference or the base. It merges and normalizes the path with the two helpers in the
 * anonymous namespace, then rebuilds the text with compose. UriParts holds views into the text it
 * was split from, so it must not outlive that text.
 */
#include "jsonschema/uri_reference.h"

#include <cctype>

#include "core/ascii.h"
#include "url/percent_encoding.h"

namespace lumivore::jsonschema {
namespace {

// Each segment is moved to `out` with its leading slash, and "/.." drops the last one. For
// example, "/a/b/../c" puts "/a" and "/b" in `out`; "/../c" then leaves "/c" to read and cuts
// `out` back to "/a"; "/c" follows, giving "/a/c".
std::string remove_dot_segments(std::string_view input) {
  // RFC 3986 5.2.4, on an output buffer of segments.
  std::string out;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Removing only "/." keeps the slash of the next segment in the input.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // A size of 3 means the input was exactly "/..", which stands for a final "/".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      std::size_t slash = out.rfind('/');
      // With no slash in `out`, the whole output is dropped.
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search for the segment's end starts after its own leading slash, so the slash stays
      // with the segment.
      std::size_t start = input[0] == '/' ? 1 : 0;
      std::size_t next = input.find('/', start);
      if (next == std::string_view::npos) next = input.size();
      out.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return out;
}

std::string merge_paths(const UriParts& base, std::string_view ref_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(ref_path);
  std::size_t slash = base.path.rfind('/');
  // A base path without a slash is replaced entirely by the reference path.
  if (slash == std::string_view::npos) return std::string(ref_path);
  // Keeps the base path up to and including its last slash: "/a/b" with "c" gives "/a/c".
  return std::string(base.path.substr(0, slash + 1)) + std::string(ref_path);
}

std::string compose(std::optional<std::string_view> scheme, std::optional<std::string_view> authority,
                    std::string_view path, std::optional<std::string_view> query,
                    std::optional<std::string_view> fragment) {
  std::string out;
  if (scheme) {
    // Only the scheme is lower-cased; the authority and the other parts are kept as given.
    out += ascii_lowercase(*scheme);
    out.push_back(':');
  }
  if (authority) {
    out.append("//");
    out.append(*authority);
  }
  out.append(path);
  if (query) {
    out.push_back('?');
    out.append(*query);
  }
  if (fragment) {
    out.push_back('#');
    out.append(*fragment);
  }
  return out;
}

}  // namespace

UriParts split_uri_reference(std::string_view text) {
  // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
  UriParts parts;
  std::size_t i = 0;
  std::size_t colon = text.find_first_of(":/?#");
  // A scheme exists only if ':' comes before any '/', '?' or '#' and is not the first character,
  // so "a/b:c" has no scheme.
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    parts.scheme = text.substr(0, colon);
    i = colon + 1;
  }
  if (text.substr(i).starts_with("//")) {
    std::size_t end = text.find_first_of("/?#", i + 2);
    if (end == std::string_view::npos) end = text.size();
    parts.authority = text.substr(i + 2, end - i - 2);
    i = end;
  }
  std::size_t path_end = text.find_first_of("?#", i);
  if (path_end == std::string_view::npos) path_end = text.size();
  parts.path = text.substr(i, path_end - i);
  i = path_end;
  if (i < text.size() && text[i] == '?') {
    std::size_t end = text.find('#', i);
    if (end == std::string_view::npos) end = text.size();
    parts.query = text.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < text.size() && text[i] == '#') parts.fragment = text.substr(i + 1);
  return parts;
}

std::string resolve_uri_reference(std::string_view base_text, std::string_view reference) {
  UriParts ref = split_uri_reference(reference);
  UriParts base = split_uri_reference(base_text);
  if (ref.scheme) {
    std::string path = remove_dot_segments(ref.path);
    return compose(ref.scheme, ref.authority, path, ref.query, ref.fragment);
  }
  if (ref.authority) {
    return compose(base.scheme, ref.authority, remove_dot_segments(ref.path), ref.query, ref.fragment);
  }
  if (ref.path.empty()) {
    // An empty reference path keeps the base path, and the base query unless the reference has a
    // query of its own. The fragment always comes from the reference.
    return compose(base.scheme, base.authority, base.path, ref.query ? ref.query : base.query, ref.fragment);
  }
  // An absolute reference path is normalized alone; a relative one is first merged with the base
  // path.
  std::string path =
      ref.path.starts_with('/') ? remove_dot_segments(ref.path) : remove_dot_segments(merge_paths(base, ref.path));
  return compose(base.scheme, base.authority, path, ref.query, ref.fragment);
}

UriAndFragment split_fragment(std::string_view uri) {
  UriAndFragment out;
  // Only the first '#' splits; any later '#' stays in the fragment.
  std::size_t hash = uri.find('#');
  if (hash == std::string_view::npos) {
    out.resource = std::string(uri);
    return out;
  }
  out.resource = std::string(uri.substr(0, hash));
  out.fragment = url::percent_decode(uri.substr(hash + 1));
  return out;
}

}  // namespace lumivore::jsonschema

// The basic URL parser for absolute URLs, serialising as it goes.
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// Without a base URL and without state override the standard's state machine collapses into one
// forward walk: scheme, then either an authority (userinfo, host, port) and a hierarchical path,
// or a path right after the scheme, or an opaque path; then query and fragment. Each component is
// found by scanning for its terminators and written to the output once, percent-encoded with its
// set; nothing is re-serialised at the end. The few places where the state machine looks back
// are handled in place:
//   - userinfo: the last "@" of the authority separates it from the host; the first ":" of the
//     userinfo separates username and password, and earlier "@"s are encoded as "%40";
//   - ".." removes the last written path segment (not a lone Windows drive letter of a file URL);
//   - "/." goes in front of a path that starts with an empty segment when there is no host, so
//     that the output does not read as an authority when parsed again;
//   - a file host that is a Windows drive letter ("file://C|/x") is really the first path segment.
#include "url/url.h"

#include <array>
#include <cstring>
#include <limits>

#include "core/ascii.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace lumivore::url {

namespace {

enum class SchemeKind : std::uint8_t { other, http, https, ws, wss, ftp, file };

// Classifies a scheme as written (any case). OR-ing 0x20 lower-cases every scheme character.
SchemeKind classify_scheme(std::string_view s) {
  const auto is = [s](std::string_view lower) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if ((s[i] | 0x20) != lower[i]) return false;
    }
    return true;
  };
  switch (s.size()) {
    case 2:
      if (is("ws")) return SchemeKind::ws;
      break;
    case 3:
      if (is("wss")) return SchemeKind::wss;
      if (is("ftp")) return SchemeKind::ftp;
      break;
    case 4:
      if (is("http")) return SchemeKind::http;
      if (is("file")) return SchemeKind::file;
      break;
    case 5:
      if (is("https")) return SchemeKind::https;
      break;
    default:
      break;
  }
  return SchemeKind::other;
}

std::uint32_t default_port(SchemeKind kind) {
  switch (kind) {
    case SchemeKind::http:
    case SchemeKind::ws:
      return 80;
    case SchemeKind::https:
    case SchemeKind::wss:
      return 443;
    case SchemeKind::ftp:
      return 21;
    default:
      return std::numeric_limits<std::uint32_t>::max();
  }
}

inline bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_encoded_dot(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) { return s == "." || is_encoded_dot(s); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_encoded_dot(s.substr(1))) || (is_encoded_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_encoded_dot(s.substr(0, 3)) && is_encoded_dot(s.substr(3));
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }

// Whether the input has an ASCII tab or newline, which the parser ignores wherever it stands.
// Eight bytes at a time: a word without any byte below 0x0E has none of them.
bool has_tab_or_newline(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (((word - kOnes * 0x0E) & ~word & kHighs) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (s[j] == '\t' || s[j] == '\n' || s[j] == '\r') return true;
    }
  }
  for (; i < s.size(); ++i) {
    if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r') return true;
  }
  return false;
}

// Byte classes for the scanning loops.
enum : std::uint8_t {
  kEndsAuthority = 1,         // "/", "?", "#"
  kEndsSpecialAuthority = 2,  // also "\"
  kAt = 4,                    // "@"
  kPathEncoded = 8,           // a byte the path percent-encode set changes (non-ASCII included)
  kPathNotPlain = 16,         // ends a plain special path: "?", "#", "\\", ".", "%" or a byte to encode
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t f = 0;
    if (c == '/' || c == '?' || c == '#') f |= kEndsAuthority | kEndsSpecialAuthority;
    if (c == '\\') f |= kEndsSpecialAuthority;
    if (c == '@') f |= kAt;
    if (c < 0x20 || c > 0x7E || std::string_view(" \"<>^`{}").find(static_cast<char>(c)) != std::string_view::npos) {
      f |= kPathEncoded;
    }
    if ((f & kPathEncoded) || c == '?' || c == '#' || c == '\\' || c == '.' || c == '%') f |= kPathNotPlain;
    t[c] = f;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

}  // namespace

class UrlBuilder {
 public:
  explicit UrlBuilder(std::string_view input) : in_(input), n_(input.size()) {}

  UrlParseResult run();

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  UrlStep scheme_state();
  UrlStep authority_state();
  UrlStep host_and_port(std::size_t begin, std::size_t end);
  UrlStep file_state();
  UrlStep file_host_state();
  void path_start_state();
  void path_state();
  void opaque_path_state();
  void query_and_fragment();
  void shorten_path();
  void no_host();

  bool at(char c) const { return p_ < n_ && in_[p_] == c; }
  bool is_slash(char c) const { return c == '/' || (special_ && c == '\\'); }

  std::string_view in_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::string out_;
  SchemeKind kind_ = SchemeKind::other;
  bool special_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
  std::size_t path_segments_ = 0;
  std::size_t scheme_end_ = 0;
  std::size_t username_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  std::size_t query_start_ = npos;
  std::size_t fragment_start_ = npos;
  std::uint32_t port_ = Url::kNone;
};

UrlParseResult UrlBuilder::run() {
  out_.reserve(n_ + 8);
  if (UrlStep step = scheme_state(); !step.ok()) return step.error();
  if (out_.size() >= Url::kNone) return UrlError::too_long;
  Url url;
  url.href_ = std::move(out_);
  url.scheme_end_ = static_cast<std::uint32_t>(scheme_end_);
  url.username_end_ = static_cast<std::uint32_t>(username_end_);
  url.host_start_ = static_cast<std::uint32_t>(host_start_);
  url.host_end_ = static_cast<std::uint32_t>(host_end_);
  url.path_start_ = static_cast<std::uint32_t>(path_start_);
  url.query_start_ = query_start_ == npos ? Url::kNone : static_cast<std::uint32_t>(query_start_);
  url.fragment_start_ = fragment_start_ == npos ? Url::kNone : static_cast<std::uint32_t>(fragment_start_);
  url.port_ = port_;
  url.special_ = special_;
  url.has_host_ = has_host_;
  url.opaque_path_ = opaque_path_;
  return url;
}

// https://url.spec.whatwg.org/#scheme-start-state and #scheme-state. Anything without a scheme
// would need a base URL (#no-scheme-state).
UrlStep UrlBuilder::scheme_state() {
  if (n_ == 0 || !is_ascii_alpha(in_[0])) return UrlError::relative_url_without_base;
  std::size_t i = 1;
  while (i < n_ && is_scheme_char(in_[i])) ++i;
  if (i == n_ || in_[i] != ':') return UrlError::relative_url_without_base;
  kind_ = classify_scheme(in_.substr(0, i));
  out_.resize(i);
  for (std::size_t j = 0; j < i; ++j) out_[j] = ascii_lower(in_[j]);
  special_ = kind_ != SchemeKind::other;
  scheme_end_ = i;
  out_.push_back(':');
  p_ = i + 1;

  if (kind_ == SchemeKind::file) return file_state();
  if (special_) {
    // Special authority (ignore) slashes states: any run of "/" and "\" leads to the authority.
    while (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
    return authority_state();
  }
  if (at('/')) {
    // Path or authority state.
    if (p_ + 1 < n_ && in_[p_ + 1] == '/') {
      p_ += 2;
      return authority_state();
    }
    ++p_;
    no_host();
    path_state();
    return {};
  }
  no_host();
  opaque_path_state();
  return {};
}

void UrlBuilder::no_host() { username_end_ = host_start_ = host_end_ = path_start_ = out_.size(); }

// https://url.spec.whatwg.org/#authority-state
UrlStep UrlBuilder::authority_state() {
  const std::size_t begin = p_;
  std::size_t end = begin;
  std::size_t last_at = npos;
  const std::uint8_t ends = special_ ? kEndsSpecialAuthority : kEndsAuthority;
  for (; end < n_; ++end) {
    const std::uint8_t f = kClasses[byte(in_[end])];
    if (f & ends) break;
    if (f & kAt) last_at = end;
  }
  out_.append("//");
  std::size_t host_begin = begin;
  username_end_ = out_.size();
  if (last_at != npos) {
    if (last_at + 1 == end) return UrlError::empty_host;
    const std::string_view userinfo = in_.substr(begin, last_at - begin);
    const std::size_t colon = userinfo.find(':');
    const std::size_t mark = out_.size();
    append_percent_encoded(out_, userinfo.substr(0, colon), EncodeSet::userinfo);
    username_end_ = out_.size();
    if (colon != npos && colon + 1 < userinfo.size()) {
      out_.push_back(':');
      append_percent_encoded(out_, userinfo.substr(colon + 1), EncodeSet::userinfo);
    }
    if (out_.size() != mark) out_.push_back('@');
    host_begin = last_at + 1;
  }
  return host_and_port(host_begin, end);
}

// https://url.spec.whatwg.org/#host-state and #port-state
UrlStep UrlBuilder::host_and_port(std::size_t begin, std::size_t end) {
  bool inside_brackets = false;
  std::size_t colon = npos;
  for (std::size_t k = begin; k < end; ++k) {
    const char c = in_[k];
    if (c == '[') {
      inside_brackets = true;
    } else if (c == ']') {
      inside_brackets = false;
    } else if (c == ':' && !inside_brackets) {
      colon = k;
      break;
    }
  }
  const std::string_view host = in_.substr(begin, (colon == npos ? end : colon) - begin);
  if (host.empty() && (colon != npos || special_)) return UrlError::empty_host;
  host_start_ = out_.size();
  if (UrlStep step = parse_host(host, !special_, out_); !step.ok()) return step;
  host_end_ = out_.size();
  has_host_ = true;

  if (colon != npos && colon + 1 < end) {
    std::uint32_t port = 0;
    for (std::size_t k = colon + 1; k < end; ++k) {
      if (!is_ascii_digit(in_[k])) return UrlError::invalid_port;
      port = port * 10 + static_cast<std::uint32_t>(in_[k] - '0');
      if (port > 0xFFFF) return UrlError::invalid_port;
    }
    if (port != default_port(kind_)) {
      port_ = port;
      out_.push_back(':');
      out_.append(std::to_string(port));
    }
  }
  p_ = end;
  path_start_state();
  return {};
}

// https://url.spec.whatwg.org/#file-state and #file-slash-state, without a base: the host is
// empty unless two slashes introduce one.
UrlStep UrlBuilder::file_state() {
  out_.append("//");
  username_end_ = host_start_ = host_end_ = out_.size();
  has_host_ = true;
  if (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) {
    ++p_;
    if (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) {
      ++p_;
      return file_host_state();
    }
  }
  path_start_ = out_.size();
  path_state();
  return {};
}

// https://url.spec.whatwg.org/#file-host-state
UrlStep UrlBuilder::file_host_state() {
  const std::size_t begin = p_;
  std::size_t end = begin;
  while (end < n_) {
    const char c = in_[end];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++end;
  }
  const std::string_view host = in_.substr(begin, end - begin);
  if (is_windows_drive_letter(host)) {
    // Not a host but the first path segment ("file://C|/x" is "file:///C:/x").
    path_start_ = out_.size();
    path_state();
    return {};
  }
  if (!host.empty()) {
    if (UrlStep step = parse_host(host, false, out_); !step.ok()) return step;
    if (std::string_view(out_).substr(host_start_) == "localhost") out_.resize(host_start_);
    host_end_ = out_.size();
  }
  p_ = end;
  path_start_state();
  return {};
}

// https://url.spec.whatwg.org/#path-start-state
void UrlBuilder::path_start_state() {
  path_start_ = out_.size();
  if (special_) {
    if (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
    path_state();
    return;
  }
  if (p_ == n_) return;
  if (in_[p_] == '/') {
    ++p_;
    path_state();
    return;
  }
  query_and_fragment();
}

// https://url.spec.whatwg.org/#path-state. Starts at the first code point of a segment.
void UrlBuilder::path_state() {
  const bool file = kind_ == SchemeKind::file;
  if (special_ && !file) {
    // The usual path of a web URL needs no segment work: no dot segment, no backslash, nothing
    // to encode. Then it is copied whole.
    const char* const data = in_.data();
    std::size_t q = p_;
    while (q < n_ && (kClasses[byte(data[q])] & kPathNotPlain) == 0) ++q;
    if (q == n_ || data[q] == '?' || data[q] == '#') {
      out_.push_back('/');
      out_.append(data + p_, q - p_);
      p_ = q;
      query_and_fragment();
      return;
    }
  }
  while (true) {
    const std::size_t begin = p_;
    const std::uint8_t ends = special_ ? kEndsSpecialAuthority : kEndsAuthority;
    const char* const data = in_.data();
    const std::size_t n = n_;
    std::size_t q = p_;
    while (q < n && (kClasses[byte(data[q])] & (ends | kPathEncoded)) == 0) ++q;
    bool plain = true;
    if (q < n && (kClasses[byte(data[q])] & ends) == 0) {
      plain = false;
      while (q < n && (kClasses[byte(data[q])] & ends) == 0) ++q;
    }
    p_ = q;
    // Dot segments and drive letters are recognised on the raw text: percent-encoding the path
    // set never touches ".", "%", "2", "e", "E", ":" or "|".
    const std::string_view segment = in_.substr(begin, p_ - begin);
    const bool slash = p_ < n_ && is_slash(in_[p_]);
    if (is_double_dot(segment)) {
      shorten_path();
      if (!slash) {
        out_.push_back('/');
        ++path_segments_;
      }
    } else if (is_single_dot(segment)) {
      if (!slash) {
        out_.push_back('/');
        ++path_segments_;
      }
    } else {
      out_.push_back('/');
      if (file && path_segments_ == 0 && is_windows_drive_letter(segment)) {
        out_.push_back(segment[0]);
        out_.push_back(':');
      } else if (plain) {
        out_.append(segment);
      } else {
        append_percent_encoded(out_, segment, EncodeSet::path);
      }
      ++path_segments_;
    }
    if (!slash) break;
    ++p_;
  }
  // https://url.spec.whatwg.org/#url-serializing: without a host, a path that starts with an
  // empty segment is written after "/." so that it is not read back as an authority.
  if (!has_host_ && out_.size() - path_start_ >= 2 && out_[path_start_] == '/' && out_[path_start_ + 1] == '/') {
    out_.insert(path_start_, "/.");
    path_start_ += 2;
  }
  query_and_fragment();
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void UrlBuilder::shorten_path() {
  if (path_segments_ == 0) return;
  const std::size_t last = out_.rfind('/');
  if (kind_ == SchemeKind::file && path_segments_ == 1 &&
      is_normalized_windows_drive_letter(std::string_view(out_).substr(last + 1))) {
    return;
  }
  out_.resize(last);
  --path_segments_;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
void UrlBuilder::opaque_path_state() {
  opaque_path_ = true;
  path_start_ = out_.size();
  const std::size_t begin = p_;
  while (p_ < n_ && in_[p_] != '?' && in_[p_] != '#') ++p_;
  std::string_view path = in_.substr(begin, p_ - begin);
  // A space right before "?" or "#" is encoded, so that it survives a later removal of the query
  // or fragment; other spaces stay.
  const bool encode_last_space = p_ < n_ && !path.empty() && path.back() == ' ';
  if (encode_last_space) path.remove_suffix(1);
  append_percent_encoded(out_, path, EncodeSet::c0_control);
  if (encode_last_space) out_.append("%20");
  query_and_fragment();
}

// https://url.spec.whatwg.org/#query-state and #fragment-state
void UrlBuilder::query_and_fragment() {
  if (at('?')) {
    query_start_ = out_.size();
    out_.push_back('?');
    const std::size_t begin = ++p_;
    while (p_ < n_ && in_[p_] != '#') ++p_;
    append_percent_encoded(out_, in_.substr(begin, p_ - begin), special_ ? EncodeSet::special_query : EncodeSet::query);
  }
  if (at('#')) {
    fragment_start_ = out_.size();
    out_.push_back('#');
    append_percent_encoded(out_, in_.substr(p_ + 1), EncodeSet::fragment);
    p_ = n_;
  }
}

namespace {

// parse_url of an input with tabs or newlines, out of the common path's line.
[[gnu::noinline]] UrlParseResult parse_without_tabs_and_newlines(std::string_view input) {
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return UrlBuilder(cleaned).run();
}

}  // namespace

UrlParseResult parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; so does every tab and newline.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  if (has_tab_or_newline(input)) [[unlikely]]
    return parse_without_tabs_and_newlines(input);
  return UrlBuilder(input).run();
}

}  // namespace lumivore::url

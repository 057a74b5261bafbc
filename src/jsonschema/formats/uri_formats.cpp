// "uri", "uri-reference", "iri", "iri-reference" (RFC 3986 and RFC 3987 grammars), "uri-template"
// (RFC 6570, level 4), "json-pointer" (RFC 6901) and "relative-json-pointer".
#include "core/ascii.h"
#include "jsonschema/formats/format_checks.h"
#include "jsonschema/uri_reference.h"

namespace lumivore::jsonschema {
namespace {

// The unreserved set of RFC 3986.
bool is_unreserved(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// The sub-delims set of RFC 3986.
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character of `text` is unreserved, a sub-delimiter, one of `extra`, a "%XX" escape, or (for
// IRIs) a non-ASCII byte.
bool chars_ok(std::string_view text, std::string_view extra, bool iri) {
  // A "%" needs two hex digits after it, so "%4" at the end or "%zz" fails.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !is_ascii_hex_digit(text[i + 1]) || !is_ascii_hex_digit(text[i + 2])) return false;
      i += 2;
      continue;
    }
    // Non-ASCII bytes pass only for IRIs, with no check of their UTF-8.
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (!iri) return false;
      continue;
    }
    if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Userinfo before the last "@" may also contain ":". The host is a bracketed literal or a
// reg-name, and the port may hold digits only. An empty port, as in "host:", passes.
bool authority_ok(std::string_view authority, bool iri) {
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!chars_ok(authority.substr(0, at), ":", iri)) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed literal starting with "v" is IPvFuture, as in "[v1.x]". Any other bracketed
  // literal must be IPv6.
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
    if (literal.starts_with('v') || literal.starts_with('V')) {
      std::size_t dot = literal.find('.');
      // dot < 2 demands at least one hex digit after "v", and dot + 1 == size demands text after
      // the dot.
      if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size()) return false;
      for (char c : literal.substr(1, dot - 1)) {
        if (!is_ascii_hex_digit(c)) return false;
      }
      // IPvFuture stays ASCII even for IRIs, since iri is passed as false.
      if (!chars_ok(literal.substr(dot + 1), ":", false)) return false;
    } else if (!check_format_ipv6(literal)) {
      return false;
    }
  } else {
    // The last ":" outside brackets splits off the port: "host:8080" gives host "host" and port
    // "8080".
    std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (!chars_ok(host, "", iri)) return false;
  }
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// First rejects, anywhere in the text, bytes the URI grammar never allows (space, controls, DEL
// and the listed marks), then checks each part returned by split_uri_reference.
bool reference_ok(std::string_view text, bool iri, bool require_scheme) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}')
      return false;
  }
  UriParts parts = split_uri_reference(text);
  if (require_scheme && !parts.scheme) return false;
  if (parts.scheme) {
    std::string_view scheme = *parts.scheme;
    // A scheme starts with a letter and continues with letters, digits, "+", "-" or ".".
    if (scheme.empty() || !is_ascii_alpha(scheme[0])) return false;
    for (char c : scheme) {
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
  }
  if (parts.authority) {
    if (!authority_ok(*parts.authority, iri)) return false;
    // With an authority the path must be empty or start with "/".
    if (!parts.path.empty() && parts.path[0] != '/') return false;
  } else if (!parts.scheme) {
    // path-noscheme: no ":" before the first "/"
    std::size_t slash = parts.path.find('/');
    // A relative reference whose first segment holds ":" is rejected, since it would read as a
    // scheme.
    if (parts.path.substr(0, slash).find(':') != std::string_view::npos) return false;
  }
  // A path starting "//" with no authority would read as an authority, so it is rejected.
  if (parts.path.starts_with("//") && !parts.authority) return false;
  // The path may also use ":", "@" and "/". The query and fragment below add "?".
  if (!chars_ok(parts.path, ":@/", iri)) return false;
  if (parts.query && !chars_ok(*parts.query, ":@/?", iri)) return false;
  if (parts.fragment && !chars_ok(*parts.fragment, ":@/?", iri)) return false;
  return true;
}

// A varname of RFC 6570: letters, digits, "_" and percent escapes, with dots only between other
// characters, so ".a", "a." and "a..b" fail.
bool varname_ok(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%') {
      if (i + 2 >= name.size() || !is_ascii_hex_digit(name[i + 1]) || !is_ascii_hex_digit(name[i + 2])) return false;
      i += 2;
    } else if (c == '.') {
      // name[i + 1] stays in range because the last character is never a dot.
      if (name[i + 1] == '.') return false;
    } else if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '_') {
      return false;
    }
  }
  return true;
}

// Drops one leading operator, then checks comma-separated varspecs. Each may end in "*" or in ":n"
// with n from 1 to 9999 and no leading zero. "+path:20,x*" passes, while "x:0" and "x:10000" fail.
bool expression_ok(std::string_view body) {
  if (body.empty()) return false;
  if (std::string_view("+#./;?&=,!@|").find(body[0]) != std::string_view::npos) body.remove_prefix(1);
  while (true) {
    std::size_t comma = body.find(',');
    std::string_view spec = body.substr(0, comma);
    if (spec.ends_with('*')) {
      spec.remove_suffix(1);
    } else if (std::size_t colon = spec.find(':'); colon != std::string_view::npos) {
      std::string_view length = spec.substr(colon + 1);
      if (length.empty() || length.size() > 4 || length[0] == '0') return false;
      for (char c : length) {
        if (!is_ascii_digit(c)) return false;
      }
      spec = spec.substr(0, colon);
    }
    if (!varname_ok(spec)) return false;
    if (comma == std::string_view::npos) return true;
    body.remove_prefix(comma + 1);
  }
}

// The empty pointer refers to the whole document. Any other pointer starts with "/", and each "~"
// must be followed by "0" or "1", so "/a~2" fails.
bool json_pointer_ok(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] != '/') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && (i + 1 >= text.size() || (text[i + 1] != '0' && text[i + 1] != '1'))) return false;
  }
  return true;
}

}  // namespace

bool check_format_uri(std::string_view text) { return reference_ok(text, false, true); }
bool check_format_uri_reference(std::string_view text) { return reference_ok(text, false, false); }
bool check_format_iri(std::string_view text) { return reference_ok(text, true, true); }
bool check_format_iri_reference(std::string_view text) { return reference_ok(text, true, false); }

// Each "{" is matched with the next "}" and its body must be a valid expression, so "{a{b}" fails
// on the varname "a{b". A "}" outside an expression fails, and literal text rejects the same bytes
// as URIs except "{" and "}".
bool check_format_uri_template(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{') {
      std::size_t close = text.find('}', i);
      if (close == std::string_view::npos || !expression_ok(text.substr(i + 1, close - i - 1))) return false;
      // Moving to the closing brace lets the loop's increment continue just after it.
      i = close;
    } else if (c == '}') {
      return false;
    } else if (c == '%') {
      if (i + 2 >= text.size() || !is_ascii_hex_digit(text[i + 1]) || !is_ascii_hex_digit(text[i + 2])) return false;
      i += 2;
    } else {
      unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '|')
        return false;
    }
  }
  return true;
}

bool check_format_json_pointer(std::string_view text) { return json_pointer_ok(text); }

// A non-negative integer without leading zeros, then an optional "+" or "-" with a nonzero count
// that has no leading zero, then "#" or a JSON pointer. "0#", "1/a" and "2+1/b" pass; "00", "1+0"
// and "1+01" fail.
bool check_format_relative_json_pointer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  if (i == 0 || (i > 1 && text[0] == '0')) return false;
  std::string_view rest = text.substr(i);
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    std::size_t j = 1;
    while (j < rest.size() && is_ascii_digit(rest[j])) ++j;
    if (j == 1 || (j > 2 && rest[1] == '0') || (rest.substr(1, j - 1) == "0")) return false;
    rest.remove_prefix(j);
  }
  // An empty rest passes as the empty pointer, so "1" alone is valid.
  return rest == "#" || json_pointer_ok(rest);
}

}  // namespace lumivore::jsonschema

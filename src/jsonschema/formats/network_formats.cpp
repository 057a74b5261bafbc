// "ipv4", "ipv6", "hostname", "idn-hostname" (IDNA 2008 through ICU's UTS #46 processing),
// "email" and "idn-email" (RFC 5321 mailbox: dot-atom or quoted local part, host name or address
// literal; the idn form also allows non-ASCII characters).
#include <unicode/uidna.h>

#include <string>

#include "core/ascii.h"
#include "jsonschema/formats/format_checks.h"

namespace lumivore::jsonschema {
namespace {

// Accepts 1 to 253 characters split by single dots into labels of 1 to 63 letters, digits or
// hyphens, none starting or ending with a hyphen. A trailing dot ("example.com.") leaves an empty
// last label and fails.
bool ascii_hostname(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // With no further dot, npos takes the rest of the text as the last label.
    std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '-') return false;
    }
    // "xn--" labels must be valid punycode of a valid U-label.
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
        label[2] == '-' && label[3] == '-') {
      // The A-label alone goes through the IDNA conversion, so one label with bad punycode rejects
      // the whole name.
      if (!check_format_idn_hostname(label)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// No leading, trailing or doubled dot: "a..b" fails at the second dot. In the international form
// every byte from 0x80 up passes without a check of its UTF-8.
bool dot_atom(std::string_view text, bool international) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  static constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  char previous = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = is_ascii_alpha(c) || is_ascii_digit(c) || kSpecials.find(c) != std::string_view::npos || c == '.' ||
              (international && u >= 0x80);
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

// Inside the quotes a backslash escapes the next byte, while an unescaped quote or a control byte
// below 0x20 rejects the text.
bool quoted_local(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;  // the escaped character; the closing quote must still follow
      // An escape in the last inner position would swallow the closing quote, so the text "a\"
      // with its quotes fails here.
      if (i + 1 >= text.size()) return false;
      continue;
    }
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

bool mailbox(std::string_view text, bool international) {
  // Splitting at the last "@" lets a quoted local part hold "@", as in "a@b" in quotes followed by
  // "@example.com".
  std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
  std::string_view local = text.substr(0, at);
  std::string_view domain = text.substr(at + 1);
  if (!(local.front() == '"' ? quoted_local(local) : dot_atom(local, international))) return false;
  if (domain.front() == '[') {
    if (domain.back() != ']') return false;
    std::string_view literal = domain.substr(1, domain.size() - 2);
    if (literal.starts_with("IPv6:")) return check_format_ipv6(literal.substr(5));
    return check_format_ipv4(literal);
  }
  return international ? check_format_idn_hostname(domain) : check_format_hostname(domain);
}

}  // namespace

bool check_format_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < text.size() && is_ascii_digit(text[i])) {
      value = value * 10 + (text[i] - '0');
      // Stopping as soon as the value passes 255 also keeps the int from growing on a long run of
      // digits.
      if (value > 255) return false;
      ++i;
    }
    std::size_t length = i - start;
    if (length == 0 || length > 3 || (length > 1 && text[start] == '0')) return false;
    if (++parts == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

// Counts groups of 1 to 4 hex digits separated by ":" and allows at most one "::". With "::" there
// must be fewer than 8 groups, without it exactly 8. "::" alone passes.
bool check_format_ipv6(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    compressed = true;
    i = 2;
    if (i == text.size()) return true;
  } else if (text.starts_with(":")) {
    return false;
  }
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && is_ascii_hex_digit(text[i])) ++i;
    std::size_t length = i - start;
    if (i < text.size() && text[i] == '.') {
      // An embedded IPv4 address ends the text and counts as two groups.
      if (!check_format_ipv4(text.substr(start))) return false;
      groups += 2;
      i = text.size();
      break;
    }
    if (length == 0 || length > 4) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      // A second "::", as in "1::2::3", is rejected.
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a trailing single ":"
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

bool check_format_hostname(std::string_view text) { return ascii_hostname(text); }

// Splits labels on the full stops first, because the error mask below ignores UTS #46's
// empty-label error, and then converts the name to ASCII with ICU's bidi and context checks.
bool check_format_idn_hostname(std::string_view text) {
  if (text.empty() || text.size() > 1024) return false;
  // Labels are separated by "." and the three other full stops of UTS #46; none may be empty.
  {
    static constexpr std::string_view kStops[] = {".", "\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
    std::size_t label = 0;
    // Running to i == text.size() checks the last label too, so "a." fails on its empty final
    // label.
    for (std::size_t i = 0; i <= text.size();) {
      std::size_t stop = 0;
      if (i < text.size()) {
        for (std::string_view s : kStops) {
          if (text.substr(i).starts_with(s)) stop = s.size();
        }
      }
      if (i == text.size() || stop > 0) {
        if (i == label) return false;
        // Skips every byte of a multi-byte stop so that the next label starts after it.
        i += stop == 0 ? 1 : stop;
        label = i;
      } else {
        ++i;
      }
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // The converter is opened for each call and closed right after the conversion.
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_CONTEXTO |
                                    UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
  if (U_FAILURE(status)) return false;
  char out[1100];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // A result longer than out makes ICU report a failure status, which rejects the name below.
  int32_t length = uidna_nameToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()), out,
                                          static_cast<int32_t>(sizeof out), &info, &status);
  uidna_close(idna);
  // Hyphen rules in the third and fourth positions are IDNA 2008's; UTS #46 reports them separately.
  std::uint32_t errors = info.errors & ~static_cast<std::uint32_t>(UIDNA_ERROR_EMPTY_LABEL);
  // Any error bit left after the mask rejects the name, as do a failed status and an empty result.
  if (U_FAILURE(status) || errors != 0 || length <= 0) return false;
  // The 253-byte limit applies to the ASCII form, so a short Unicode name can still be too long
  // once encoded.
  return length <= 253;
}

// The two email forms differ only in non-ASCII bytes in the local part and in which hostname check
// the domain gets.
bool check_format_email(std::string_view text) { return mailbox(text, false); }
bool check_format_idn_email(std::string_view text) { return mailbox(text, true); }

}  // namespace lumivore::jsonschema

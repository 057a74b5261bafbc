// Each function follows the URL Standard's algorithm of the same name (linked above it) step by step,
// writing the serialised host straight into the caller's string: parsing and serialising are one
// pass, and the URL parser never holds a host in another form. Where the standard's steps would cost
// on every recorded request, a fast path gives the same result first: a domain made only of bytes
// that need no percent-decoding and no UTS #46 mapping (a table says which, and their lower case) is
// copied in one pass, and only a domain with "%" or non-ASCII bytes pays for the decoding and for
// ICU; "ends in a number" answers from the last character in the usual case before parsing numbers.
// The trap is the order the standard fixes: IPv4 is recognised only after the domain has been
// decoded and mapped ("0x7f.1" and its full-width spelling both become 127.0.0.1), and forbidden
// code points are checked after the mapping too.
#include "url/host.h"

#include <array>
#include <cstdint>

#include "core/ascii.h"
#include "core/utf8.h"
#include "url/domain_to_ascii.h"
#include "url/percent_encoding.h"

namespace lumivore::url {

namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// The lower-case form of each byte of a domain that needs neither percent-decoding nor UTS #46
// processing and is allowed; 0 for every other byte.
constexpr std::array<char, 256> make_plain_domain_bytes() {
  std::array<char, 256> t{};
  for (unsigned c = 0x21; c < 0x7F; ++c) {
    if (c == '%' || is_forbidden_domain(static_cast<unsigned char>(c))) continue;
    t[c] = ascii_lower(static_cast<char>(c));
  }
  return t;
}

constexpr std::array<char, 256> kPlainDomainBytes = make_plain_domain_bytes();

// https://url.spec.whatwg.org/#ipv4-number-parser. Values above 2^32 saturate there, which is
// enough to refuse them: no part may exceed 2^32 - 1.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = ascii_hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  // Quick answer for the usual case: a last label that ends in a letter other than a-f or x.
  if (domain.empty() || (ascii_hex_value(domain.back()) < 0 && domain.back() != 'x' && domain.back() != 'X'))
    return false;
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2)) {
    if (ascii_hex_value(c) < 0) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (count == 4) return std::nullopt;  // too many parts
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((address >> shift) & 0xFF));
    if (shift != 0) out.push_back('.');
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  const auto c = [&](std::size_t at) -> int { return at < n ? static_cast<unsigned char>(input[at]) : -1; };

  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (c(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c(p) != -1 && ascii_hex_value(static_cast<char>(c(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(ascii_hex_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (c(p) == -1 || !is_ascii_digit(static_cast<char>(c(p)))) return std::nullopt;
        while (c(p) != -1 && is_ascii_digit(static_cast<char>(c(p)))) {
          const int number = c(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      if (c(p) == -1) return std::nullopt;
    } else if (c(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer: the first longest run of two or more
// zero pieces becomes "::".
void serialize_ipv6(const Ipv6& address, std::string& out) {
  int compress = -1, longest = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > longest) {
      longest = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      i += longest - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kLowerHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

// The ASCII domain at out[mark..] is final unless it ends in a number: then it is an IPv4 address.
UrlStep finish_domain(std::size_t mark, std::string& out) {
  const std::string_view domain = std::string_view(out).substr(mark);
  if (ends_in_a_number(domain)) {
    const auto ipv4 = parse_ipv4(domain);
    if (!ipv4) return UrlError::invalid_ipv4_address;
    out.resize(mark);
    serialize_ipv4(*ipv4, out);
  }
  return {};
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser
UrlStep parse_host(std::string_view input, bool opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return UrlError::invalid_ipv6_address;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return UrlError::invalid_ipv6_address;
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return {};
  }

  if (opaque) {
    // https://url.spec.whatwg.org/#concept-opaque-host-parser
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return UrlError::invalid_domain_character;
    }
    append_percent_encoded(out, input, EncodeSet::c0_control);
    return {};
  }

  // A domain: percent-decode, then ASCII lower-casing or UTS #46 processing. Most domains are
  // plain lower-case ASCII already and are copied in one pass.
  const std::size_t mark = out.size();
  out.resize(mark + input.size());
  std::size_t plain = 0;
  for (char* w = out.data() + mark; plain < input.size(); ++plain) {
    const char c = kPlainDomainBytes[static_cast<unsigned char>(input[plain])];
    if (c == 0) break;
    w[plain] = c;
  }
  if (plain == input.size()) return finish_domain(mark, out);
  out.resize(mark);
  append_percent_decoded(out, input);
  bool ascii = true;
  for (std::size_t i = mark; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b >= 0x80) {
      ascii = false;
      break;
    }
    out[i] = ascii_lower(out[i]);
  }
  if (!ascii) {
    std::string unicode;
    append_utf8_lossy(unicode, std::string_view(out).substr(mark));
    out.resize(mark);
    if (!domain_to_ascii(unicode, out)) return UrlError::invalid_international_domain;
    if (out.size() == mark) return UrlError::empty_host;
  }
  for (std::size_t i = mark; i < out.size(); ++i) {
    if (is_forbidden_domain(static_cast<unsigned char>(out[i]))) return UrlError::invalid_domain_character;
  }
  return finish_domain(mark, out);
}

}  // namespace lumivore::url

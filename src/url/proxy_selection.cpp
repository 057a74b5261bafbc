/*
 * Picks the proxy for an outgoing request from environment variables read through a lookup
 * function. select_proxy refuses any proxy when REQUEST_METHOD is set, then checks NO_PROXY. Each
 * NO_PROXY entry is tested by entry_matches as an optional port, then a CIDR block, a single IP
 * address or a domain suffix. Only then does it take the scheme's proxy variable, falling back to
 * ALL_PROXY.
 */
#include "core/ascii.h"
#include "url/proxy_selection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace lumivore::url {
namespace {

// Only spaces and tabs are trimmed, both in NO_PROXY entries and in proxy values.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The upper-case variable, else the lower-case one (read only when the upper-case one is unset).
std::optional<std::string> variable(const EnvironmentLookup& lookup, const char* upper) {
  if (auto value = lookup(upper)) return value;
  const std::string lower = ascii_lowercase(upper);
  return lookup(lower.c_str());
}

struct IpAddress {
  int family = 0;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> bytes{};
};

std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() >= 64) return std::nullopt;
  char buffer[64];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  IpAddress ip;
  // IPv4 is tried first. Both forms write into the same zeroed 16 bytes, IPv4 into the first four
  // only, so comparing whole arrays together with the family is exact.
  if (inet_pton(AF_INET, buffer, ip.bytes.data()) == 1) {
    ip.family = AF_INET;
    return ip;
  }
  if (inet_pton(AF_INET6, buffer, ip.bytes.data()) == 1) {
    ip.family = AF_INET6;
    return ip;
  }
  return std::nullopt;
}

bool prefix_matches(const IpAddress& a, const IpAddress& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    // A partial byte compares only its high bits. For example, 20 bits compare two whole bytes,
    // then the top four bits of the third with mask 0xF0.
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a.bytes[static_cast<std::size_t>(i)] & mask) != (b.bytes[static_cast<std::size_t>(i)] & mask)) return false;
  }
  return true;
}

bool entry_matches(std::string_view entry, std::string_view host, int port) {
  // An optional ":port" (not inside an IPv6 literal or a CIDR block).
  const std::size_t colon = entry.rfind(':');
  const bool bracketed = !entry.empty() && entry.front() == '[';
  const bool plain_ipv6 = std::count(entry.begin(), entry.end(), ':') > 1 && !bracketed;
  // The last colon marks a port unless the entry is an unbracketed IPv6 address (more than one
  // colon) or the colon lies inside the brackets. So "[::1]:8080" splits at its last colon, and
  // "::1" does not split.
  if (colon != std::string_view::npos && !plain_ipv6 && (!bracketed || colon > entry.find(']'))) {
    const std::string_view port_text = entry.substr(colon + 1);
    if (!port_text.empty() && std::all_of(port_text.begin(), port_text.end(), is_ascii_digit)) {
      // A different port rejects the entry at once. A suffix that is not all digits stays part of
      // the entry.
      if (std::atoi(std::string(port_text).c_str()) != port) return false;
      entry = entry.substr(0, colon);
    }
  }
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    auto network = parse_ip(entry.substr(0, slash));
    auto address = parse_ip(host);
    const std::string_view bits_text = entry.substr(slash + 1);
    if (!network || !address || network->family != address->family || bits_text.empty() || bits_text.size() > 3) {
      return false;
    }
    const int bits = std::atoi(std::string(bits_text).c_str());
    const int max_bits = network->family == AF_INET ? 32 : 128;
    return bits >= 0 && bits <= max_bits && prefix_matches(*network, *address, bits);
  }
  if (auto entry_ip = parse_ip(entry)) {
    auto address = parse_ip(host);
    return address && address->family == entry_ip->family && address->bytes == entry_ip->bytes;
  }
  // Ignoring ASCII case, a domain matches itself or any host ending in "." followed by it. So
  // "example.com" and ".example.com" both match "a.example.com" but not "badexample.com".
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  const std::string domain = ascii_lowercase(entry);
  const std::string name = ascii_lowercase(host);
  if (name == domain) return true;
  return name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host, int port) {
  while (!no_proxy.empty()) {
    const std::size_t comma = no_proxy.find(',');
    const std::string_view entry = trim(no_proxy.substr(0, comma));
    no_proxy = comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entry_matches(entry, host, port)) return true;
  }
  return false;
}

std::optional<std::string> select_proxy(std::string_view scheme, std::string_view host, int port,
                                        const EnvironmentLookup& lookup) {
  // A set REQUEST_METHOD, even an empty one, means a direct connection before any other variable
  // is read.
  if (lookup("REQUEST_METHOD")) return std::nullopt;
  if (auto no_proxy = variable(lookup, "NO_PROXY"); no_proxy && no_proxy_matches(*no_proxy, host, port)) {
    return std::nullopt;
  }
  std::optional<std::string> proxy;
  if (scheme == "https") {
    proxy = variable(lookup, "HTTPS_PROXY");
  } else if (scheme == "http") {
    proxy = variable(lookup, "HTTP_PROXY");
  }
  // A scheme variable that is unset or blank falls back to ALL_PROXY; schemes other than http and
  // https use ALL_PROXY alone.
  if (!proxy || trim(*proxy).empty()) proxy = variable(lookup, "ALL_PROXY");
  if (!proxy || trim(*proxy).empty()) return std::nullopt;
  return std::string(trim(*proxy));
}

}  // namespace lumivore::url

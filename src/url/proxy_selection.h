// Which proxy an outgoing HTTP(S) request goes through, from the environment.
//
// We decide this ourselves instead of leaving it to libcurl, whose rules differ: ALL_PROXY,
// HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each also in lower case but read only when the upper-case
// variable is unset; no proxy at all when REQUEST_METHOD is set (a CGI environment, where
// HTTP_PROXY can be set by a request header).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumivore::url {

// Looks a variable up: nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// The proxy URL for a request to `scheme`://`host`:`port`, or nullopt for a direct connection.
// `host` is the URL's serialised host (brackets around IPv6 addresses allowed). NO_PROXY holds
// comma-separated entries: "*" (everything), a host or domain (matching it and its subdomains; a
// leading "." is ignored), an IP address or CIDR block, each optionally with ":port".
std::optional<std::string> select_proxy(std::string_view scheme, std::string_view host, int port,
                                        const EnvironmentLookup& lookup = process_environment);

// Whether `host`:`port` is exempt from proxying by the NO_PROXY text `no_proxy`.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host, int port);

}  // namespace lumivore::url

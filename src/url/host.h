// The host parser and serialiser of the URL parser.
// https://url.spec.whatwg.org/#host-parsing, #host-serializing
//
// A host is parsed straight into its serialised form: a lower-case ASCII domain, an IPv4 address
// in dotted decimal, an IPv6 address in brackets with the longest run of zero pieces compressed,
// or, for URLs that are not special, an opaque host (percent-encoded with the C0 control set).
#pragma once

#include <string>
#include <string_view>

#include "url/url_error.h"

namespace lumivore::url {

// Parses `input` (the raw host text between authority and port) and appends its serialisation to
// `out`. `opaque` is true for URLs whose scheme is not special. Returns the error on failure, in
// which case `out` may hold a partial host: the caller discards it.
// REQUIRES: input is not empty unless `opaque` (special URLs check for an empty host first).
UrlStep parse_host(std::string_view input, bool opaque, std::string& out);

}  // namespace lumivore::url

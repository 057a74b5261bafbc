// UTS #46 ToASCII for domains that are not plain ASCII, through ICU's uidna.
// https://url.spec.whatwg.org/#concept-domain-to-ascii (beStrict false)
//
// The URL Standard asks for CheckBidi, CheckJoiners and nontransitional processing, and turns
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. ICU checks hyphens and DNS lengths
// always, so those findings are ignored here; every other finding refuses the domain.
//
// Thread safety: the ICU object is created once and only read afterwards; calls may run
// concurrently.
#pragma once

#include <string>
#include <string_view>

namespace lumivore::url {

// Appends the ASCII form of `domain` (valid UTF-8) to `out` and returns true, or returns false
// (leaving `out` as it was) when UTS #46 processing refuses it. The result may be empty.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace lumivore::url

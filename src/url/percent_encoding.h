// Percent-encoding and percent-decoding of URL components.
// https://url.spec.whatwg.org/#percent-encoded-bytes
//
// Encoding works on text that should be UTF-8: every code point in the chosen set becomes the
// "%XX" form of each of its UTF-8 bytes (upper-case hex); bytes that are not valid UTF-8 count as
// U+FFFD and become "%EF%BF%BD". Decoding works on bytes and gives bytes: a "%" followed by two
// hex digits becomes that byte, any other "%" stays as it is; the result need not be UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivore::url {

// The percent-encode sets of the URL Standard, each a superset of the one before it except
// where noted. Every code point above U+007E is in every set.
enum class EncodeSet : std::uint8_t {
  c0_control,     // C0 controls (opaque paths and opaque hosts)
  fragment,       // + space " < > `
  query,          // C0 + space " # < >  (not `: not a superset of fragment)
  special_query,  // query + '           (queries of special URLs)
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
};

// Appends `input` to `out`, percent-encoding the code points of `set`.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

// The percent-decoding of `input` (bytes in, bytes out).
std::string percent_decode(std::string_view input);

// Appends the percent-decoding of `input` to `out`.
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace lumivore::url

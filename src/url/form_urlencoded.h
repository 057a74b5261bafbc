// application/x-www-form-urlencoded pair splitting, for queries and form bodies.
// https://url.spec.whatwg.org/#concept-urlencoded-parser
//
// The input is split at every "&" (empty pieces are skipped); each piece is split at its first
// "=" (no "=": the whole piece is the name and the value is empty); "+" becomes a space, then
// percent-escapes are decoded ("%" not followed by two hex digits stays literal), and bytes that
// do not form UTF-8 become U+FFFD. So "q=a+b%21&x&=1&%zz=%FF" gives ("q", "a b!"), ("x", ""),
// ("", "1"), ("%zz", "\uFFFD").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivore::url {

struct FormPair {
  std::string name;
  std::string value;

  friend bool operator==(const FormPair&, const FormPair&) = default;
};

// The name-value pairs of `input`, in order (names may repeat).
std::vector<FormPair> parse_form_urlencoded(std::string_view input);

}  // namespace lumivore::url

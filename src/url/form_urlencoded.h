// application/x-www-form-urlencoded pair splitting and decoding, for queries and form bodies.
// https://url.spec.whatwg.org/#concept-urlencoded-parser
//
// The input is split at every "&" (empty pieces are skipped); each piece is split at its first
// "=" (no "=": the whole piece is the name and the value is empty); "+" becomes a space, then
// percent-escapes are decoded ("%" not followed by two hex digits stays literal), and bytes that
// do not form UTF-8 become U+FFFD. So "q=a+b%21&x&=1&%zz=%FF" gives ("q", "a b!"), ("x", ""),
// ("", "1"), ("%zz", "\uFFFD"). Empty names are kept, and an encoded "%2B" stays a plus.
//
// The query reader and the form body readers all split and decode here: FormPairReader for pairs
// one at a time into reused buffers, decode_form_component for a piece already split off.
#pragma once

#include <optional>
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

// `raw` decoded as a name or value: "+" a space, percent-escapes, invalid UTF-8 replaced. A
// component that needs none of that is returned as it is (a view of `raw`); otherwise the result
// lives in `out`, which it overwrites.
std::string_view decode_form_component(std::string_view raw, std::string& out);

// Reads the pairs of a form text one at a time, decoding into buffers it reuses. Borrows the text.
class FormPairReader {
 public:
  explicit FormPairReader(std::string_view text) noexcept : rest_(text) {}

  struct Pair {
    std::string_view name;
    std::string_view value;
  };
  // The next pair, decoded; both views stay valid until the next call. nullopt at the end.
  std::optional<Pair> next();
  // The next pair still encoded (views of the text): for a caller that decodes into its own storage.
  std::optional<Pair> next_encoded() noexcept;
  // Skips to the next pair named exactly `name` (byte for byte, after decoding) and gives its value
  // (valid until the next call), or nullopt at the end of the text.
  std::optional<std::string_view> next_value_of(std::string_view name);

 private:
  std::string_view rest_;
  std::string name_;
  std::string value_;
};

}  // namespace lumivore::url

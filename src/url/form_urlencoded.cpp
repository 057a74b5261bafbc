#include "url/form_urlencoded.h"

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::url {

std::string_view decode_form_component(std::string_view raw, std::string& out) {
  if (raw.find_first_of("+%") == std::string_view::npos) {
    if (is_valid_utf8(raw)) return raw;
    out.clear();
    append_utf8_lossy(out, raw);
    return out;
  }
  // One pass: a "+" is a space and an escape is its byte. An escaped "%2B" is not seen as a "+"
  // again, since each input byte is looked at once.
  out.clear();
  out.reserve(raw.size());
  bool high = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < raw.size()) {
      const int hi = ascii_hex_value(raw[i + 1]);
      const int lo = ascii_hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    high |= static_cast<unsigned char>(c) >= 0x80;
    out.push_back(c);
  }
  // Only bytes from 0x80 up can break UTF-8; pure ASCII needs no check.
  if (high) repair_utf8(out);
  return out;
}

std::optional<FormPairReader::Pair> FormPairReader::next_encoded() noexcept {
  while (!rest_.empty()) {
    const std::size_t amp = rest_.find('&');
    const std::string_view piece = rest_.substr(0, amp);
    rest_ = amp == std::string_view::npos ? std::string_view() : rest_.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    return Pair{piece.substr(0, eq), eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1)};
  }
  return std::nullopt;
}

std::optional<FormPairReader::Pair> FormPairReader::next() {
  const std::optional<Pair> raw = next_encoded();
  if (!raw) return std::nullopt;
  const std::string_view name = decode_form_component(raw->name, name_);
  return Pair{name, decode_form_component(raw->value, value_)};
}

std::optional<std::string_view> FormPairReader::next_value_of(std::string_view name) {
  while (const std::optional<Pair> raw = next_encoded()) {
    // Only the names are decoded while searching; the value only of the pair that matches.
    if (decode_form_component(raw->name, name_) == name) return decode_form_component(raw->value, value_);
  }
  return std::nullopt;
}

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
  std::vector<FormPair> pairs;
  FormPairReader reader(input);
  while (const std::optional<FormPairReader::Pair> pair = reader.next()) {
    pairs.push_back({std::string(pair->name), std::string(pair->value)});
  }
  return pairs;
}

}  // namespace lumivore::url

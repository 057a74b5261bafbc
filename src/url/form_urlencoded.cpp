#include "url/form_urlencoded.h"

#include "core/utf8.h"
#include "url/percent_encoding.h"

namespace lumivore::url {

namespace {

// "+" as space, then percent-decoding, then lenient UTF-8. The plus is replaced first, so an
// encoded "%2B" stays a plus.
std::string decode_form_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  if (raw.find('+') == std::string_view::npos) {
    append_percent_decoded(out, raw);
  } else {
    std::string spaced(raw);
    for (char& c : spaced) {
      if (c == '+') c = ' ';
    }
    append_percent_decoded(out, spaced);
  }
  repair_utf8(out);
  return out;
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    const std::string_view piece = input.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.push_back({decode_form_text(piece), std::string()});
    } else {
      pairs.push_back({decode_form_text(piece.substr(0, eq)), decode_form_text(piece.substr(eq + 1))});
    }
  }
  return pairs;
}

}  // namespace lumivore::url

/*
 * Percent-encodes URL components against one of six encode sets, and decodes escapes back to raw
 * bytes. Each set becomes a 256-entry table at compile time, picked by the set's enum value, so
 * encoding only looks bytes up. Runs of bytes outside the set are copied with a single append.
 * Non-ASCII bytes are escaped as whole UTF-8 sequences, or replaced with an escaped U+FFFD when
 * they are not valid UTF-8.
 */
#include "url/percent_encoding.h"

#include <array>

#include "core/ascii.h"
#include "core/utf8.h"

namespace lumivore::url {

namespace {

constexpr bool in_set(EncodeSet set, unsigned c) {
  // Every byte from 0x80 up is in every table, which sends all non-ASCII input down the UTF-8
  // branch of append_percent_encoded.
  if (c < 0x20 || c > 0x7E) return true;  // C0 controls and everything above "~"
  const auto is = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return is(" \"<>`");
    case EncodeSet::query:
      return is(" \"#<>");
    case EncodeSet::special_query:
      return is(" \"#<>'");
    case EncodeSet::path:
      return is(" \"#<>?^`{}");
    case EncodeSet::userinfo:
      return is(" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

using Table = std::array<bool, 256>;

constexpr Table make_table(EncodeSet set) {
  Table t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = in_set(set, c);
  return t;
}

// The order must match the enumerators of EncodeSet, because the table is chosen by casting the
// set to an index.
constexpr std::array<Table, 6> kTables = {
    make_table(EncodeSet::c0_control),    make_table(EncodeSet::fragment), make_table(EncodeSet::query),
    make_table(EncodeSet::special_query), make_table(EncodeSet::path),     make_table(EncodeSet::userinfo),
};

constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_escape(std::string& out, unsigned char b) {
  const char esc[3] = {'%', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
  out.append(esc, 3);
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  const Table& table = kTables[static_cast<std::size_t>(set)];
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const auto* end = p + input.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && !table[*p]) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      append_escape(out, *p++);
      continue;
    }
    // A valid sequence is escaped byte by byte, e.g. U+00E9 as C3 A9 becomes "%C3%A9". An invalid
    // one becomes "%EF%BF%BD". Either way the input then advances by step.length.
    const Utf8Step step = utf8_step(p, static_cast<std::size_t>(end - p));
    if (step.valid) {
      for (std::size_t i = 0; i < step.length; ++i) append_escape(out, p[i]);
    } else {
      out.append("%EF%BF%BD");
    }
    p += step.length;
  }
}

// https://url.spec.whatwg.org/#percent-decode
void append_percent_decoded(std::string& out, std::string_view input) {
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t pct = input.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(input.substr(i));
      return;
    }
    out.append(input.substr(i, pct - i));
    int hi = -1, lo = -1;
    // An escape needs both hex digits before the end. "%4" at the end, or "%zz", keeps the "%" and
    // resumes right after it, so "%%41" decodes to "%A".
    if (pct + 2 < n) {
      hi = ascii_hex_value(input[pct + 1]);
      lo = ascii_hex_value(input[pct + 2]);
    }
    if (hi < 0 || lo < 0) {
      out.push_back('%');
      i = pct + 1;
    } else {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i = pct + 3;
    }
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  append_percent_decoded(out, input);
  return out;
}

}  // namespace lumivore::url

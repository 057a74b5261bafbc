#include "kwtally/schema_ref.h"

#include <fmt/format.h>

#include "core/json_pointer.h"

namespace lumivore::kwtally {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view strip_ref_hashes(std::string_view ref) noexcept {
  std::size_t start = ref.find_first_not_of('#');
  return start == std::string_view::npos ? std::string_view() : ref.substr(start);
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::nullopt;
}

std::variant<std::string, RefDecodeError> decode_ref_pointer(std::string_view ref) {
  std::string_view rest = strip_ref_hashes(ref);
  std::string out;
  out.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hex_value(rest[i + 1]);
      int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(rest[i]);
  }
  if (std::optional<std::size_t> bad = find_invalid_utf8(out)) {
    return RefDecodeError{fmt::format("invalid UTF-8 sequence at byte {}", *bad)};
  }
  return out;
}

const JsonValue* resolve_decoded_ref(const JsonValue& root, std::string_view ref) {
  std::variant<std::string, RefDecodeError> decoded = decode_ref_pointer(ref);
  if (const std::string* pointer = std::get_if<std::string>(&decoded)) return resolve_pointer(root, *pointer);
  return nullptr;
}

const JsonValue* resolve_plain_ref(const JsonValue& root, std::string_view ref, std::string* looked_up) {
  std::string_view pointer = strip_ref_hashes(ref);
  if (looked_up != nullptr) looked_up->assign(pointer);
  return resolve_pointer(root, pointer);
}

}  // namespace lumivore::kwtally

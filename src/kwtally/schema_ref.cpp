/*
 * Resolves "$ref" texts as JSON pointers inside one root after removing their leading "#". The
 * decoding forms percent-decode the text and reject invalid UTF-8, resolve_plain_ref looks the
 * text up as written, and follow_local_refs chains decoded local hops.
 */
#include "kwtally/schema_ref.h"

#include <fmt/format.h>

#include "core/json_pointer.h"
#include "core/utf8.h"
#include "url/percent_encoding.h"

namespace lumivore::kwtally {

std::string_view strip_ref_hashes(std::string_view ref) noexcept {
  // A ref made only of "#" characters gives an empty view.
  std::size_t start = ref.find_first_not_of('#');
  return start == std::string_view::npos ? std::string_view() : ref.substr(start);
}

Result<std::string, RefDecodeError> decode_ref_pointer(std::string_view ref) {
  std::string out = url::percent_decode(strip_ref_hashes(ref));
  // Checked after decoding, since percent escapes can produce bytes that are not UTF-8.
  if (std::optional<std::size_t> bad = find_invalid_utf8(out)) {
    return RefDecodeError{fmt::format("invalid UTF-8 sequence at byte {}", *bad)};
  }
  return out;
}

const JsonValue* resolve_decoded_ref(const JsonValue& root, std::string_view ref) {
  Result<std::string, RefDecodeError> decoded = decode_ref_pointer(ref);
  return decoded.ok() ? resolve_pointer(root, decoded.value()) : nullptr;
}

const JsonValue& follow_local_refs(const JsonValue& schema, const JsonValue& root) {
  const JsonValue* node = &schema;
  for (std::size_t hop = 0; hop < kMaxLocalRefHops && node->is_object(); ++hop) {
    const JsonValue* ref = node->find("$ref");
    if (ref == nullptr || !ref->is_string() || !ref->as_string().starts_with('#')) break;
    const JsonValue* target = resolve_decoded_ref(root, ref->as_string());
    // A ref resolving to its own holder stops at once; longer cycles stop at the hop cap.
    if (target == nullptr || target == node) break;
    node = target;
  }
  return *node;
}

const JsonValue* resolve_plain_ref(const JsonValue& root, std::string_view ref, std::string* looked_up) {
  std::string_view pointer = strip_ref_hashes(ref);
  if (looked_up != nullptr) looked_up->assign(pointer);
  return resolve_pointer(root, pointer);
}

}  // namespace lumivore::kwtally

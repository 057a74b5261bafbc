/*
 * Implements JSON Pointer lookup and construction over JsonValue trees. resolve_pointer and
 * resolve_pointer_mut share one template walk that unescapes each segment, then treats it as a
 * member key or a strict array index depending on the current node. The builders append escaped
 * segments one at a time; join_pointer and escape_pointer_segment are thin wrappers over
 * append_pointer_segment.
 */
#include "core/json_pointer.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lumivore {

std::optional<std::size_t> parse_pointer_index(std::string_view segment) {
  // Leading zeros are refused here because from_chars would accept them: "007" would read as 7.
  if (segment.empty() || (segment.size() > 1 && segment[0] == '0')) return std::nullopt;
  std::size_t index = 0;
  // An unsigned target makes from_chars refuse "+" and "-", and a value beyond size_t gives an
  // error code, so both end in nullopt.
  auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  // A partial parse such as "1.0" stops at the ".", which this end check turns into nullopt.
  if (ec != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
  return index;
}

std::optional<std::string> unescape_pointer_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c != '~') {
      out.push_back(c);
      continue;
    }
    // A "~" as the last byte has nothing to pair with, so the whole segment is invalid.
    if (i + 1 >= segment.size()) return std::nullopt;
    char next = segment[++i];
    if (next == '0') {
      out.push_back('~');
    } else if (next == '1') {
      out.push_back('/');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// The lookup of resolve_pointer and resolve_pointer_mut: `Value` is const JsonValue or JsonValue.
template <class Value>
Value* resolve_in(Value& root, std::string_view pointer) {
  constexpr bool kMutable = !std::is_const_v<Value>;
  // The empty pointer names the root itself, while "/" names the member whose key is empty.
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return nullptr;
  Value* current = &root;
  std::size_t pos = 1;
  std::string scratch;
  for (;;) {
    std::size_t slash = pointer.find('/', pos);
    // For "/a/0", the first pass views "a" (pos 1, slash 2) and the second views "0" (pos 3, no
    // slash).
    std::string_view raw = pointer.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    std::string_view segment = raw;
    if (raw.find('~') != std::string_view::npos) {
      std::optional<std::string> unescaped = unescape_pointer_segment(raw);
      if (!unescaped) return nullptr;
      // scratch is reused across segments, and segment views it only until the next pass
      // overwrites it.
      scratch = std::move(*unescaped);
      segment = scratch;
    }
    if (current->is_object()) {
      if constexpr (kMutable) {
        current = current->find_mut(segment);
      } else {
        current = current->find(segment);
      }
      if (current == nullptr) return nullptr;
    } else if (current->is_array()) {
      std::optional<std::size_t> index = parse_pointer_index(segment);
      // "-" and out-of-range indices name nothing, so array lookup never appends.
      if (!index || *index >= current->size()) return nullptr;
      if constexpr (kMutable) {
        current = &current->element_mut(*index);
      } else {
        current = &current->elements()[*index];
      }
    } else {
      return nullptr;
    }
    // With no further slash this segment was the last, so the node reached is the answer.
    if (slash == std::string_view::npos) return current;
    pos = slash + 1;
  }
}

}  // namespace

const JsonValue* resolve_pointer(const JsonValue& root, std::string_view pointer) { return resolve_in(root, pointer); }

JsonValue* resolve_pointer_mut(JsonValue& root, std::string_view pointer) { return resolve_in(root, pointer); }

namespace {

// Whether `segment` holds a "~" or a "/". Eight bytes per step: every compile and keyword-map walk
// builds its locations from segments, and nearly none needs escaping.
bool needs_escaping(std::string_view segment) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // Some byte of `word` is zero (exact as to whether one is, whatever the other bytes).
  auto has_zero_byte = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
  auto escapable = [&](const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // XOR with a byte broadcast of the target zeroes exactly the bytes equal to it, which
    // has_zero_byte then detects.
    return has_zero_byte(word ^ (kOnes * '~')) || has_zero_byte(word ^ (kOnes * '/'));
  };
  const char* p = segment.data();
  const std::size_t n = segment.size();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] == '~' || p[i] == '/') return true;
    }
    return false;
  }
  // Full words are checked only while one would still fit before the end; n = 16 checks offset 0
  // here and offset 8 in the final check below.
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (escapable(p + i)) return true;
  }
  // Reading the last eight bytes again avoids a byte-by-byte tail and never reads past the
  // segment.
  return escapable(p + n - 8);  // the last eight, overlapping the step before
}

}  // namespace

void append_pointer_segment(std::string& pointer, std::string_view segment) {
  pointer.push_back('/');
  if (!needs_escaping(segment)) {
    pointer.append(segment);
    return;
  }
  // The text between two escapes goes in with one append.
  const char* run = segment.data();
  const char* const end = run + segment.size();
  for (const char* p = run; p != end; ++p) {
    if (*p != '~' && *p != '/') continue;
    // For "a/b" this appends "a", then "~1", and the trailing "b" is appended after the loop,
    // giving "/a~1b".
    pointer.append(run, p);
    pointer += *p == '~' ? "~0" : "~1";
    run = p + 1;
  }
  pointer.append(run, end);
}

std::string escape_pointer_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  append_pointer_segment(out, segment);
  // Drops the "/" that append_pointer_segment always writes first.
  out.erase(0, 1);
  return out;
}

std::string join_pointer(std::string_view base, std::string_view segment) {
  std::string out;
  out.reserve(base.size() + segment.size() + 1);
  out.append(base);
  append_pointer_segment(out, segment);
  return out;
}

std::string join_pointer(std::string_view base, std::size_t index) {
  // Twenty-three bytes after the slash hold any 64-bit index, which has at most twenty digits.
  char digits[24];
  digits[0] = '/';
  const std::to_chars_result written = std::to_chars(digits + 1, digits + sizeof digits, index);
  std::string out;
  out.reserve(base.size() + std::size_t(written.ptr - digits));
  out.append(base);
  out.append(digits, written.ptr);
  return out;
}

}  // namespace lumivore

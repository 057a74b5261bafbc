// Character-level helpers of the XML conversion: local names, whether a text holds content, and
// the meaning of references.
//
// Only the five predefined entities and character references have a meaning here. Nothing a
// document declares is ever consulted, so entity expansion (and its exponential blow-up) cannot
// happen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivore::xml {

// The name without its prefix: everything up to and including the first ":" is dropped
// ("ns:Pet" gives "Pet", "a:b:c" gives "b:c", "Pet" stays "Pet"). Namespace URIs play no part.
std::string_view local_name(std::string_view qualified_name) noexcept;

enum class TextClass : unsigned char {
  invalid_utf8,
  white_space_only,  // empty, or nothing but characters with the Unicode White_Space property
  has_content,       // valid UTF-8 with at least one other character
};

// Checks `text` as UTF-8 and tells whether it holds anything but Unicode white space (U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
TextClass classify_text(std::string_view text) noexcept;

// The character a reference stands for, given the text between "&" and ";": "lt", "gt", "amp",
// "apos", "quot"; "#" and decimal digits; "#x" (lower-case x) and hexadecimal digits. nullopt for
// any other name, for a code that is no Unicode scalar value (a surrogate, past U+10FFFF) and for
// malformed codes ("#", "#x", "#X41", "#1a").
std::optional<char32_t> resolve_reference(std::string_view name) noexcept;

// Appends an attribute value with its references resolved as in element text: each "&...;" that
// resolve_reference knows becomes its character. False, with `out` partly written, at the first "&"
// that starts no such reference ("&", "&x;", "&#xD800;", "&amp" without ";"): the value is not
// well-formed, just as that reference would make element text fail.
bool append_attribute_value(std::string& out, std::string_view raw);

}  // namespace lumivore::xml

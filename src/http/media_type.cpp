/*
 * Parses a media-type text in one pass that checks the type, subtype and each parameter and
 * records only offsets into the text. It then copies the text into one buffer, inline or on the
 * heap, lower-casing the essence, and writes the unescaped values of quoted parameters behind it.
 * The accessors read slices of that buffer through the stored offsets. Copy and move keep the
 * buffer and the parameter table consistent, and the JSON and XML checks compare exact lower-case
 * parts.
 */
#include "http/media_type.h"

#include <array>
#include <cstring>

#include "core/ascii.h"

namespace lumivore::http {

namespace {

// Character classes of HTTP (RFC 9110, sections 5.6.2 and 5.6.4), one table lookup each.
enum : std::uint8_t { kTchar = 1, kQdtext = 2, kQuotedPair = 4 };

// Evaluated at compile time: each of the 256 bytes gets a bit mask of its classes, so each check
// during parsing is one lookup and one AND.
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t k = 0;
    const bool alnum = is_ascii_alnum(static_cast<char>(c));
    for (char s : std::string_view("!#$%&'*+-.^_`|~")) {
      if (c == static_cast<unsigned char>(s)) k |= kTchar;
    }
    if (alnum) k |= kTchar;
    const bool obs_text = c >= 0x80;
    // qdtext is every byte allowed inside quotes except the quote (0x22) and the backslash (0x5C),
    // which the quoted-string loop handles itself.
    if (c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E) || obs_text) {
      k |= kQdtext;
    }
    if (c == '\t' || c == ' ' || (c >= 0x21 && c <= 0x7E) || obs_text) k |= kQuotedPair;
    t[c] = k;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline bool is(char c, std::uint8_t cls) noexcept { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }
inline bool is_ows(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

// Records the requested size and returns at least that many writable bytes, which the caller must
// fill. Sizes up to kInlineBytes use the object's own array and drop any earlier heap block, so
// data() then points inline.
char* MediaType::allocate(std::size_t size) {
  buffer_size_ = static_cast<std::uint32_t>(size);
  if (size <= kInlineBytes) {
    heap_.reset();
    return inline_;
  }
  heap_ = std::make_unique_for_overwrite<char[]>(size);
  return heap_.get();
}

// The first kInlineParams parameters go inline and later ones go to the vector in order, the same
// split that param_at reads back.
void MediaType::add_param(const Param& p) {
  if (param_count_ < kInlineParams) {
    inline_params_[param_count_] = p;
  } else {
    more_params_.push_back(p);
  }
  ++param_count_;
}

void MediaType::copy_fields(const MediaType& other) noexcept {
  buffer_size_ = other.buffer_size_;
  text_size_ = other.text_size_;
  essence_size_ = other.essence_size_;
  slash_ = other.slash_;
  plus_ = other.plus_;
  param_count_ = other.param_count_;
  std::memcpy(inline_params_, other.inline_params_, sizeof inline_params_);
}

// allocate chooses inline or heap by the other's size, so the copy never shares the other's heap
// block. The offsets are relative to the buffer start, so they stay valid unchanged.
void MediaType::copy_from(const MediaType& other) {
  char* buffer = allocate(other.buffer_size_);
  if (other.buffer_size_ != 0) std::memcpy(buffer, other.data(), other.buffer_size_);
  copy_fields(other);
  more_params_ = other.more_params_;
}

MediaType::MediaType(const MediaType& other) { copy_from(other); }

// Members are default-initialised first (no heap, sizes 0), and then the move assignment fills
// them.
MediaType::MediaType(MediaType&& other) noexcept { *this = std::move(other); }

MediaType& MediaType::operator=(const MediaType& other) {
  if (this != &other) copy_from(other);
  return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
  if (this == &other) return *this;
  heap_ = std::move(other.heap_);
  // A taken heap block keeps its bytes. Inline bytes belong to the object itself, so they must be
  // copied.
  if (!heap_ && other.buffer_size_ != 0) std::memcpy(inline_, other.inline_, other.buffer_size_);
  copy_fields(other);
  more_params_ = std::move(other.more_params_);
  // The moved-from value reads as the empty text: its sizes must not outlive its buffer.
  other.buffer_size_ = other.text_size_ = other.essence_size_ = other.slash_ = other.plus_ = 0;
  other.param_count_ = 0;
  return *this;
}

// plus_ is an offset in the text and the essence starts at 0. For "application/problem+json",
// plus_ is 19, so the suffix is "json".
std::optional<std::string_view> MediaType::suffix() const noexcept {
  if (plus_ == 0) return std::nullopt;
  return essence().substr(plus_ + 1);
}

std::string_view MediaType::subtype_without_suffix() const noexcept {
  if (plus_ == 0) return subtype();
  // For "application/problem+json", slash_ is 11 and plus_ is 19, which gives 7 bytes from offset
  // 12: "problem".
  return std::string_view(data() + slash_ + 1, plus_ - slash_ - 1);
}

// Scans in parse order, so with duplicate names the first one wins. Only the name comparison
// ignores case; the value is returned as stored.
std::optional<std::string_view> MediaType::param(std::string_view name) const noexcept {
  const char* base = data();
  for (std::size_t i = 0; i < param_count_; ++i) {
    const Param& p = param_at(i);
    if (equals_ignoring_ascii_case(std::string_view(base + p.name_offset, p.name_size), name)) {
      return std::string_view(base + p.value_offset, p.value_size);
    }
  }
  return std::nullopt;
}

MediaTypeResult parse_media_type(std::string_view text) {
  const std::size_t n = text.size();
  // The cap keeps every offset within uint32. The buffer can hold at most twice this, 2^31 bytes.
  if (n > MediaType::kMaxMediaTypeLength) return MediaTypeError::too_long;

  // Type: one or more tchars up to the "/".
  std::size_t i = 0;
  while (i < n && is(text[i], kTchar)) ++i;
  // i == 0 rejects "/json", and i == n rejects a text with no "/" such as "text".
  if (i == 0 || i == n || text[i] != '/') return MediaTypeError::bad_type;
  const std::size_t slash = i++;

  // Subtype: tchars up to the first ";" or the end.
  const std::size_t subtype_start = i;
  std::size_t plus = 0;
  // White space is no tchar, so "application/json ;x" fails here with bad_subtype.
  for (; i < n && text[i] != ';'; ++i) {
    if (!is(text[i], kTchar)) return MediaTypeError::bad_subtype;
    // A "+" at the subtype start is not counted. Later ones overwrite earlier ones, so in "a/+b+c"
    // the second "+" is the suffix. Since the type is never empty, 0 can safely mean "no suffix".
    if (text[i] == '+' && i > subtype_start) plus = i;
  }

  MediaType media;
  media.text_size_ = static_cast<std::uint32_t>(n);
  media.essence_size_ = static_cast<std::uint32_t>(i);
  media.slash_ = static_cast<std::uint32_t>(slash);
  media.plus_ = static_cast<std::uint32_t>(plus);

  // Parameters. Values are ranges of the text, except quoted values with escapes: those are noted and
  // written unescaped behind the text once the whole text is known to parse.
  std::size_t escaped_bytes = 0;
  std::vector<std::uint32_t> escaped;  // indices of parameters whose values hold escapes; rare
  // Each pass begins with i at a ";". The subtype loop and the check after each value leave i only
  // at a ";" or at the end.
  while (i < n) {
    ++i;  // the ";"
    while (i < n && is_ows(text[i])) ++i;
    if (i == n) break;
    // For ";;", continue returns to the loop top, whose increment steps over the second ";".
    if (text[i] == ';') continue;

    const std::size_t name_start = i;
    while (i < n && is(text[i], kTchar)) ++i;
    // No white space is allowed between the name and "=".
    if (i == name_start || i == n || text[i] != '=') return MediaTypeError::bad_parameter;
    const std::size_t name_end = i++;

    std::size_t value_start = i;
    std::size_t value_end = i;
    bool has_escape = false;
    if (i < n && text[i] == '"') {
      value_start = ++i;
      for (;;) {
        if (i == n) return MediaTypeError::bad_parameter;
        const char c = text[i];
        if (c == '"') break;
        if (c == '\\') {
          // A backslash must be followed by a quoted-pair byte. This also means a backslash can
          // never escape the end of the text.
          if (i + 1 == n || !is(text[i + 1], kQuotedPair)) return MediaTypeError::bad_parameter;
          has_escape = true;
          i += 2;
          continue;
        }
        if (!is(c, kQdtext)) return MediaTypeError::bad_parameter;
        ++i;
      }
      // value_end stops at the closing quote, so the value holds no quotes, and i moves past it.
      value_end = i++;
    } else {
      while (i < n && is(text[i], kTchar)) ++i;
      value_end = i;
      // A token value must be non-empty, so "charset=" fails.
      if (value_end == value_start) return MediaTypeError::bad_parameter;
    }
    while (i < n && is_ows(text[i])) ++i;
    if (i < n && text[i] != ';') return MediaTypeError::bad_parameter;

    // The range still spans the escaped raw text. Its raw length bounds the unescaped length, so
    // escaped_bytes is enough room behind the text.
    if (has_escape) {
      escaped.push_back(media.param_count_);
      escaped_bytes += value_end - value_start;
    }
    media.add_param({static_cast<std::uint32_t>(name_start), static_cast<std::uint32_t>(name_end - name_start),
                     static_cast<std::uint32_t>(value_start), static_cast<std::uint32_t>(value_end - value_start)});
  }

  // For `a/b; x="q\"r"`, the raw value `q\"r` is 4 bytes: the buffer gets n + 4 bytes, and out
  // ends at n + 3.
  char* buffer = media.allocate(n + escaped_bytes);
  // The essence's end in a local: a store through `buffer` could change media's members for all the
  // compiler knows, which would be read again at every byte.
  const std::size_t essence_end = media.essence_size_;
  // Only the essence is lower-cased; parameter names and values keep their case.
  for (std::size_t k = 0; k < essence_end; ++k) buffer[k] = ascii_lower(text[k]);
  if (n > essence_end) std::memcpy(buffer + essence_end, text.data() + essence_end, n - essence_end);

  std::size_t out = n;
  // Indices are in ascending parse order. Each value is written after the previous one, and its
  // offsets are then pointed there, while text() still shows the escaped original.
  for (std::uint32_t index : escaped) {
    MediaType::Param& p = index < MediaType::kInlineParams ? media.inline_params_[index]
                                                           : media.more_params_[index - MediaType::kInlineParams];
    const std::size_t start = out;
    for (std::size_t k = p.value_offset; k < p.value_offset + p.value_size; ++k) {
      // Skips the backslash and copies the escaped byte. The parse loop already checked that this
      // byte exists.
      if (text[k] == '\\') ++k;
      buffer[out++] = text[k];
    }
    p.value_offset = static_cast<std::uint32_t>(start);
    p.value_size = static_cast<std::uint32_t>(out - start);
  }
  // The final size can be smaller than allocated, because each backslash took a byte of room that
  // the unescaped value does not use.
  media.buffer_size_ = static_cast<std::uint32_t>(out);
  return media;
}

// Both views borrow the buffer of `media` and are valid only while it lives unmoved.
MediaTypeParts media_type_parts(const MediaType& media) noexcept { return {media.type(), media.subtype()}; }

bool is_json_media_type(std::string_view type, std::string_view subtype) noexcept {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  if (subtype == "json" || subtype == "x-json" || subtype == "jwt" || subtype == "jose+jwe") return true;
  return subtype.size() >= 5 && subtype.ends_with("+json");
}

bool is_xml_media_type(std::string_view type, std::string_view subtype) noexcept {
  return subtype == "xml" && (type == "application" || type == "text");
}

}  // namespace lumivore::http

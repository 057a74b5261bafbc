// Media types: parsing "type/subtype+suffix; name=value" texts and classing them as JSON-like or XML.
//
// Declared media types of response bodies are parsed at load; the "content-type" headers of requests
// and responses are parsed for every recorded exchange, so a parsed media type keeps its text in an
// inline buffer (kInlineBytes) and its first parameters inline (kInlineParams) and allocates only
// for longer texts.
//
// The grammar accepted (tchar is the HTTP token set: letters, digits and !#$%&'*+-.^_`|~):
//   media-type = type "/" subtype [ ";" parameter-list ]
//   type       = 1*tchar
//   subtype    = *tchar                  (may be empty: "text/" parses)
//   parameter-list = the rest, as ";"-separated parameters, each
//                    OWS [ name "=" ( 1*tchar / quoted-string ) OWS ]
// No white space is allowed before the first ";" (so "application/json ;charset=utf-8" fails) and
// none at the ends of the text; callers trim where their rule says so. Within the parameter list, SP
// and HTAB may stand around each parameter and empty parameters (";;", a trailing ";") are skipped.
// A quoted-string follows HTTP: backslash escapes one character, the value is delivered without its
// quotes and escapes. A "+" in the subtype other than its first character starts the suffix; the
// last such "+" counts. Type and subtype are lower-cased (ASCII); parameter names and values keep
// their case (a multipart boundary is case-sensitive). "*/*" is the full wildcard; no other meaning
// is given to "*".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace lumivore::http {

class MediaType;

// Why a text is not a media type (the grammar above).
enum class MediaTypeError : std::uint8_t {
  too_long,       // longer than MediaType::kMaxMediaTypeLength bytes
  bad_type,       // no type of one or more tchars followed by "/"
  bad_subtype,    // a byte of the subtype that is no tchar (white space before the first ";" included)
  bad_parameter,  // a parameter that is not name "=" value, or not followed by ";" or the end
};

using MediaTypeResult = Result<MediaType, MediaTypeError>;

// Parses `text` as a media type.
[[nodiscard]] MediaTypeResult parse_media_type(std::string_view text);

class MediaType {
 public:
  static constexpr std::size_t kInlineBytes = 96;
  static constexpr std::size_t kInlineParams = 4;
  static constexpr std::size_t kMaxMediaTypeLength = std::size_t{1} << 30;

  // A moved-from MediaType holds the empty text and no parameters: text(), essence(), type(),
  // param() and param_count() answer accordingly, and it may be assigned to; its other accessors
  // are not meant for it.
  MediaType(const MediaType& other);
  MediaType(MediaType&& other) noexcept;
  MediaType& operator=(const MediaType& other);
  MediaType& operator=(MediaType&& other) noexcept;
  ~MediaType() = default;

  // The whole text as parsed, type and subtype lower-cased.
  std::string_view text() const noexcept { return {data(), text_size_}; }
  // Type "/" subtype with any suffix, lower case: the text before the first ";".
  std::string_view essence() const noexcept { return {data(), essence_size_}; }
  std::string_view type() const noexcept { return {data(), slash_}; }
  // The subtype including any "+suffix".
  std::string_view subtype() const noexcept { return essence().substr(slash_ + 1); }
  // The text after the suffix "+" (possibly empty), or nullopt when the subtype has no suffix.
  std::optional<std::string_view> suffix() const noexcept;
  // The subtype up to its suffix "+": "problem" for "problem+json"; the whole subtype without one.
  std::string_view subtype_without_suffix() const noexcept;

  // The value of the first parameter whose name equals `name` ignoring ASCII case, without quotes and
  // escapes; nullopt when there is none. `media.param("boundary")` is a multipart body's boundary.
  [[nodiscard]] std::optional<std::string_view> param(std::string_view name) const noexcept;
  std::size_t param_count() const noexcept { return param_count_; }

 private:
  friend MediaTypeResult parse_media_type(std::string_view text);

  // Offsets into the buffer: the text first, then the unescaped values of quoted parameters that
  // held escapes.
  struct Param {
    std::uint32_t name_offset;
    std::uint32_t name_size;
    std::uint32_t value_offset;
    std::uint32_t value_size;
  };

  MediaType() = default;
  const char* data() const noexcept { return heap_ ? heap_.get() : inline_; }
  char* allocate(std::size_t size);
  const Param& param_at(std::size_t i) const noexcept {
    return i < kInlineParams ? inline_params_[i] : more_params_[i - kInlineParams];
  }
  void add_param(const Param& p);
  void copy_from(const MediaType& other);
  // Sizes, offsets and inline parameters: all but the buffer's bytes and more_params_.
  void copy_fields(const MediaType& other) noexcept;

  char inline_[kInlineBytes];
  std::unique_ptr<char[]> heap_;
  std::uint32_t buffer_size_ = 0;
  std::uint32_t text_size_ = 0;
  std::uint32_t essence_size_ = 0;
  std::uint32_t slash_ = 0;
  std::uint32_t plus_ = 0;  // offset of the suffix "+", 0 when there is none (it never stands first)
  std::uint32_t param_count_ = 0;
  Param inline_params_[kInlineParams]{};
  std::vector<Param> more_params_;
};

// The essence split at its "/": type and subtype (suffix included), borrowed from `media`.
// "application/problem+json; charset=utf-8" gives "application" and "problem+json"; "*/*" gives "*"
// and "*".
struct MediaTypeParts {
  std::string_view type;
  std::string_view subtype;
};
MediaTypeParts media_type_parts(const MediaType& media) noexcept;

// Whether the lower-cased parts name a JSON-like media type: text/json; application/json, x-json, jwt
// and jose+jwe; application/<anything>+json (including "+json" itself). Exact comparisons, so
// "text/x-json", "application/jsonl" and "*/*" are not JSON-like.
bool is_json_media_type(std::string_view type, std::string_view subtype) noexcept;

// Whether the lower-cased parts name a body read as XML: subtype "xml" under type "application" or
// "text". Exact comparisons, so "+xml" suffixes and "image/xml" are not.
bool is_xml_media_type(std::string_view type, std::string_view subtype) noexcept;

}  // namespace lumivore::http

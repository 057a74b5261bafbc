// Media-type parser: any text either fails or gives a media type whose text parses again to the same
// essence and parameters; copies and moves keep everything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_support.h"
#include "http/media_type.h"

namespace {

using lumivore::http::MediaType;

// The empty name and an upper-case variant are probed too, so lookups of absent names and of case
// variants must also agree between two media types.
constexpr std::string_view kNames[] = {"boundary", "charset", "q", "BOUNDARY", "a", ""};

// Parameters whose names are not in kNames are compared only through param_count.
bool same(const MediaType& a, const MediaType& b) {
  if (a.essence() != b.essence() || a.type() != b.type() || a.subtype() != b.subtype() || a.suffix() != b.suffix() ||
      a.subtype_without_suffix() != b.subtype_without_suffix() || a.param_count() != b.param_count()) {
    return false;
  }
  for (std::string_view name : kNames) {
    if (a.param(name) != b.param(name)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = lumivore::fuzz::as_text(data, size);
  const lumivore::http::MediaTypeResult parsed = lumivore::http::parse_media_type(text);
  // Failed parses are not checked further; every property below is about a successful parse.
  if (!parsed.ok()) return 0;
  const MediaType& media = parsed.value();
  const std::string essence(media.essence());
  // Only the length of text() is compared with the input, not its bytes.
  FUZZ_CHECK(media.text().size() == text.size(), essence);
  FUZZ_CHECK(std::string(media.type()) + "/" + std::string(media.subtype()) == essence, essence);
  FUZZ_CHECK(!media.type().empty(), essence);
  const lumivore::http::MediaTypeParts parts = lumivore::http::media_type_parts(media);
  FUZZ_CHECK(parts.type == media.type() && parts.subtype == media.subtype(), essence);
  (void)lumivore::http::is_json_media_type(parts.type, parts.subtype);

  // Parsing text() again must give a media type equal to the first by every accessor same
  // compares.
  const lumivore::http::MediaTypeResult again = lumivore::http::parse_media_type(media.text());
  FUZZ_CHECK(again.ok() && same(media, again.value()), essence);

  // Copy construction, move construction, copy assignment and move assignment are each checked
  // against the original. copy is moved from here and then assigned anew.
  MediaType copy(media);
  FUZZ_CHECK(same(copy, media), essence);
  MediaType moved(std::move(copy));
  FUZZ_CHECK(same(moved, media), essence);
  copy = moved;
  FUZZ_CHECK(same(copy, media), essence);
  moved = std::move(copy);
  FUZZ_CHECK(same(moved, media), essence);
  return 0;
}

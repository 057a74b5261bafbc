// Multipart parser: the input is a boundary and a body (fuzz_support.h's field separator between
// them). The parser must hand out parts whose texts lie inside the body, move forward with every part,
// and end with the end or an error that then repeats. The header-block parser runs on the body too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "multipart/header_block.h"
#include "multipart/multipart_parser.h"

namespace mp = lumivore::multipart;
using lumivore::fuzz::within;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With no separator in the input, the whole input is the boundary and the body is empty, because
  // split_fields pads missing fields.
  const auto fields = lumivore::fuzz::split_fields(lumivore::fuzz::as_text(data, size), 2);
  const std::string_view boundary = fields[0];
  const std::string_view body = fields[1];

  mp::MultipartParser parser(body, boundary);
  std::size_t parts = 0;
  while (true) {
    // The position before the call is kept to prove that each part makes progress.
    const std::size_t before = parser.position();
    mp::NextPart next = parser.next_part();
    if (std::holds_alternative<mp::MultipartEnd>(next)) {
      // After the end, a further call must report the end again, not a part or an error.
      FUZZ_CHECK(std::holds_alternative<mp::MultipartEnd>(parser.next_part()), "the end repeats");
      break;
    }
    if (const auto* error = std::get_if<mp::MultipartError>(&next)) {
      // A second call after an error must return an error equal to the first one.
      const mp::NextPart again = parser.next_part();
      FUZZ_CHECK(std::holds_alternative<mp::MultipartError>(again) && std::get<mp::MultipartError>(again) == *error,
                 "an error repeats");
      break;
    }
    const mp::Part& part = std::get<mp::Part>(next);
    // Strict progress is what guarantees the loop ends, since the position is bounded by the body
    // size.
    FUZZ_CHECK(parser.position() > before, "every part moves the parser forward");
    FUZZ_CHECK(parser.position() <= body.size(), "the position stays inside the body");
    FUZZ_CHECK(within(part.body, body), "part body");
    FUZZ_CHECK(!part.name || within(*part.name, body), "part name");
    FUZZ_CHECK(!part.filename || within(*part.filename, body), "part file name");
    FUZZ_CHECK(part.headers.size() <= mp::kMaxPartHeaders, "header count");
    for (const mp::HeaderField& field : part.headers) {
      FUZZ_CHECK(within(field.name, body) && within(field.value, body) && !field.name.empty(), "header field");
    }
    // Only a content type that was not repaired is required to view bytes of the body.
    if (part.content_type && !part.content_type->repaired()) {
      FUZZ_CHECK(within(part.content_type->view(), body), "content type");
    }
    // A second guard against endless looping: no input may yield more than one part per byte of
    // the body plus one.
    FUZZ_CHECK(++parts <= body.size() + 1, "more parts than bytes");
  }

  // The header-block parser writes into a fixed array of four fields, so header_count must never
  // exceed the array's size.
  std::array<mp::HeaderField, 4> out;
  const mp::HeaderBlockResult block = mp::parse_header_block(body, out);
  FUZZ_CHECK(block.header_count <= out.size(), "header block count");
  // A complete block consumes at least two bytes and no more than the body; any other status must
  // consume nothing.
  FUZZ_CHECK(block.status == mp::HeaderBlockStatus::complete ? block.consumed >= 2 && block.consumed <= body.size()
                                                             : block.consumed == 0,
             "consumed bytes");
  for (std::size_t i = 0; i < block.header_count; ++i) {
    FUZZ_CHECK(within(out[i].name, body) && within(out[i].value, body) && !out[i].name.empty(), "block field");
  }
  return 0;
}

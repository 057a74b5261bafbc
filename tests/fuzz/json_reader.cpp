// JSON reader: any bytes either fail with a position inside the text or give a value that the writer
// turns into JSON which reads back to an equal value (and writes out to the same text again).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "fuzz_support.h"

namespace {

void check_round_trip(const lumivore::JsonValue& value) {
  const std::string compact = lumivore::write_json(value);
  const lumivore::JsonReadResult again = lumivore::read_json(compact);
  FUZZ_CHECK(again.ok(), !again.ok() ? again.error().text() : "");
  FUZZ_CHECK(again.value() == value, compact);
  FUZZ_CHECK(lumivore::json_hash(again.value()) == lumivore::json_hash(value), compact);
  FUZZ_CHECK(lumivore::write_json(again.value()) == compact, compact);
  const lumivore::JsonReadResult pretty = lumivore::read_json(lumivore::write_json_pretty(value));
  FUZZ_CHECK(pretty.ok() && pretty.value() == value, compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = lumivore::fuzz::as_text(data, size);
  const lumivore::JsonReadResult result = lumivore::read_json(text);
  if (result.ok()) {
    check_round_trip(result.value());
  } else {
    FUZZ_CHECK(result.error().line >= 1 && result.error().column >= 1, result.error().text());
  }
  // A shallow cap: deep texts must fail cleanly, and whatever passes must also pass the generous cap.
  // A shallow read that fails for anything but depth met that fault first, so the generous read
  // fails the same way.
  const lumivore::JsonReadResult shallow = lumivore::read_json(text, 4);
  FUZZ_CHECK(!shallow.ok() || (result.ok() && shallow.value() == result.value()), "depth cap changed the value");
  if (!shallow.ok() && shallow.error().kind != lumivore::ParseErrorKind::depth) {
    FUZZ_CHECK(!result.ok() && result.error().kind == shallow.error().kind &&
                   result.error().message == shallow.error().message,
               shallow.error().text());
  }
  return 0;
}

// YAML reader: any bytes either fail with a position or give a value in the JSON model; that value must
// be valid JSON (numbers the reader made are JSON number texts, strings are UTF-8), so writing it and
// reading it back as JSON gives an equal value. One difference is allowed: the JSON reader refuses
// exponents beyond the range of a 32-bit integer (a limit of its parser), while the value model, and so
// the YAML reader, holds any exponent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/yaml_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = lumivore::fuzz::as_text(data, size);
  // A small alias cap, so that inputs that multiply nodes through aliases meet it quickly.
  lumivore::YamlReadOptions options;
  options.max_alias_nodes = 10'000;
  const lumivore::JsonReadResult result = lumivore::read_yaml(text, options);
  if (!result.ok()) {
    FUZZ_CHECK(result.error().line >= 1 && result.error().column >= 1, result.error().text());
    return 0;
  }
  const std::string json = lumivore::write_json(result.value());
  const lumivore::JsonReadResult again = lumivore::read_json(json);
  if (!again.ok() && again.error().kind == lumivore::ParseErrorKind::number) return 0;
  FUZZ_CHECK(again.ok(), !again.ok() ? again.error().text() + " in " + json : "");
  FUZZ_CHECK(again.value() == result.value(), json);
  return 0;
}

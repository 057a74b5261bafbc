// XML pull reader and XML-to-JSON converter. The reader must hand out events that view the input, in
// increasing offsets, and stop with the end or a repeating error. The converter, under a few shapes of
// hints, must either fail or give a value that is valid JSON (UTF-8 strings, JSON number texts), which
// the JSON reader reads back as an equal value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json_reader.h"
#include "core/json_type_set.h"
#include "core/json_writer.h"
#include "fuzz_support.h"
#include "xml/xml_hints.h"
#include "xml/xml_reader.h"
#include "xml/xml_to_json.h"

namespace {

namespace xml = lumivore::xml;
using t = lumivore::JsonTypeSet;
using lumivore::fuzz::within;

xml::XmlHints hints_of(std::vector<std::pair<std::string, xml::XmlHint>> places) {
  xml::XmlHints::Map map;
  for (auto& [path, hint] : places) map.emplace(std::move(path), std::move(hint));
  return xml::XmlHints(std::move(map));
}

// No hints; an object with typed, renamed, attribute and array members; an array of objects; a scalar
// of several types.
const std::vector<xml::XmlHints>& hint_sets() {
  static const std::vector<xml::XmlHints> sets = [] {
    std::vector<xml::XmlHints> out;
    out.emplace_back();
    out.push_back(hints_of({
        {"", {.types = t::kObject}},
        {"id", {.types = t::kInteger}},
        {"name", {.name = "Name", .attribute = true, .types = t::kString}},
        {"tags", {.name = "tagList", .wrapped = true, .types = t::kArray}},
        {"tags/[]", {.name = "tag", .types = t::kString}},
        {"photos", {.types = t::kArray}},
        {"photos/[]", {.name = "photo", .types = t::kString | t::kNull}},
        {"owner", {.types = t::kObject | t::kNull}},
        {"owner/age", {.types = t::kNumber | t::kBoolean}},
        {"extra", {.types = t::kObject}},
        {"extra/*", {.types = t::kArray | t::kInteger}},
    }));
    out.push_back(hints_of({
        {"", {.types = t::kArray}},
        {"[]", {.name = "item", .types = t::kObject}},
        {"[]/n", {.types = t::kInteger}},
        {"[]/[]", {.types = t::kArray}},
    }));
    out.push_back(hints_of({{"", {.types = t::kString | t::kNumber | t::kBoolean | t::kNull}}}));
    return out;
  }();
  return sets;
}

void check_reader(std::string_view input) {
  xml::XmlReader reader(input, xml::XmlReaderOptions{.max_depth = 64});
  xml::XmlEvent event;
  std::size_t last_offset = 0;
  for (std::size_t events = 0;; ++events) {
    FUZZ_CHECK(events <= input.size() + 1, "more events than bytes");
    if (!reader.next(event)) {
      const xml::XmlError error = reader.error();
      FUZZ_CHECK(error.offset <= input.size(), xml::xml_error_text(error.kind));
      FUZZ_CHECK(!reader.next(event) && reader.error().kind == error.kind, "errors repeat");
      return;
    }
    if (event.kind == xml::XmlEventKind::end_of_input) {
      FUZZ_CHECK(reader.next(event) && event.kind == xml::XmlEventKind::end_of_input, "the end repeats");
      return;
    }
    FUZZ_CHECK(within(event.name, input) && within(event.content, input), "event views the input");
    FUZZ_CHECK(event.offset < input.size() && (events == 0 || event.offset > last_offset), "offsets increase");
    FUZZ_CHECK(reader.depth() <= 64, "depth cap");
    last_offset = event.offset;
    if (event.kind == xml::XmlEventKind::start_tag || event.kind == xml::XmlEventKind::empty_element) {
      xml::XmlAttributes attributes(event.content);
      xml::XmlAttribute attribute;
      while (attributes.next(attribute)) {
        FUZZ_CHECK(within(attribute.name, event.content) && within(attribute.value, event.content), "attribute");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = lumivore::fuzz::as_text(data, size);
  check_reader(input);
  for (const xml::XmlHints& hints : hint_sets()) {
    const xml::XmlConversion conversion = xml::xml_to_json(hints, input);
    if (!conversion.ok()) {
      FUZZ_CHECK(conversion.error().offset <= input.size(), "failure offset");
      continue;
    }
    const std::string json = lumivore::write_json(conversion.value());
    // Arrays made from repeated elements may nest deeper than the elements did.
    const lumivore::JsonReadResult again = lumivore::read_json(json, lumivore::kMaxJsonDepth);
    FUZZ_CHECK(again.ok() && again.value() == conversion.value(), json);
  }
  return 0;
}

// XML bodies: a 5 MB document converted to JSON, with and without the hints of its schema, and
// the pull reader alone.
//
// The document is generated here (deterministic): a catalog of items, each with attributes (one
// namespaced), text with references, a CDATA section, numbers, booleans, a wrapped list and an
// unwrapped repeated element, indented like a pretty-printed body.
// bench/python/xml_parse.py asks this program for the same bytes (--write_document=PATH), runs it,
// times xml.etree.ElementTree.fromstring on those bytes and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/json_type_set.h"
#include "xml/xml_reader.h"
#include "xml/xml_to_json.h"

namespace {

using namespace lumivore::xml;

constexpr std::size_t kTargetBytes = 5 * 1000 * 1000;

const std::string& document() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog xmlns:x=\"urn:example:catalog\">\n";
    std::size_t i = 0;
    while (s.size() < kTargetBytes) {
      std::string n = std::to_string(i);
      s += "  <item id=\"" + n + "\" x:status=\"" + (i % 3 == 0 ? "sold" : "available") + "\">\n";
      s += "    <name>Widget " + n + " &amp; Sons</name>\n";
      s += "    <price>" + std::to_string(i % 1000) + "." + std::to_string(10 + i % 90) + "</price>\n";
      s += "    <stock>" + std::to_string((i * 7) % 500) + "</stock>\n";
      s += std::string("    <active>") + (i % 2 == 0 ? "true" : "false") + "</active>\n";
      s += "    <tags>\n      <tag>red</tag>\n      <tag>size-" + std::to_string(i % 5) + "</tag>\n    </tags>\n";
      s += "    <related>" + std::to_string(i + 1) + "</related>\n    <related>" + std::to_string(i + 2) +
           "</related>\n";
      s += "    <description><![CDATA[Item <b>" + n + "</b>, shipped in 2 days.]]></description>\n";
      s += "  </item>\n";
      ++i;
    }
    s += "</catalog>\n";
    return s;
  }();
  return text;
}

std::size_t item_count() {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = document().find("<item ", at)) != std::string::npos; ++at) ++count;
  return count;
}

// The schema's hints: an object with an unwrapped array "item" of objects.
XmlHints catalog_hints() {
  using lumivore::JsonTypeSet;
  constexpr std::uint8_t kBoolean = JsonTypeSet::kBoolean, kInteger = JsonTypeSet::kInteger,
                         kNumber = JsonTypeSet::kNumber, kString = JsonTypeSet::kString, kArray = JsonTypeSet::kArray,
                         kObject = JsonTypeSet::kObject;
  XmlHints::Map map;
  map[""] = {.types = kObject};
  map["item"] = {.types = kArray};
  map["item/[]"] = {.types = kObject};
  map["item/[]/id"] = {.attribute = true, .types = kInteger};
  map["item/[]/status"] = {.attribute = true, .types = kString};
  map["item/[]/name"] = {.types = kString};
  map["item/[]/price"] = {.types = kNumber};
  map["item/[]/stock"] = {.types = kInteger};
  map["item/[]/active"] = {.types = kBoolean};
  map["item/[]/tags"] = {.wrapped = true, .types = kArray};
  map["item/[]/tags/[]"] = {.name = "tag", .types = kString};
  map["item/[]/related"] = {.types = kArray};
  map["item/[]/related/[]"] = {.types = kInteger};
  map["item/[]/description"] = {.types = kString};
  return XmlHints(std::move(map));
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "xml_parse: %s\n", what);
  std::exit(1);
}

// Checked before anything is timed: both conversions succeed and keep every item with its fields.
void check_reference() {
  const std::size_t items = item_count();
  XmlConversion plain = xml_to_json({}, document());
  if (!plain.ok()) die("the document does not convert");
  const lumivore::JsonValue* list = plain.value().find("item");
  if (list == nullptr || !list->is_array() || list->size() != items) die("items lost without hints");
  const lumivore::JsonValue& first = (*list)[0];
  if (first.find("related") == nullptr || first.find("related")->size() != 2 || first.find("status") == nullptr) {
    die("fields lost without hints");
  }
  XmlConversion typed = xml_to_json(catalog_hints(), document());
  if (!typed.ok()) die("the document does not convert with hints");
  list = typed.value().find("item");
  if (list == nullptr || !list->is_array() || list->size() != items) die("items lost with hints");
  const lumivore::JsonValue* tags = (*list)[0].find("tags");
  if (tags == nullptr || !tags->is_array() || tags->size() != 2) die("wrapped tags lost");
  if ((*list)[1].find("name")->as_string() != "Widget 1 & Sons") die("references not resolved");
}

void BM_Convert(benchmark::State& state, bool with_hints) {
  const std::string& text = document();
  XmlHints hints = with_hints ? catalog_hints() : XmlHints();
  for (auto _ : state) {
    XmlConversion r = xml_to_json(hints, text);
    benchmark::DoNotOptimize(r.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReaderOnly(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    XmlReader reader(text);
    XmlEvent event;
    std::size_t events = 0;
    while (reader.next(event) && event.kind != XmlEventKind::end_of_input) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // --write_document=PATH: write the generated document for the Python peer and stop.
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFlag = "--write_document=";
    if (std::strncmp(argv[i], kFlag.data(), kFlag.size()) == 0) {
      std::ofstream out(argv[i] + kFlag.size(), std::ios::binary);
      out << document();
      return out ? 0 : 1;
    }
  }
  check_reference();
  benchmark::RegisterBenchmark("convert/plain", BM_Convert, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("convert/hints", BM_Convert, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reader", BM_ReaderOnly)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The load path with YAML aliases: a YAML document whose anchors and aliases the fuzzer rearranges
// is read, loaded, given one exchange per path and reported, and must behave exactly as the JSON
// text of the same value does. An alias repeats a value where it stands, so the reader's caps must
// hold for the value with its aliases expanded: its JSON text reads back under the same caps, and
// no walk of the loader, the validator or the reports may overflow the stack or stop on an
// invariant.
//
// Input fields (fuzz_support.h's separator between them): the YAML document, then the body sent with
// the exchanges (a JSON text; empty: none). Documents whose references could reach outside are
// passed over (fuzz_support.h's reaches_outside).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/yaml_reader.h"
#include "fuzz_support.h"
#include "openapi/load/document_loader.h"
#include "openapi/model/interaction.h"
#include "openapi/record/api_coverage.h"
#include "reports/json_report.h"
#include "url/url.h"

namespace {

namespace oa = lumivore::openapi;

// Loads `document`, records one exchange per path and operation with `body`, and gives the JSON report.
std::string load_record_report(const lumivore::JsonValue& document, std::string_view body) {
  oa::ApiCoverage coverage(oa::load_api_document(document, std::nullopt, std::nullopt), false, {});
  double timestamp = 1000;
  for (const oa::PathEntry& entry : coverage.spec().paths()) {
    lumivore::url::UrlParseResult url = lumivore::url::parse_url("http://h" + entry.key);
    if (!url.ok()) continue;
    for (auto [method, operation] : entry.item) {
      (void)operation;
      oa::Interaction interaction{method, url.value(), std::nullopt, {}, std::nullopt, ++timestamp};
      if (!body.empty()) {
        interaction.body = std::string(body);
        interaction.headers.insert("Content-Type", "application/json");
        oa::InteractionResponse response;
        response.status_code = 200;
        response.body = std::string(body);
        response.headers.insert("Content-Type", "application/json");
        interaction.response = std::move(response);
      }
      coverage.record_interaction(interaction);
    }
  }
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  return lumivore::reports::write_json_report(lumivore::reports::build_json_report(coverage.spec(), when));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = lumivore::fuzz::split_fields(lumivore::fuzz::as_text(data, size), 2);
  const lumivore::JsonReadResult yaml = lumivore::read_yaml(fields[0]);
  if (!yaml.ok()) return 0;
  // The expanded value is within the readers' caps: its JSON text reads back.
  const std::string text = lumivore::write_json(yaml.value());
  const lumivore::JsonReadResult json = lumivore::read_json(text);
  FUZZ_CHECK(json.ok(), !json.ok() ? json.error().text() : "");
  if (lumivore::fuzz::reaches_outside(yaml.value())) return 0;

  const std::string from_yaml = load_record_report(yaml.value(), fields[1]);
  const std::string from_json = load_record_report(json.value(), fields[1]);
  FUZZ_CHECK(from_yaml == from_json, "the YAML and JSON forms give the same report");
  return 0;
}

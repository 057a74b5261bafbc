// The recording path without Python: an OpenAPI document (JSON, else YAML) and up to three exchanges,
// loaded, recorded and reported. Nothing may crash or stop on an invariant, whatever the bytes.
//
// Input fields (fuzz_support.h's separator between them): the document, then for each exchange a
// request and a response. A request is "METHOD URL", header lines "Name: value", and after a blank
// line the body (no blank line: no body). A response is the status code, header lines and the body the
// same way; an empty field means no response.
//
// The loader reads files and the validator fetches documents that references name. A fuzz run must
// stay on this machine and repeatable, so documents whose references could reach outside the document
// are passed over (fuzz_support.h's reaches_outside).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "core/yaml_reader.h"
#include "fuzz_support.h"
#include "http/headers.h"
#include "http/method.h"
#include "openapi/load/document_loader.h"
#include "openapi/model/interaction.h"
#include "openapi/record/api_coverage.h"
#include "reports/html/html_report.h"
#include "reports/json_report.h"
#include "reports/text_report.h"
#include "url/url.h"

namespace {

namespace oa = lumivore::openapi;
using lumivore::JsonValue;

constexpr std::size_t kMaxExchanges = 3;

// Header lines up to a blank line into `headers`; returns the rest after the blank line, or nullopt
// when there is none.
std::optional<std::string_view> read_head(std::string_view text, lumivore::http::Headers& headers) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.empty() || line == "\r") return end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      if (value.ends_with('\r')) value.remove_suffix(1);
      headers.insert(line.substr(0, colon), value);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string_view first_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

std::optional<oa::Interaction> exchange(std::string_view request, std::string_view response, double timestamp) {
  const std::string_view start = first_line(request);
  const std::size_t space = start.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<lumivore::http::Method> method = lumivore::http::parse_method_name(start.substr(0, space));
  if (!method) return std::nullopt;
  lumivore::url::UrlParseResult url = lumivore::url::parse_url(start.substr(space + 1));
  if (!url.ok()) return std::nullopt;
  oa::Interaction interaction{*method, std::move(url).value(), std::nullopt, {}, std::nullopt, timestamp};
  if (const auto body = read_head(request, interaction.headers)) interaction.body = std::string(*body);
  if (!response.empty()) {
    oa::InteractionResponse answer;
    std::uint32_t status = 0;
    for (char c : first_line(response)) {
      if (c < '0' || c > '9') break;
      status = (status * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFF;
    }
    answer.status_code = static_cast<std::uint16_t>(status);
    answer.elapsed = 0.25f;
    if (const auto body = read_head(response, answer.headers)) answer.body = std::string(*body);
    interaction.response = std::move(answer);
  }
  return interaction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = lumivore::fuzz::split_fields(lumivore::fuzz::as_text(data, size), 1 + 2 * kMaxExchanges);
  lumivore::JsonReadResult document = lumivore::read_json(fields[0]);
  if (!document.ok()) document = lumivore::read_yaml(fields[0]);
  if (!document.ok() || lumivore::fuzz::reaches_outside(document.value())) return 0;

  oa::ApiCoverage coverage(oa::load_api_document(document.value(), std::nullopt, std::nullopt), false, {});
  for (std::size_t i = 0; i < kMaxExchanges; ++i) {
    std::optional<oa::Interaction> interaction = exchange(fields[1 + 2 * i], fields[2 + 2 * i], 1000.0 + i);
    if (interaction) coverage.record_or_buffer_interaction(std::move(*interaction));
  }
  coverage.record_error(lumivore::http::Method::GET, "/", "fuzz");

  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const std::string json =
      lumivore::reports::write_json_report(lumivore::reports::build_json_report(coverage.spec(), when));
  const lumivore::JsonReadResult report = lumivore::read_json(json);
  FUZZ_CHECK(report.ok(), !report.ok() ? report.error().text() : "");
  (void)lumivore::reports::render_text_report(coverage,
                                              lumivore::reports::TextReportOptions{.width = 60, .show_missing = true});
  (void)lumivore::reports::render_html_report(coverage, lumivore::reports::HtmlReportOptions{}, when);
  return 0;
}

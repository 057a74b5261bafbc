// The tail of an entry's detail is appended straight into the page's one buffer, like the rest of the
// page: no template and no tree in between, every text from the document or the traffic through
// html_escape.h. The class names written here are what the page's style sheet and the browser tests
// select on, so keep them to the byte; in particular a declared row that was hit keeps the space that
// a "never" would have followed ("op-resp-row success ").
//
// Responses are listed in the document's order, "default" last; undocumented statuses come from the
// operation's unexpected responses and are named from a short table of common reason phrases (any
// other code shows none). Averages are computed in float because the counters sum elapsed seconds in
// float, then written without decimals.
//
// Examples arrive as keyword-map entries of "example", "default" and "examples" keywords, parameter by
// parameter in key order, so each pointer names a value of its parameter's schema: a pointer that does
// not resolve is a broken map, not a user error, hence the internal stop. They are sorted by label
// with a stable sort, which keeps that order inside a label, and a group head is written wherever
// the label changes.
#include "reports/html/html_responses.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/internal_stop.h"
#include "core/json_pointer.h"
#include "core/json_writer.h"
#include "reports/html/html_escape.h"
#include "reports/operation_report.h"

namespace lumivore::reports {

using openapi::Operation;
using openapi::Parameter;
using openapi::ParameterLocation;
using openapi::Response;
using openapi::UnexpectedResponse;
namespace {

constexpr std::string_view kColumns =
    "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span>"
    "<span class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>";

std::string unescape_segment(std::string_view segment) {
  std::optional<std::string> plain = unescape_pointer_segment(segment);
  return plain ? std::move(*plain) : std::string(segment);
}

// The average cell: "{ms}<unit>ms</unit>" with hits, else `never_text`.
void append_average(float elapsed_total, std::uint64_t hits, std::string_view never_text, std::string& out) {
  out += "<span class=\"avg\">";
  if (hits > 0) {
    const float average = elapsed_total / static_cast<float>(hits) * 1000.0f;
    out += fmt::format("{:.0f}", average);
    out += "<span class=\"unit\">ms</span>";
  } else {
    out += never_text;
  }
  out += "</span>";
}

void append_row(std::string_view row_class, std::string_view code, std::string_view description, std::uint64_t hits,
                float elapsed_total, std::string_view never_text, std::string& out) {
  out += "<div class=\"";
  out += row_class;
  out += "\"><span class=\"code\">";
  escape_html_text(code, out);
  out += "</span><span class=\"desc\" title=\"";
  escape_html_attribute(description, out);
  out += "\">";
  escape_html_text(description, out);
  out += "</span><span class=\"hits\">";
  out += std::to_string(hits);
  out += "</span>";
  append_average(elapsed_total, hits, never_text, out);
  out += "</div>";
}

std::string declared_row_class(std::string_view status, bool never) {
  std::string row = "op-resp-row ";
  row += status_class(status);
  row += ' ';
  if (never) row += "never";
  return row;
}

std::uint64_t declared_count(const Operation& operation) {
  return operation.responses.size() + (operation.has_default ? 1 : 0);
}

void append_section_head(std::string_view title, std::string_view meta_class, std::uint64_t received,
                         std::uint64_t declared, std::string& out) {
  out += "<div class=\"op-section\"><span>";
  out += title;
  out += "</span><span class=\"";
  out += meta_class;
  out += "\"><b>";
  out += std::to_string(received);
  out += " of ";
  out += std::to_string(declared);
  out += "</b> documented received</span></div>";
}

// The source, a trailing ".example" / ".default" removed, its leaf set apart.
void append_source_display(std::string_view source, std::string& out) {
  std::string_view rest = source;
  if (rest.ends_with(".example")) {
    rest.remove_suffix(8);
  } else if (rest.ends_with(".default")) {
    rest.remove_suffix(8);
  }
  const std::size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) {
    escape_html_text(rest.substr(0, dot), out);
    out += ".<span class=\"leaf\">";
    escape_html_text(rest.substr(dot + 1), out);
  } else {
    out += "<span class=\"leaf\">";
    escape_html_text(rest, out);
  }
  out += "</span>";
}

void render_examples(std::vector<ExampleEntry> examples, std::string& out) {
  std::size_t used = 0;
  for (const ExampleEntry& e : examples) used += e.used ? 1 : 0;
  out += "<div class=\"op-section\"><span>Examples</span><span class=\"op-section-meta";
  if (used == examples.size()) {
    out += " ok";
  } else if (used == 0) {
    out += " bad";
  }
  out += "\">";
  out += std::to_string(used);
  out += " / ";
  out += std::to_string(examples.size());
  out += " used</span></div>";

  std::stable_sort(examples.begin(), examples.end(),
                   [](const ExampleEntry& a, const ExampleEntry& b) { return a.label < b.label; });
  const std::string* previous = nullptr;
  for (const ExampleEntry& e : examples) {
    if (previous == nullptr || *previous != e.label) {
      out += "<div class=\"op-examples-group-head\">";
      const std::string_view label = e.label;
      if (label.starts_with("Body: ")) {
        out += "Body: <b>";
        escape_html_text(label.substr(6), out);
      } else {
        out += "<b>";
        escape_html_text(label, out);
      }
      out += "</b></div>";
    }
    previous = &e.label;
    out += e.used ? "<div class=\"op-example\">" : "<div class=\"op-example unused\">";
    out += "<span class=\"dot\"></span><span class=\"value\" title=\"";
    const std::string compact = write_json(e.value);
    escape_html_attribute(compact, out);
    out += "\">";
    if (e.value.is_array() || e.value.is_object()) {
      escape_html_text(write_json_pretty(e.value), out);
    } else {
      escape_html_text(compact, out);
    }
    out += "</span><span class=\"source\" title=\"";
    escape_html_attribute(e.source, out);
    out += "\">";
    append_source_display(e.source, out);
    out += "</span></div>";
  }
}

}  // namespace

std::string_view status_class(std::string_view status) noexcept {
  const std::size_t first = status.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "default";
  switch (status[first]) {
    case '1':
      return "info";
    case '2':
      return "success";
    case '3':
      return "redirect";
    case '4':
      return "client";
    case '5':
      return "server";
    default:
      return "default";  // "default" in any letter case included
  }
}

std::string_view reason_phrase(std::uint16_t code) noexcept {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// A body's keyword-map pointers come in three forms: the media type's own "example", an entry of its
// "examples" map (named by the unescaped entry name), or an "example" / "default" inside the schema.
// For the last, the segments after "properties" (property names) and every segment after "schemas"
// (a bundled definition's name onwards) are joined with dots: "/properties/address/properties/city/
// example" reads "address.city.example"; a pointer with neither falls back to all after its first
// segment.
std::string body_example_source(std::string_view pointer) {
  std::string_view p = pointer;
  if (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || p == "example" || p == "default") return "example";
  if (p.starts_with("examples/")) {
    const std::string_view name = p.substr(9);
    return unescape_segment(name.substr(0, name.find('/')));
  }
  if (p.ends_with("/example") || p.ends_with("/default")) {
    const std::size_t last = p.rfind('/');
    const std::string_view rest = p.substr(0, last);
    std::string joined;
    bool after_schemas = false;
    bool after_properties = false;
    std::size_t start = 0;
    while (start <= rest.size()) {
      const std::size_t end = std::min(rest.find('/', start), rest.size());
      const std::string_view segment = rest.substr(start, end - start);
      if (after_schemas || after_properties) {
        if (!joined.empty()) joined += '.';
        joined += unescape_segment(segment);
      }
      after_properties = segment == "properties";
      if (segment == "schemas") after_schemas = true;
      start = end + 1;
    }
    if (!joined.empty()) {
      joined += '.';
      joined += p.substr(last + 1);
      return joined;
    }
  }
  const std::size_t slash = p.find('/');
  if (slash == std::string_view::npos) return "example";
  const std::string_view after = p.substr(slash + 1);
  if (after.empty() || after == "example" || after == "default") return "example";
  return std::string(after);
}

ExampleEntry collect_example(const Parameter& parameter, std::string_view pointer, const kwtally::KeywordEntry& entry) {
  ExampleEntry example;
  const JsonValue* value = resolve_pointer(parameter.model().schema, pointer);
  if (value == nullptr) internal_stop("Should be present");
  example.value = *value;
  example.used = entry.valid > 0;
  switch (parameter.location()) {
    case ParameterLocation::path:
      example.label = "Path";
      break;
    case ParameterLocation::query:
      example.label = "Query";
      break;
    case ParameterLocation::header:
      example.label = "Header";
      break;
    case ParameterLocation::cookie:
      example.label = "Cookie";
      break;
    case ParameterLocation::form_data:
      example.label = "Form Data";
      break;
    case ParameterLocation::body:
      break;
  }
  if (parameter.is_body() || parameter.location() == ParameterLocation::body) {
    example.label = "Body: ";
    example.label += parameter.name();
    example.source = body_example_source(pointer);
  } else {
    example.source = std::string(parameter.name());
  }
  return example;
}

void render_traffic_responses(const Operation& operation, std::vector<ExampleEntry> examples, std::string& out) {
  std::uint64_t received = 0;
  for (const Response& r : operation.responses) received += r.hits > 0 ? 1 : 0;
  if (operation.has_default && operation.default_response.hits > 0) ++received;
  append_section_head("Responses", "op-section-meta", received, declared_count(operation), out);
  out += kColumns;
  for (const Response& r : operation.responses) {
    const std::string status = declared_status_text(r.status);
    append_row(declared_row_class(status, r.hits == 0), status, r.description, r.hits, r.elapsed_total, "never seen",
               out);
  }
  if (operation.has_default) {
    const Response& d = operation.default_response;
    append_row("op-resp-row default ", "default", d.description, d.hits, d.elapsed_total, "-", out);
  }

  if (!operation.unexpected_responses.empty()) {
    out += "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span></div>";
    out += kColumns;
    for (const UnexpectedResponse& u : operation.unexpected_responses) {
      const std::string status = std::to_string(u.status);
      std::string row = "op-resp-row undocumented ";
      row += status_class(status);
      append_row(row, status, reason_phrase(u.status), u.hits, u.elapsed_total, "-", out);
    }
  }

  if (!examples.empty()) render_examples(std::move(examples), out);
}

void render_expected_responses(const Operation& operation, std::string& out) {
  if (operation.responses.empty() && !operation.has_default) return;
  append_section_head("Expected Responses", "op-section-meta bad", 0, declared_count(operation), out);
  out += kColumns;
  for (const Response& r : operation.responses) {
    const std::string status = declared_status_text(r.status);
    append_row(declared_row_class(status, true), status, r.description, 0, 0, "never seen", out);
  }
  if (operation.has_default) {
    append_row("op-resp-row default ", "default", operation.default_response.description, 0, 0, "-", out);
  }
}

}  // namespace lumivore::reports

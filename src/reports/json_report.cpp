#include "reports/json_report.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdint>

#include "core/internal_stop.h"
#include "core/json_writer.h"
#include "core/number_text.h"
#include "openapi/model/parameter.h"
#include "reports/report_version.h"

namespace lumivore::openapi {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civil_from_days(std::int64_t days) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Appends JSON members in order, with the commas between them.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Writes the key; the caller appends the value next.
  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(out_, name);
    out_.push_back(':');
    return out_;
  }
  void text(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
  void count(std::string_view name, std::uint64_t value) { fmt::format_to(std::back_inserter(key(name)), "{}", value); }
  void percent(std::optional<double> value) {
    std::string& out = key("percent");
    if (value && std::isfinite(*value)) {
      append_shortest_double_text(out, *value);
    } else {
      out += "null";
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes `[item, item, ...]` with `write(out, item)`.
template <typename List, typename Write>
void write_array(std::string& out, const List& list, Write write) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : list) {
    if (!first) out.push_back(',');
    first = false;
    write(out, item);
  }
  out.push_back(']');
}

void write_stats(std::string& out, const DimensionStats& stats) {
  ObjectWriter object(out);
  object.count("covered", stats.covered);
  object.count("total", stats.total);
  object.percent(stats.percent());
}

void write_stats(std::string& out, const DimensionStatsWithPartial& stats) {
  ObjectWriter object(out);
  object.count("covered", stats.covered);
  object.count("partial", stats.partial);
  object.count("total", stats.total);
  object.percent(stats.percent());
}

void write_stats(std::string& out, const ReachStats& stats) {
  ObjectWriter object(out);
  object.count("reached", stats.reached);
  object.count("violated", stats.violated);
  object.count("total", stats.total);
  object.percent(stats.percent());
}

void write_warning(std::string& out, const OperationWarning& warning) {
  ObjectWriter object(out);
  object.text("type", operation_warning_type_text(warning.kind));
  if (warning.kind == OperationWarning::Kind::shadowed) {
    object.text("by", warning.shadowed_by);
  } else {
    object.text("reason", unroutable_reason_text(warning.reason));
  }
}

void write_keyword(std::string& out, const KeywordReport& keyword) {
  ObjectWriter object(out);
  object.text("schema_path", keyword.schema_path);
  object.text("state", keyword_state_text(keyword.state));
  if (keyword.valid) object.count("valid", *keyword.valid);
  if (keyword.invalid) object.count("invalid", *keyword.invalid);
  if (keyword.reason) object.text("reason", *keyword.reason);
}

void write_parameter(std::string& out, const ParameterReport& parameter) {
  ObjectWriter object(out);
  object.text("location", parameter_location_text(parameter.location));
  object.text(parameter.is_body ? "media_type" : "name", parameter.name);
  object.count("hits", parameter.hits);
  write_stats(object.key("coverage"), parameter.coverage);
  if (!parameter.keywords.empty()) write_array(object.key("keywords"), parameter.keywords, write_keyword);
}

void write_body_keyword(std::string& out, const ResponseKeywordReport& keyword) {
  ObjectWriter object(out);
  object.text("schema_path", keyword.schema_path);
  object.text("state", response_keyword_state_text(keyword.state));
  object.count("valid", keyword.valid);
  object.count("invalid", keyword.invalid);
}

void write_body(std::string& out, const BodyReport& body) {
  ObjectWriter object(out);
  object.text("media_type", body.media_type);
  object.count("hits", body.hits);
  write_stats(object.key("coverage"), body.coverage);
  if (!body.keywords.empty()) write_array(object.key("keywords"), body.keywords, write_body_keyword);
}

void write_response(std::string& out, const ResponseReport& response) {
  ObjectWriter object(out);
  object.text("status", response.status);
  object.count("hits", response.hits);
  if (response.avg_elapsed_ms) {
    std::string& value = object.key("avg_elapsed_ms");
    if (std::isfinite(*response.avg_elapsed_ms)) {
      append_shortest_float_text(value, *response.avg_elapsed_ms);
    } else {
      value += "null";
    }
  }
  if (!response.bodies.empty()) write_array(object.key("bodies"), response.bodies, write_body);
}

void write_coverage(std::string& out, const OperationCoverage& coverage) {
  ObjectWriter object(out);
  write_stats(object.key("parameters"), coverage.parameters);
  write_stats(object.key("keywords"), coverage.keywords);
  write_stats(object.key("examples"), coverage.examples);
  write_stats(object.key("responses"), coverage.responses);
  write_stats(object.key("response_keywords"), coverage.response_keywords);
}

void write_operation(std::string& out, const OperationReport& report) {
  ObjectWriter object(out);
  object.text("method", report.method);
  object.text("path", report.path);
  if (report.operation_id) object.text("operation_id", *report.operation_id);
  object.count("hits", report.hits);
  if (!report.warnings.empty()) write_array(object.key("warnings"), report.warnings, write_warning);
  write_coverage(object.key("coverage"), report.coverage);
  if (!report.parameters.empty()) write_array(object.key("parameters"), report.parameters, write_parameter);
  if (!report.responses.empty()) write_array(object.key("responses"), report.responses, write_response);
  if (!report.unexpected_responses.empty()) {
    write_array(object.key("unexpected_responses"), report.unexpected_responses, write_response);
  }
  write_array(object.key("errors"), report.errors,
              [](std::string& text, std::string_view error) { append_json_string(text, error); });
}

void write_summary(std::string& out, const ReportSummary& summary) {
  ObjectWriter object(out);
  write_stats(object.key("operations"), summary.operations);
  write_stats(object.key("parameters"), summary.parameters);
  write_stats(object.key("keywords"), summary.keywords);
  write_stats(object.key("examples"), summary.examples);
  write_stats(object.key("responses"), summary.responses);
  write_stats(object.key("response_keywords"), summary.response_keywords);
}

void add_to_summary(ReportSummary& summary, const OperationReport& report) {
  ++summary.operations.total;
  if (report.hits > 0) ++summary.operations.covered;
  const OperationCoverage& coverage = report.coverage;
  summary.parameters.covered += coverage.parameters.covered;
  summary.parameters.partial += coverage.parameters.partial;
  summary.parameters.total += coverage.parameters.total;
  summary.keywords.covered += coverage.keywords.covered;
  summary.keywords.partial += coverage.keywords.partial;
  summary.keywords.total += coverage.keywords.total;
  summary.examples.covered += coverage.examples.covered;
  summary.examples.total += coverage.examples.total;
  summary.responses.covered += coverage.responses.covered;
  summary.responses.total += coverage.responses.total;
  summary.response_keywords.reached += coverage.response_keywords.reached;
  summary.response_keywords.violated += coverage.response_keywords.violated;
  summary.response_keywords.total += coverage.response_keywords.total;
}

}  // namespace

std::string format_generated_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;
  std::int64_t days = nanos / kNanosPerDay;
  std::int64_t rest = nanos % kNanosPerDay;
  if (rest < 0) {
    rest += kNanosPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) internal_stop("system time is valid");
  const std::int64_t seconds_of_day = rest / 1'000'000'000;
  std::int64_t fraction = rest % 1'000'000'000;
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                 seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60);
  if (fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  text += 'Z';
  return text;
}

CoverageReport build_json_report(const ApiSpec& spec, std::chrono::system_clock::time_point now) {
  CoverageReport report;
  report.lumivore_version = kLumivoreVersion;
  if (spec.location()) report.schema_location = std::string_view(*spec.location());
  report.generated_at = format_generated_at(now);
  report.operations.reserve(spec.operation_count());
  OperationReports reports(spec);
  while (std::optional<OperationReport> next = reports.next()) {
    add_to_summary(report.summary, *next);
    report.operations.push_back(std::move(*next));
  }
  return report;
}

CoverageReport build_json_report(const ApiSpec& spec) {
  return build_json_report(spec, std::chrono::system_clock::now());
}

std::string write_json_report(const CoverageReport& report) {
  std::string out;
  {
    ObjectWriter object(out);
    object.text("$schema", report.schema);
    object.text("version", report.version);
    object.text("lumivore_version", report.lumivore_version);
    if (report.schema_location) object.text("schema_location", *report.schema_location);
    object.text("generated_at", report.generated_at);
    write_summary(object.key("summary"), report.summary);
    write_array(object.key("operations"), report.operations, write_operation);
  }
  return out;
}

std::string render_json_report(const ApiSpec& spec) { return write_json_report(build_json_report(spec)); }

}  // namespace lumivore::openapi

/*
 * Builds and writes the JSON coverage report. build_json_report pulls the spec's operation reports
 * one by one, adding each to the summary before moving it into the list, and stamps the time as
 * RFC 3339 text. write_json_report hands the report to JsonFields, which describe_report_fields
 * drives member by member. Nested records and record arrays go back through write_record, so every
 * object level shares the same key and comma handling.
 */
#include "reports/json_report.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdint>

#include "core/internal_stop.h"
#include "core/json_writer.h"
#include "core/number_text.h"
#include "openapi/model/parameter.h"
#include "reports/report_fields.h"
#include "reports/report_version.h"
#include "url/shown_location.h"

namespace lumivore::reports {

using openapi::ApiSpec;
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Works in eras of 146097 days with years that begin in March, then shifts month and year back to
// January-based years. Example: days 0 becomes 719468, giving era 4, day_of_era 135080,
// year_of_era 369, day_of_year 306 and mp 10. That yields day 1, month 1 and year 369 + 1600 + 1 =
// 1970.
CivilDate civil_from_days(std::int64_t days) noexcept {
  days += 719468;
  // Subtracting 146096 before dividing rounds negative counts down, so an earlier day falls into
  // era -1 and day_of_era stays within 0..146096.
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

// Writes the members that describe_report_fields names as one compact JSON object, with the commas
// between them. A percent that is absent or not finite is null, and so is a non-finite 32-bit float.
class JsonFields {
 public:
  // The opening brace is written here; the caller writes the matching closing brace, as
  // write_record does.
  explicit JsonFields(std::string& out) : out_(out) { out_.push_back('{'); }
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;

  void text(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
  // key returns out_ after writing the quoted name and colon, so the value lands directly after
  // it.
  void count(std::string_view name, std::uint64_t value) { fmt::format_to(std::back_inserter(key(name)), "{}", value); }
  void percent(std::string_view name, std::optional<double> value) {
    std::string& out = key(name);
    // NaN and infinities have no JSON number form, so they are written as null, the same as an
    // absent percent.
    if (value && std::isfinite(*value)) {
      append_shortest_double_text(out, *value);
    } else {
      out += "null";
    }
  }
  void milliseconds(std::string_view name, float value) {
    std::string& out = key(name);
    if (std::isfinite(value)) {
      append_shortest_float_text(out, value);
    } else {
      out += "null";
    }
  }
  void texts(std::string_view name, const std::vector<std::string_view>& values) {
    write_array(key(name), values, [](std::string& out, std::string_view value) { append_json_string(out, value); });
  }
  template <typename Record>
  void record(std::string_view name, const Record& value) {
    write_record(key(name), value);
  }
  template <typename Record>
  void records(std::string_view name, const std::vector<Record>& values) {
    write_array(key(name), values, [](std::string& out, const Record& value) { write_record(out, value); });
  }

  // The closing brace is written here, not by a destructor: appending can fail to allocate, and a
  // destructor must not throw.
  template <typename Record>
  static void write_record(std::string& out, const Record& value) {
    // Each nested record gets its own JsonFields with a fresh first_ flag, so commas restart
    // inside it. The outer object's comma was already handled by key.
    JsonFields fields(out);
    describe_report_fields(fields, value);
    out.push_back('}');
  }

 private:
  // Writes the key; the caller appends the value next.
  std::string& key(std::string_view name) {
    // Only the first member goes without a leading comma, so the object never holds a leading or
    // trailing comma.
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(out_, name);
    out_.push_back(':');
    return out_;
  }

  // Writes `[item, item, ...]` with `write(out, item)`.
  template <typename List, typename Write>
  static void write_array(std::string& out, const List& list, Write write) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : list) {
      if (!first) out.push_back(',');
      first = false;
      write(out, item);
    }
    out.push_back(']');
  }

  std::string& out_;
  bool first_ = true;
};

void add_to_summary(ReportSummary& summary, const OperationReport& report) {
  ++summary.operations.total;
  // An operation counts as covered once it has any hit; the other dimensions add the operation's
  // own coverage figures.
  if (report.hits > 0) ++summary.operations.covered;
  const OperationCoverage& coverage = report.coverage;
  summary.parameters += coverage.parameters;
  summary.keywords += coverage.keywords;
  summary.examples += coverage.examples;
  summary.responses += coverage.responses;
  summary.response_keywords += coverage.response_keywords;
}

}  // namespace

std::string format_generated_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;
  // Integer division truncates toward zero, so a time before the epoch leaves a negative
  // remainder. Stepping one day back and adding a day's nanoseconds turns `days` into the floor
  // and puts `rest` within one day. Example: -1 ns gives days -1 and rest 86399999999999, that is
  // 1969-12-31T23:59:59.999999999Z.
  std::int64_t days = nanos / kNanosPerDay;
  std::int64_t rest = nanos % kNanosPerDay;
  if (rest < 0) {
    rest += kNanosPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  // A year outside 0..9999 would not fit the four-digit field of the format below.
  if (date.year < 0 || date.year > 9999) internal_stop("system time is valid");
  const std::int64_t seconds_of_day = rest / 1'000'000'000;
  std::int64_t fraction = rest % 1'000'000'000;
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                 seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60);
  if (fraction != 0) {
    // Padding to nine digits before trimming keeps leading zeros. Example: 5000000 ns becomes
    // "005000000", then ".005"; 123456700 ns becomes ".1234567".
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
  if (spec.location()) report.schema_location = url::shown_location(*spec.location());
  report.generated_at = format_generated_at(now);
  // Reserving by operation_count avoids reallocating while the reports are moved in.
  report.operations.reserve(spec.operation_count());
  OperationReports reports(spec);
  // next returns reports until it yields an empty optional. Each report is summed before it is
  // moved, since the moved-from value is not read again.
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
  // write_record supplies both outer braces, so the result is one compact object.
  JsonFields::write_record(out, report);
  return out;
}

std::string render_json_report(const ApiSpec& spec) { return write_json_report(build_json_report(spec)); }

}  // namespace lumivore::reports

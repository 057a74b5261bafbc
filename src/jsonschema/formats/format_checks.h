// The checks behind "format", one per name of known_formats.h.
//
// A format applies to one JSON type: strings for all of them except "int32", "int64" and "double",
// which apply to numbers (a string field with "format": "int64" is a common idiom and must not fail).
// An instance of another type is not_applicable and passes. String checks get the text; number checks
// get the number's text as the document wrote it.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumivore::jsonschema {

enum class FormatDomain : std::uint8_t { string, number };

struct FormatCheck {
  std::string_view name;
  FormatDomain domain;
  bool (*check)(std::string_view text);
  // The same check for an evaluation, when its work grows beyond reading the text (it compiles it):
  // also sets `units` to the work units it took (work_budget.h).
  bool (*paid_check)(std::string_view text, std::int64_t& units) = nullptr;
};

// The check of a known format, or nullptr for a name the validator does not check.
const FormatCheck* find_format_check(std::string_view name);

// The individual checks (formats/*.cpp).
bool check_format_int32(std::string_view number_text);
bool check_format_int64(std::string_view number_text);
bool check_format_double(std::string_view number_text);
bool check_format_uuid(std::string_view text);
bool check_format_uuid4(std::string_view text);
bool check_format_date(std::string_view text);
bool check_format_time(std::string_view text);
bool check_format_date_time(std::string_view text);
bool check_format_duration(std::string_view text);
bool check_format_email(std::string_view text);
bool check_format_idn_email(std::string_view text);
bool check_format_hostname(std::string_view text);
bool check_format_idn_hostname(std::string_view text);
bool check_format_ipv4(std::string_view text);
bool check_format_ipv6(std::string_view text);
bool check_format_uri(std::string_view text);
bool check_format_uri_reference(std::string_view text);
bool check_format_iri(std::string_view text);
bool check_format_iri_reference(std::string_view text);
bool check_format_uri_template(std::string_view text);
bool check_format_json_pointer(std::string_view text);
bool check_format_relative_json_pointer(std::string_view text);
bool check_format_regex(std::string_view text);
bool check_format_regex_paid(std::string_view text, std::int64_t& units);

}  // namespace lumivore::jsonschema

/*
 * Maps each format name to its check and to the JSON type it applies to, in a table kept sorted by
 * name so that find_format_check can binary-search it once is_known_format admits the name. Only
 * "regex" also has a paid check, which charges work units for compiling the pattern. "binary" and
 * "byte" accept every string.
 */
#include <algorithm>
#include <array>

#include "jsonschema/formats/format_checks.h"
#include "jsonschema/known_formats.h"
#include "jsonschema/regex/pattern_matcher.h"

namespace lumivore::jsonschema {
namespace {

// Check for the formats that put no rule on the text, so every string passes.
bool accept_any(std::string_view) { return true; }

// Sorted by name, as kKnownFormats.
constexpr std::array<FormatCheck, 25> kChecks = {{
    {"binary", FormatDomain::string, &accept_any},
    {"byte", FormatDomain::string, &accept_any},
    {"date", FormatDomain::string, &check_format_date},
    {"date-time", FormatDomain::string, &check_format_date_time},
    {"double", FormatDomain::number, &check_format_double},
    {"duration", FormatDomain::string, &check_format_duration},
    {"email", FormatDomain::string, &check_format_email},
    {"hostname", FormatDomain::string, &check_format_hostname},
    {"idn-email", FormatDomain::string, &check_format_idn_email},
    {"idn-hostname", FormatDomain::string, &check_format_idn_hostname},
    {"int32", FormatDomain::number, &check_format_int32},
    {"int64", FormatDomain::number, &check_format_int64},
    {"ipv4", FormatDomain::string, &check_format_ipv4},
    {"ipv6", FormatDomain::string, &check_format_ipv6},
    {"iri", FormatDomain::string, &check_format_iri},
    {"iri-reference", FormatDomain::string, &check_format_iri_reference},
    {"json-pointer", FormatDomain::string, &check_format_json_pointer},
    {"regex", FormatDomain::string, &check_format_regex, &check_format_regex_paid},
    {"relative-json-pointer", FormatDomain::string, &check_format_relative_json_pointer},
    {"time", FormatDomain::string, &check_format_time},
    {"uri", FormatDomain::string, &check_format_uri},
    {"uri-reference", FormatDomain::string, &check_format_uri_reference},
    {"uri-template", FormatDomain::string, &check_format_uri_template},
    {"uuid", FormatDomain::string, &check_format_uuid},
    {"uuid4", FormatDomain::string, &check_format_uuid4},
}};

// Ties this table to kKnownFormats: a format added to one list but not the other changes one size
// and fails to compile.
static_assert(kChecks.size() == kKnownFormats.size());

}  // namespace

const FormatCheck* find_format_check(std::string_view name) {
  if (!is_known_format(name)) return nullptr;
  // lower_bound needs kChecks in ascending name order under string_view comparison, so a prefix
  // sorts first: "date" comes before "date-time", and "uuid" before "uuid4".
  auto it = std::lower_bound(kChecks.begin(), kChecks.end(), name,
                             [](const FormatCheck& check, std::string_view n) { return check.name < n; });
  // The search lands on the first entry not less than the name; only an exact match is returned,
  // and a position past the end or on another name gives nullptr.
  return it != kChecks.end() && it->name == name ? &*it : nullptr;
}

// A compile takes time with the text and with the code it makes: "(?:a{100}){200}" makes some 200
// times its text.
bool check_format_regex_paid(std::string_view text, std::int64_t& units) {
  // A nullopt size means the pattern does not compile, which is the check's false result.
  const std::optional<std::size_t> size = regex::CompiledRegex::compiled_size(text);
  // Charges per text byte plus per slice of compiled code, so a short pattern that expands into
  // large code still costs in proportion. An invalid pattern is charged for its text alone, and
  // units is set either way.
  units = static_cast<std::int64_t>(text.size()) * kRegexCompileUnitsPerByte +
          static_cast<std::int64_t>(size.value_or(0) / kRegexCodeBytesPerUnit);
  return size.has_value();
}

// Same validity test as the paid form, without counting work.
bool check_format_regex(std::string_view text) { return regex::CompiledRegex::compiled_size(text).has_value(); }

}  // namespace lumivore::jsonschema

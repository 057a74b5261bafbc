// The format checks that decide OpenAPI's formats and the validator's own string formats.
#include <gtest/gtest.h>

#include "jsonschema/formats/format_checks.h"
#include "jsonschema/known_formats.h"

using namespace lumivore::jsonschema;

namespace {

// One table row: a format name, the text given to its check, and the expected verdict.
struct FormatCase {
  const char* format;
  const char* text;
  bool valid;
};

// The numeric formats are checked against the number's text. That is why "1.0" and "1e3" count as
// int32 while "1.5" and "1e10" do not. The rows around 2^31 and 2^63 check both the exact limits
// and the first value past them.
TEST(FormatChecks, Table) {
  const FormatCase cases[] = {
      // integers: plain digits exact, fractions and exponents through doubles up to 2^53
      {"int32", "2147483647", true},
      {"int32", "-2147483648", true},
      {"int32", "2147483648", false},
      {"int32", "1.0", true},
      {"int32", "1e3", true},
      {"int32", "1.5", false},
      {"int32", "1e10", false},
      // the widest texts that are in range by their length alone, and the next that need reading
      {"int32", "-999999999", true},
      {"int32", "9999999999", false},
      {"int32", "-2147483649", false},
      {"int64", "-999999999999999999", true},
      {"int64", "9999999999999999999", false},
      {"int64", "9223372036854775807", true},
      {"int64", "-9223372036854775808", true},
      {"int64", "9223372036854775808", false},
      {"int64", "1e15", true},
      {"int64", "1e17", false},
      {"int64", "123456789012345678901234567890123456789012", false},
      {"double", "1.5", true},
      {"double", "1e400", false},
      {"uuid", "123e4567-e89b-12d3-a456-426614174000", true},
      {"uuid", "123E4567-E89B-12D3-A456-426614174000", true},
      {"uuid", "123e4567e89b12d3a456426614174000", false},
      {"uuid4", "123e4567-e89b-42d3-a456-426614174000", true},
      {"uuid4", "123e4567-e89b-42d3-A456-426614174000", true},
      {"uuid4", "123e4567-e89b-42d3-c456-426614174000", false},
      {"uuid4", "123e4567-e89b-12d3-a456-426614174000", false},
      {"date", "2024-02-29", true},
      {"date", "2023-02-29", false},
      {"date", "1900-02-29", false},  // a century is a leap year only when 400 divides it
      {"date", "2000-02-29", true},
      {"date-time", "2024-01-01T23:59:60Z", true},
      {"date-time", "2024-01-01T22:59:60Z", false},
      {"date-time", "2024-01-01T12:00:00.5+01:30", true},
      {"time", "12:00:00", false},
      {"duration", "P1Y2M3DT4H5M6S", true},
      {"duration", "PT", false},
      {"duration", "P1W2D", false},
      {"ipv4", "192.168.0.1", true},
      {"ipv4", "192.168.0.01", false},
      {"ipv6", "::ffff:192.168.0.1", true},
      {"ipv6", "1:2:3:4:5:6:7:8:9", false},
      {"hostname", "example.com", true},
      {"hostname", "-bad.com", false},
      {"idn-hostname", "실례.테스트", true},
      {"email", "joe.bloggs@example.com", true},
      {"email", "joe..bloggs@example.com", false},
      {"uri", "http://example.com/a?b#c", true},
      {"uri", "//example.com", false},
      {"uri-reference", "../a b", false},
      {"iri", "http://ƒøø.ßår/?∂éœ=πîx#πîüx", true},
      {"uri-template", "http://example.com/{term:1}/{term}/{?q*}", true},
      {"uri-template", "http://example.com/{term", false},
      {"json-pointer", "/a~1b", true},
      {"json-pointer", "/a~2b", false},
      {"relative-json-pointer", "1/a", true},
      {"relative-json-pointer", "0#", true},
      {"relative-json-pointer", "01/a", false},
      {"regex", "^[a-z]+$", true},
      {"regex", "[", false},
  };
  // ASSERT_NE ends the test at the first format that has no check, so a missing name is reported
  // once instead of leading to a null dereference.
  for (const FormatCase& c : cases) {
    const FormatCheck* check = find_format_check(c.format);
    ASSERT_NE(check, nullptr) << c.format;
    // The format and text are printed with every mismatch, so one failing row can be told apart
    // from the others in the same format.
    EXPECT_EQ(check->check(c.text), c.valid) << c.format << " " << c.text;
  }
}

// Every name in kKnownFormats must resolve to a check. Only int32, int64 and double expect the
// number domain; every other known format expects the string domain.
TEST(FormatChecks, EveryKnownFormatHasACheckOfTheRightDomain) {
  for (std::string_view name : kKnownFormats) {
    const FormatCheck* check = find_format_check(name);
    ASSERT_NE(check, nullptr) << name;
    bool numeric = name == "int32" || name == "int64" || name == "double";
    EXPECT_EQ(check->domain, numeric ? FormatDomain::number : FormatDomain::string) << name;
  }
  // A name outside the known set, such as "password", has no check at all.
  EXPECT_EQ(find_format_check("password"), nullptr);
}

}  // namespace

// "date", "time", "date-time" (RFC 3339, leap seconds only at 23:59:60 UTC) and "duration"
// (ISO 8601 as RFC 3339 appendix A writes it).
#include "core/ascii.h"
#include "jsonschema/formats/format_checks.h"

namespace lumivore::jsonschema {
namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_ascii_digit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool full_date(std::string_view text) {
  int year, month, day;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) return false;
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool full_time(std::string_view text) {
  int hour, minute, second;
  if (text.size() < 9 || text[2] != ':' || text[5] != ':') return false;
  if (!digits(text, 0, 2, hour) || !digits(text, 3, 2, minute) || !digits(text, 6, 2, second)) return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t i = 8;
  if (i < text.size() && text[i] == '.') {
    std::size_t start = ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    if (i == start) return false;
  }
  if (i >= text.size()) return false;
  int offset_minutes = 0;
  char zone = text[i];
  if (zone == 'Z' || zone == 'z') {
    if (i + 1 != text.size()) return false;
  } else if (zone == '+' || zone == '-') {
    int oh, om;
    if (text.size() != i + 6 || text[i + 3] != ':') return false;
    if (!digits(text, i + 1, 2, oh) || !digits(text, i + 4, 2, om) || oh > 23 || om > 59) return false;
    offset_minutes = (oh * 60 + om) * (zone == '+' ? 1 : -1);
  } else {
    return false;
  }
  if (second == 60) {
    // A leap second is 23:59:60 in UTC.
    int utc = (hour * 60 + minute - offset_minutes) % 1440;
    if (utc < 0) utc += 1440;
    if (utc != 23 * 60 + 59) return false;
  }
  return true;
}

}  // namespace

bool check_format_date(std::string_view text) { return full_date(text); }
bool check_format_time(std::string_view text) { return full_time(text); }

bool check_format_date_time(std::string_view text) {
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return false;
  return full_date(text.substr(0, 10)) && full_time(text.substr(11));
}

bool check_format_duration(std::string_view text) {
  // P (nY)? (nM)? (nW)? (nD)? (T (nH)? (nM)? (nS)?)?, at least one part, T needs a part after it;
  // weeks stand alone.
  if (text.size() < 2 || text[0] != 'P') return false;
  std::size_t i = 1;
  bool in_time = false, any = false, any_time = false, weeks = false, others = false;
  // Units follow each other without gaps (Y, M, D; H, M, S); W stands alone.
  std::string_view order = "YMWD";
  std::size_t next = 0;  // index into the order of the current section
  std::size_t previous = std::string_view::npos;
  while (i < text.size()) {
    if (text[i] == 'T') {
      if (in_time) return false;
      in_time = true;
      order = "HMS";
      next = 0;
      previous = std::string_view::npos;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    if (i == start || i >= text.size()) return false;
    std::size_t unit = order.find(text[i], next);
    if (unit == std::string_view::npos) return false;
    if (previous != std::string_view::npos) {
      std::size_t expected = previous + 1;
      if (!in_time && order[expected] == 'W') ++expected;  // Y M D with W skipped
      if (unit != expected) return false;
    }
    previous = unit;
    next = unit + 1;
    ++i;
    any = true;
    if (in_time) any_time = true;
    if (!in_time && order[unit] == 'W')
      weeks = true;
    else
      others = true;
  }
  if (!any || (in_time && !any_time)) return false;
  return !(weeks && others);
}

}  // namespace lumivore::jsonschema

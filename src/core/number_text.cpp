// Exact decimal values of JSON number texts and shortest float texts.
//
// Comparison works on a view of the text: the significant digits are the integer digits followed
// by the fraction digits with the leading and trailing zeros cut off, which may span both parts, so
// they are kept as two pieces (`head` from the integer part, `tail` from the fraction) and read
// through at(). Nothing is allocated to compare two numbers.
#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/ascii.h"
#include "core/internal_stop.h"

namespace lumivore {

namespace {

constexpr std::int64_t kMaxExponent = 4'000'000'000'000'000'000LL;

std::int64_t saturate(__int128 v) {
  if (v > kMaxExponent) return kMaxExponent;
  if (v < -kMaxExponent) return -kMaxExponent;
  return static_cast<std::int64_t>(v);
}

// The significant digits of a number text, canonical, without copying them.
struct DecimalView {
  bool negative = false;
  std::string_view head;      // significant digits taken from the integer part
  std::string_view tail;      // significant digits taken from the fraction part
  std::int64_t exponent = 0;  // value = ±(head tail) × 10^exponent

  std::size_t size() const { return head.size() + tail.size(); }
  char at(std::size_t i) const { return i < head.size() ? head[i] : tail[i - head.size()]; }
  bool is_zero() const { return size() == 0; }
  std::int64_t adjusted() const { return saturate(static_cast<__int128>(exponent) + static_cast<__int128>(size())); }
};

// Splits a JSON number text; false when it is not one.
bool view_decimal(std::string_view text, DecimalView& out) {
  std::size_t i = 0;
  std::size_t n = text.size();
  out = DecimalView{};
  if (i < n && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  if (i >= n || !is_ascii_digit(text[i])) return false;
  std::size_t int_begin = i;
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && is_ascii_digit(text[i])) ++i;
  }
  std::string_view int_part = text.substr(int_begin, i - int_begin);
  std::string_view frac_part;
  if (i < n && text[i] == '.') {
    ++i;
    std::size_t frac_begin = i;
    while (i < n && is_ascii_digit(text[i])) ++i;
    if (i == frac_begin) return false;
    frac_part = text.substr(frac_begin, i - frac_begin);
  }
  __int128 exp = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    std::size_t exp_begin = i;
    while (i < n && is_ascii_digit(text[i])) {
      if (exp < kMaxExponent) exp = exp * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_begin) return false;
    if (exp_negative) exp = -exp;
  }
  if (i != n) return false;

  // Cut leading zeros (through the integer part into the fraction) and trailing zeros (through the
  // fraction back into the integer part).
  std::size_t lead = int_part.find_first_not_of('0');
  std::string_view head = lead == std::string_view::npos ? std::string_view() : int_part.substr(lead);
  std::string_view tail = frac_part;
  if (head.empty()) {
    std::size_t frac_lead = tail.find_first_not_of('0');
    tail = frac_lead == std::string_view::npos ? std::string_view() : tail.substr(frac_lead);
  }
  // value = int.frac × 10^exp = (head tail-with-zeros) × 10^(exp - frac_len)
  __int128 exponent = exp - static_cast<__int128>(frac_part.size());
  std::size_t tail_end = tail.find_last_not_of('0');
  if (tail_end == std::string_view::npos) {
    exponent += static_cast<__int128>(frac_part.size());  // the fraction carried no significant digit
    tail = {};
    std::size_t head_end = head.find_last_not_of('0');
    if (head_end == std::string_view::npos) {
      head = {};
    } else {
      exponent += static_cast<__int128>(head.size() - head_end - 1);
      head = head.substr(0, head_end + 1);
    }
  } else {
    exponent += static_cast<__int128>(tail.size() - tail_end - 1);
    tail = tail.substr(0, tail_end + 1);
  }
  out.head = head;
  out.tail = tail;
  if (out.size() == 0) {
    out.negative = false;
    out.exponent = 0;
  } else {
    out.exponent = saturate(exponent);
  }
  return true;
}

std::strong_ordering compare_magnitudes(const DecimalView& a, const DecimalView& b) {
  if (a.is_zero() || b.is_zero()) return a.size() <=> b.size();
  if (auto c = a.adjusted() <=> b.adjusted(); c != 0) return c;
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = a.at(i) <=> b.at(i); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_views(const DecimalView& a, const DecimalView& b) {
  bool a_neg = a.negative && !a.is_zero();
  bool b_neg = b.negative && !b.is_zero();
  if (a_neg != b_neg) return a_neg ? std::strong_ordering::less : std::strong_ordering::greater;
  std::strong_ordering m = compare_magnitudes(a, b);
  return a_neg ? 0 <=> m : m;
}

DecimalView view_of(const ExactDecimal& d) {
  DecimalView v;
  v.negative = d.negative;
  v.head = d.digits;
  v.exponent = d.exponent;
  return v;
}

// Plain integer texts of at most 18 digits (the common case) compare as int64.
bool small_integer(std::string_view text, std::int64_t& out) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (text.size() - i == 0 || text.size() - i > 18) return false;
  std::int64_t v = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (!is_ascii_digit(text[k])) return false;
    v = v * 10 + (text[k] - '0');
  }
  out = i == 1 ? -v : v;
  return true;
}

}  // namespace

bool is_json_number_text(std::string_view text) noexcept {
  DecimalView v;
  return view_decimal(text, v);
}

std::int64_t ExactDecimal::adjusted_exponent() const noexcept {
  return saturate(static_cast<__int128>(exponent) + static_cast<__int128>(digits.size()));
}

std::optional<ExactDecimal> parse_exact_decimal(std::string_view text) {
  DecimalView v;
  if (!view_decimal(text, v)) return std::nullopt;
  ExactDecimal d;
  d.negative = v.negative;
  d.digits.reserve(v.size());
  d.digits.append(v.head);
  d.digits.append(v.tail);
  d.exponent = v.exponent;
  return d;
}

std::strong_ordering compare_decimals(const ExactDecimal& a, const ExactDecimal& b) noexcept {
  return compare_views(view_of(a), view_of(b));
}

std::strong_ordering compare_number_texts(std::string_view a, std::string_view b) {
  std::int64_t x = 0;
  std::int64_t y = 0;
  if (small_integer(a, x) && small_integer(b, y)) return x <=> y;
  DecimalView va;
  DecimalView vb;
  if (!view_decimal(a, va) || !view_decimal(b, vb)) {
    internal_stop(fmt::format("Not a JSON number text: {} / {}", a, b));
  }
  return compare_views(va, vb);
}

namespace {

// number_text_is_integral for the texts other than plain integers, apart so that the common case pays
// for no frame.
[[gnu::noinline]] bool integral_by_exponent(std::string_view text) {
  DecimalView v;
  if (!view_decimal(text, v)) internal_stop(fmt::format("Not a JSON number text: {}", text));
  return v.exponent >= 0;
}

}  // namespace

bool number_text_is_integral(std::string_view text) {
  // The common text of an integer ("42", "-7", "0"): digits without a leading zero, nothing else.
  // A plain loop: "type": "integer" asks this of every number, mostly of a few digits each.
  const std::size_t n = text.size();
  std::size_t i = n != 0 && text[0] == '-' ? 1 : 0;
  if (i < n && (text[i] != '0' || i + 1 == n)) {
    while (i < n && is_ascii_digit(text[i])) ++i;
    if (i == n) return true;
  }
  return integral_by_exponent(text);
}

double number_text_to_double(std::string_view text) {
  DecimalView v;
  if (!view_decimal(text, v)) internal_stop(fmt::format("Not a JSON number text: {}", text));
  double result = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: saturate the way strtod does.
    result = v.adjusted() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (v.negative) result = -result;
  }
  return result;
}

// ------------------------------------------------------------------ shortest float texts

namespace {

// Lays out the shortest digits D of a value. With value = 0.D × 10^kk (kk = scientific exponent + 1)
// the decimal window reads "low < kk <= high": for doubles -5 < kk <= 16, that is [1e-5, 1e16).
template <typename Float>
void append_shortest(std::string& out, Float value, int low_exclusive, int high_inclusive) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::size_t e_pos = sci.find('e');
  char digits[40];
  std::size_t count = 0;
  for (std::size_t i = pos; i < e_pos; ++i) {
    if (sci[i] != '.') digits[count++] = sci[i];
  }
  int sci_exp = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), sci_exp);
  int kk = sci_exp + 1;
  int n = static_cast<int>(count);
  if (kk > low_exclusive && kk <= high_inclusive) {
    if (kk >= n) {
      out.append(digits, count);
      out.append(static_cast<std::size_t>(kk - n), '0');
      out += ".0";
    } else if (kk > 0) {
      out.append(digits, static_cast<std::size_t>(kk));
      out.push_back('.');
      out.append(digits + kk, static_cast<std::size_t>(n - kk));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-kk), '0');
      out.append(digits, count);
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, count - 1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", sci_exp);
  }
}

}  // namespace

void append_shortest_double_text(std::string& out, double value) { append_shortest(out, value, -5, 16); }

std::string shortest_double_text(double value) {
  std::string out;
  append_shortest_double_text(out, value);
  return out;
}

void append_shortest_float_text(std::string& out, float value) { append_shortest(out, value, -6, 13); }

std::string shortest_float_text(float value) {
  std::string out;
  append_shortest_float_text(out, value);
  return out;
}

}  // namespace lumivore

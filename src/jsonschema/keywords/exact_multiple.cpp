#include "jsonschema/keywords/exact_multiple.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/number_text.h"

namespace lumivore::jsonschema {
namespace {

using u128 = unsigned __int128;

std::uint64_t pow10_mod(std::int64_t exponent, std::uint64_t modulus) {
  u128 result = 1 % modulus;
  u128 base = 10 % modulus;
  while (exponent > 0) {
    if (exponent & 1) result = result * base % modulus;
    base = base * base % modulus;
    exponent >>= 1;
  }
  return static_cast<std::uint64_t>(result);
}

// Remainder of the decimal digit string `digits` followed by `zeros` zeros, modulo `modulus`.
std::uint64_t mod_small(std::string_view digits, std::int64_t zeros, std::uint64_t modulus) {
  u128 r = 0;
  for (char c : digits) r = (r * 10 + static_cast<unsigned>(c - '0')) % modulus;
  return static_cast<std::uint64_t>(r * pow10_mod(zeros, modulus) % modulus);
}

// Big unsigned integers in base 1e9, least significant limb first.
using Big = std::vector<std::uint32_t>;

Big big_from_digits(std::string_view digits, std::int64_t zeros) {
  std::string text(digits);
  text.append(static_cast<std::size_t>(zeros), '0');
  Big out;
  for (std::size_t end = text.size(); end > 0;) {
    std::size_t start = end >= 9 ? end - 9 : 0;
    out.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(start, end - start))));
    end = start;
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

int big_compare(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void big_subtract(Big& a, const Big& b) {  // a -= b, a >= b
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t d = static_cast<std::int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
    borrow = d < 0 ? 1 : 0;
    a[i] = static_cast<std::uint32_t>(d < 0 ? d + 1000000000 : d);
  }
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Big big_mul_small(const Big& a, std::uint32_t m) {
  Big out;
  std::uint64_t carry = 0;
  for (std::uint32_t limb : a) {
    std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
    out.push_back(static_cast<std::uint32_t>(v % 1000000000));
    carry = v / 1000000000;
  }
  while (carry) {
    out.push_back(static_cast<std::uint32_t>(carry % 1000000000));
    carry /= 1000000000;
  }
  return out;
}

// Whether b divides a: schoolbook remainder, one decimal digit of a at a time.
bool big_divides(std::string_view digits, std::int64_t zeros, const Big& divisor) {
  Big r;
  auto step = [&](unsigned d) {
    r = big_mul_small(r, 10);
    if (d) {
      // r += d
      std::uint64_t carry = d;
      for (std::size_t i = 0; carry && i < r.size(); ++i) {
        std::uint64_t v = r[i] + carry;
        r[i] = static_cast<std::uint32_t>(v % 1000000000);
        carry = v / 1000000000;
      }
      if (carry) r.push_back(static_cast<std::uint32_t>(carry));
    }
    while (big_compare(r, divisor) >= 0) big_subtract(r, divisor);
  };
  for (char c : digits) step(static_cast<unsigned>(c - '0'));
  for (std::int64_t i = 0; i < zeros; ++i) step(0);
  return r.empty();
}

}  // namespace

bool is_multiple_of(std::string_view value_text, std::string_view divisor_text) {
  std::optional<ExactDecimal> value = parse_exact_decimal(value_text);
  std::optional<ExactDecimal> divisor = parse_exact_decimal(divisor_text);
  if (!value || !divisor || divisor->is_zero()) return false;
  if (value->is_zero()) return true;
  // value = V * 10^ev, divisor = D * 10^ed. With e = min(ev, ed): value / divisor is an integer
  // exactly when D divides V * 10^(ev - e) ... and 10^(ed - e) too, which we fold into the divisor.
  std::int64_t e = std::min(value->exponent, divisor->exponent);
  std::int64_t value_zeros = value->exponent - e;
  std::int64_t divisor_zeros = divisor->exponent - e;
  if (divisor_zeros > 0) {
    // value's exponent is smaller: value = V * 10^e, divisor = D * 10^(e + k). Need D*10^k | V.
    // V has no trailing zeros, so 10^k | V fails unless... V's last digit is non-zero: any k >= 1
    // fails (10 does not divide V).
    return false;
  }
  if (divisor->digits.size() <= 18) {
    std::uint64_t d = std::stoull(divisor->digits);
    return mod_small(value->digits, value_zeros, d) == 0;
  }
  // D = 2^a 5^b m with m coprime to 10, and a, b < 4 * digits(D). Once z >= max(a, b), 10^z adds
  // nothing more that could help divide, so D | V 10^z exactly when D | V 10^min(z, 4 digits(D)).
  std::int64_t cap = 4 * static_cast<std::int64_t>(divisor->digits.size());
  if (value_zeros > cap) value_zeros = cap;
  return big_divides(value->digits, value_zeros, big_from_digits(divisor->digits, 0));
}

}  // namespace lumivore::jsonschema

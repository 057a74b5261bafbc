// Both numbers are read as exact decimals (digits and a power of ten), the exponents are aligned by
// moving the difference onto the value as trailing zeros, and the question becomes whether the
// divisor's digits divide the value's digits followed by those zeros. Two paths answer it: a divisor
// of up to 18 digits fits a 64-bit remainder, taken 18 value digits at a time in 128-bit arithmetic
// with the zeros folded in by modular exponentiation (so "1e1000000" costs a few steps, not a million
// digits); a longer divisor runs schoolbook long division in base 10^9, one limb of the value at a
// time, with each quotient digit estimated from the leading limbs in double precision and corrected
// by at most a few subtractions. The traps are in the estimate (it must stay within one or two of
// the truth, hence three leading limbs) and in the zeros: they are capped at four per divisor digit,
// beyond which they cannot change the answer, or a huge exponent would make the long path endless.
#include "jsonschema/keywords/exact_multiple.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/number_text.h"

namespace lumivore::jsonschema {
namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000};

std::uint64_t digits_value(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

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

// Remainder of the decimal digit string `digits` followed by `zeros` zeros, modulo `modulus`
// (< 10^18), taking 18 digits per step: linear in the digits with a small constant.
std::uint64_t mod_small(std::string_view digits, std::int64_t zeros, std::uint64_t modulus) {
  u128 r = 0;
  while (!digits.empty()) {
    const std::size_t take = std::min<std::size_t>(18, digits.size());
    r = (r * kPow10[take] + digits_value(digits.substr(0, take))) % modulus;
    digits.remove_prefix(take);
  }
  return static_cast<std::uint64_t>(r * pow10_mod(zeros, modulus) % modulus);
}

// Big unsigned integers in base 10^9, least significant limb first, no leading zero limbs.
constexpr std::uint32_t kBase = 1000000000;
using Big = std::vector<std::uint32_t>;

Big big_from_digits(std::string_view digits) {
  Big out;
  for (std::size_t end = digits.size(); end > 0;) {
    const std::size_t start = end >= 9 ? end - 9 : 0;
    out.push_back(static_cast<std::uint32_t>(digits_value(digits.substr(start, end - start))));
    end = start;
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

void trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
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
    a[i] = static_cast<std::uint32_t>(d < 0 ? d + kBase : d);
  }
  trim(a);
}

// out = b * m, m < kBase.
void big_mul_small(const Big& b, std::uint32_t m, Big& out) {
  out.clear();
  std::uint64_t carry = 0;
  for (std::uint32_t limb : b) {
    const std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
    out.push_back(static_cast<std::uint32_t>(v % kBase));
    carry = v / kBase;
  }
  if (carry) out.push_back(static_cast<std::uint32_t>(carry));
  trim(out);
}

// The remainder of a long decimal number modulo a divisor of three or more limbs, one limb (nine
// digits) of the number at a time: r = r * 10^9 + limb is a shift, and the quotient of that by the
// divisor (below 10^9) is estimated from the leading limbs, within one or two, then corrected.
class BigRemainder {
 public:
  explicit BigRemainder(Big divisor) : d_(std::move(divisor)) {
    const std::size_t n = d_.size();
    lead_ = static_cast<double>(d_[n - 1]) * kBase + d_[n - 2] + static_cast<double>(d_[n - 3]) / kBase;
  }

  // r = r * 10^digits + value, value < 10^digits, digits <= 9.
  void push(std::uint32_t value, std::size_t digits) {
    if (digits == 9) {
      r_.insert(r_.begin(), value);
    } else {
      big_mul_small(r_, static_cast<std::uint32_t>(kPow10[digits]), scratch_);
      r_.swap(scratch_);
      std::uint64_t carry = value;
      for (std::size_t i = 0; carry && i < r_.size(); ++i) {
        const std::uint64_t v = r_[i] + carry;
        r_[i] = static_cast<std::uint32_t>(v % kBase);
        carry = v / kBase;
      }
      if (carry) r_.push_back(static_cast<std::uint32_t>(carry));
    }
    trim(r_);
    reduce();
  }

  bool is_zero() const { return r_.empty(); }

 private:
  // r < divisor * 10^9 on entry; r < divisor on return.
  void reduce() {
    if (big_compare(r_, d_) < 0) return;
    const std::size_t n = d_.size();
    auto limb = [&](std::size_t i) { return i < r_.size() ? static_cast<double>(r_[i]) : 0.0; };
    const double top = limb(n) * kBase * kBase + limb(n - 1) * kBase + limb(n - 2);
    double estimate = top / lead_;
    auto q = static_cast<std::uint32_t>(std::clamp(estimate, 0.0, static_cast<double>(kBase - 1)));
    big_mul_small(d_, q, scratch_);
    while (big_compare(scratch_, r_) > 0) big_subtract(scratch_, d_);  // q was too large
    big_subtract(r_, scratch_);
    while (big_compare(r_, d_) >= 0) big_subtract(r_, d_);  // q was too small
  }

  Big d_;
  double lead_;
  Big r_;
  Big scratch_;
};

bool big_divides(std::string_view digits, std::int64_t zeros, std::string_view divisor) {
  BigRemainder remainder(big_from_digits(divisor));
  const std::size_t total = digits.size() + static_cast<std::size_t>(zeros);
  std::size_t take = total % 9 == 0 ? 9 : total % 9;  // the first group is the short one
  std::size_t done = 0;
  while (done < total) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < take; ++i, ++done) {
      value = value * 10 + (done < digits.size() ? static_cast<unsigned>(digits[done] - '0') : 0);
    }
    remainder.push(value, take);
    take = 9;
  }
  return remainder.is_zero();
}

}  // namespace

bool is_multiple_of(std::string_view value_text, std::string_view divisor_text) {
  std::optional<ExactDecimal> value = parse_exact_decimal(value_text);
  std::optional<ExactDecimal> divisor = parse_exact_decimal(divisor_text);
  if (!value || !divisor || divisor->is_zero()) return false;
  if (value->is_zero()) return true;
  // value = V * 10^ev, divisor = D * 10^ed. With e = min(ev, ed): value / divisor is an integer
  // exactly when D divides V * 10^(ev - e) * ... and 10^(ed - e) too, which we fold into the divisor.
  std::int64_t e = std::min(value->exponent, divisor->exponent);
  std::int64_t value_zeros = value->exponent - e;
  std::int64_t divisor_zeros = divisor->exponent - e;
  if (divisor_zeros > 0) {
    // value's exponent is smaller: value = V * 10^e, divisor = D * 10^(e + k). Need D*10^k | V, but
    // V's last digit is not zero (canonical digits), so 10 does not divide V: never a multiple.
    return false;
  }
  if (divisor->digits.size() <= 18) {
    return mod_small(value->digits, value_zeros, digits_value(divisor->digits)) == 0;
  }
  // D = 2^a 5^b m with m coprime to 10, and a, b < 4 * digits(D). Once z >= max(a, b), 10^z adds
  // nothing more that could help divide, so D | V 10^z exactly when D | V 10^min(z, 4 digits(D)).
  const std::size_t divisor_digits = divisor->digits.size();
  value_zeros = std::min<std::int64_t>(value_zeros, 4 * static_cast<std::int64_t>(divisor_digits));
  const std::size_t value_digits = value->digits.size() + static_cast<std::size_t>(value_zeros);
  // A non-zero value smaller than the divisor is no multiple of it.
  if (value_digits < divisor_digits) return false;
  // The exact remainder costs one pass over the divisor's limbs (and a fixed overhead of about
  // eight limbs' worth) per nine digits of the value; beyond kMaxMultipleOfWork the check gives up
  // and reads as "not a multiple".
  const std::size_t passes = (value_digits + 8) / 9;
  const std::size_t pass_cost = (divisor_digits + 8) / 9 + 8;
  if (passes > kMaxMultipleOfWork / pass_cost) return false;
  return big_divides(value->digits, value_zeros, divisor->digits);
}

}  // namespace lumivore::jsonschema

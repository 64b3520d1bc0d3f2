// SPDX-License-Identifier: MIT
// The correctly rounded sine's multi-word stage, for the inputs that the
// second stage (sine_second_stage.h) leaves open.
//
// The multi-word stage: the same reduction and Taylor series
// in fixed point, with 32n fraction bits, n = 8, 16, ..., 128 (256 up to 4096
// bits). With ulp = 2^-32n, a is exact, kπ/2 is truncated (error <= 4 ulp),
// so ρ is within 5 ulp and ρ^2 within 9 ulp; each term T_m = T_{m-1} ρ^2 /
// d_m (d_m >= 2) then stays within 20 ulp of its value (if E_{m-1} <= 20:
// E_m <= (0.65 E_{m-1} + 10) / 2 + 1 <= 20), the series stops at the first
// term that is 0 in fixed point (its value below 20 ulp bounds the
// alternating tail), and additions are exact: the value is within 20 (terms
// + 2) ulp, and 32 (terms + 2) ulp is used. If both ends of that interval
// round to the same double the result is decided; otherwise the precision
// doubles. sin x for a double x != 0 is transcendental (Lindemann-
// Weierstrass), never a midpoint between two doubles (a rational), so some
// precision decides every input.
//
// Which precision: at 256 bits (at most 40 terms) the interval's half width
// is below 2^-245 absolute, 2^-190 relative (|sin x| >= 2^-55), so the
// attempt decides every input whose exact sine has fewer than about 130
// equal bits after the rounding bit (its distance from a midpoint is then
// above 2^-(54 + 130) relative). The exhaustive searches for the worst cases
// of correct rounding of the binary64 sine, by V. Lefèvre and J.-M. Muller
// ("Worst cases for correct rounding of the elementary functions in double
// precision", 15th IEEE Symposium on Computer Arithmetic, 2001) and
// Lefèvre's later complete searches (their results tabulated in J.-M.
// Muller, "Elementary Functions: Algorithms and Implementation", 3rd ed.,
// 2016, and J.-M. Muller et al., "Handbook of Floating-Point Arithmetic",
// 2nd ed., 2018), cover the doubles of this domain above the range where
// sin x rounds to x, and the longest runs they report are well under 100
// bits; this project's own search (tests/hard_case_search.cpp, 2^43 phases
// and the tiny phases solved for) found none above 52. So the first
// attempt decides every input of the domain, and the doubling to 4096 bits
// is a margin that is never used. Were it used up, the stage would return
// the last approximation rounded to nearest, which cannot be shown
// correctly rounded: a debug build asserts there, a release build returns
// it (the library neither throws nor logs).
#include "sine_multiword.h"

#include <cmath>
#include <cstdint>

#include "correct_sine_tables.h"
#include "strict_fp.h"

namespace synth_detail {

namespace {

// Unsigned fixed-point numbers below 8, little-endian 32-bit words: with n
// fraction words, w[0] .. w[n-1] are the fraction (w[0] the least
// significant) and w[n] the integer part, so the value is
// sum w[j] 2^(32 (j - n)). The buffers are sized for the largest n.
constexpr int kMaxFractionWords = 128;
constexpr int kMaxWords = kMaxFractionWords + 1;
static_assert(kMaxWords <= sine_tables::kHalfPiWords,
              "the table of pi/2 must cover the largest precision");
static_assert(MultiwordValue::kMaxWords == kMaxWords,
              "the tests' copy of a value holds every word");

struct Fixed {
  std::uint32_t w[kMaxWords];
};

constexpr std::uint64_t kWordMask = 0xFFFFFFFFU;

void set_zero(Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    x.w[j] = 0;
  }
}

bool is_zero(const Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    if (x.w[j] != 0) {
      return false;
    }
  }
  return true;
}

// -1, 0 or 1 as x <, == or > y.
int compare(const Fixed& x, const Fixed& y, int n) noexcept {
  for (int j = n; j >= 0; --j) {
    if (x.w[j] != y.w[j]) {
      return x.w[j] < y.w[j] ? -1 : 1;
    }
  }
  return 0;
}

// x += y; the sum stays below 8 here, so nothing carries out.
void add(Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t sum = std::uint64_t{x.w[j]} + y.w[j] + carry;
    x.w[j] = static_cast<std::uint32_t>(sum & kWordMask);
    carry = sum >> 32;
  }
}

// z = x - y, for x >= y.
void subtract(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t borrow = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t subtrahend = std::uint64_t{y.w[j]} + borrow;
    const std::uint64_t minuend = x.w[j];
    borrow = minuend < subtrahend ? 1 : 0;
    z.w[j] = static_cast<std::uint32_t>(
        (minuend + (borrow << 32) - subtrahend) & kWordMask);
  }
}

// x *= factor, a small whole number; the product stays below 8.
void multiply_small(Fixed& x, std::uint32_t factor, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t product = std::uint64_t{x.w[j]} * factor + carry;
    x.w[j] = static_cast<std::uint32_t>(product & kWordMask);
    carry = product >> 32;
  }
}

// x = floor(x / divisor).
void divide_small(Fixed& x, std::uint32_t divisor, int n) noexcept {
  std::uint64_t remainder = 0;
  for (int j = n; j >= 0; --j) {
    const std::uint64_t part = (remainder << 32) | x.w[j];
    x.w[j] = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
}

// z = floor(x * y) at n fraction words; both factors are below 1 here, and z
// must not be x or y.
void multiply(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  // The full product has 2n fraction words; only its words n .. 2n are kept.
  std::uint32_t full[2 * kMaxWords];
  for (int j = 0; j <= 2 * n + 1; ++j) {
    full[j] = 0;
  }
  for (int j = 0; j <= n; ++j) {
    std::uint64_t carry = 0;
    const std::uint64_t xj = x.w[j];
    for (int l = 0; l <= n; ++l) {
      const std::uint64_t sum = xj * y.w[l] + full[j + l] + carry;
      full[j + l] = static_cast<std::uint32_t>(sum & kWordMask);
      carry = sum >> 32;
    }
    full[j + n + 1] = static_cast<std::uint32_t>(carry);
  }
  for (int j = 0; j <= n; ++j) {
    z.w[j] = full[j + n];
  }
}

// The double a (0 < a < 8, a multiple of 2^-32n) in fixed point, exactly.
void from_double(Fixed& x, double a, int n) noexcept {
  set_zero(x, n);
  int exponent = 0;
  const double fraction =
      std::frexp(a, &exponent);  // a = fraction * 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  // Bit b of the mantissa has the weight 2^(exponent - 53 + b), which is bit
  // exponent - 53 + b + 32n of the fixed-point integer.
  const int lowest = exponent - 53 + 32 * n;
  for (int b = 0; b < 53; ++b, mantissa >>= 1U) {
    if ((mantissa & 1U) != 0) {
      const int bit = lowest + b;
      x.w[bit / 32] |= std::uint32_t{1} << static_cast<unsigned>(bit % 32);
    }
  }
}

bool bit_at(const Fixed& x, int bit) noexcept {
  return ((x.w[bit / 32] >> static_cast<unsigned>(bit % 32)) & 1U) != 0;
}

// x rounded to the nearest double (ties to even). x is not zero and has far
// more than 53 significant bits of room below its leading bit.
double round_to_double(const Fixed& x, int n) noexcept {
  int top = n;
  while (x.w[top] == 0) {
    --top;
  }
  int leading = 32 * top + 31;
  while (!bit_at(x, leading)) {
    --leading;
  }
  std::uint64_t mantissa = 0;
  for (int bit = leading; bit > leading - 53; --bit) {
    mantissa = (mantissa << 1U) | (bit_at(x, bit) ? 1U : 0U);
  }
  const int round_bit = leading - 53;
  bool sticky = false;
  for (int bit = round_bit - 1; bit >= 0 && !sticky; --bit) {
    sticky = bit_at(x, bit);
  }
  if (bit_at(x, round_bit) && (sticky || (mantissa & 1U) != 0)) {
    ++mantissa;  // 2^53 after a carry is still exact as a double
  }
  return std::ldexp(static_cast<double>(mantissa), leading - 52 - 32 * n);
}

enum class Decision { kDecided, kUndecided };

// The series at n fraction words, before any rounding: sin ρ (cosine: cos ρ)
// of ρ = |a - kπ/2| in `value`, within 20 (terms + 2) units of the last
// place, and the number of terms added after the first.
int series_value(double a, int k, bool cosine, int n, Fixed& value,
                 bool& rho_negative) noexcept {
  Fixed rho;
  from_double(rho, a, n);
  if (k != 0) {
    Fixed multiple;  // kπ/2, truncated
    for (int j = 0; j <= n; ++j) {
      multiple.w[j] = sine_tables::kHalfPiFixed[n - j];
    }
    multiply_small(multiple, static_cast<std::uint32_t>(k), n);
    rho_negative = compare(rho, multiple, n) < 0;
    if (rho_negative) {
      subtract(rho, multiple, rho, n);
    } else {
      subtract(rho, rho, multiple, n);
    }
  }
  Fixed rho_squared;
  multiply(rho_squared, rho, rho, n);

  // Taylor series, positive and negative terms summed apart: sin ρ starts
  // at ρ with divisors (2m)(2m+1); cos ρ at 1 with divisors (2m-1)(2m).
  Fixed term;
  if (cosine) {
    set_zero(term, n);
    term.w[n] = 1;
  } else {
    term = rho;
  }
  Fixed positive = term;
  Fixed negative;
  set_zero(negative, n);
  int terms = 0;
  for (std::uint32_t m = 1;; ++m) {
    Fixed next;
    multiply(next, term, rho_squared, n);
    const std::uint32_t first = cosine ? 2 * m - 1 : 2 * m;
    divide_small(next, first * (first + 1), n);
    if (is_zero(next, n)) {
      break;
    }
    term = next;
    add((m % 2 == 1) ? negative : positive, term, n);
    ++terms;
  }
  subtract(value, positive, negative, n);
  return terms;
}

// One attempt at n fraction words: sin a (cosine: cos) of ρ = |a - kπ/2|,
// rounded, if the error interval rounds to one double.
Decision attempt(double a, int k, bool cosine, int n, double& result,
                 bool& rho_negative) noexcept {
  Fixed value;
  const int terms = series_value(a, k, cosine, n, value, rho_negative);

  // The value is within 32 (terms + 2) units of the last place.
  Fixed error;
  set_zero(error, n);
  error.w[0] = static_cast<std::uint32_t>(32 * (terms + 2));
  if (compare(value, error, n) <= 0) {
    return Decision::kUndecided;
  }
  Fixed low;
  subtract(low, value, error, n);
  Fixed high = value;
  add(high, error, n);
  const double low_rounded = round_to_double(low, n);
  if (low_rounded == round_to_double(high, n)) {
    result = low_rounded;
    return Decision::kDecided;
  }
  result = round_to_double(value, n);  // the best guess, not decided
  return Decision::kUndecided;
}

// Any k that leaves |a - kπ/2| near π/4 or below will do.
int quadrant(double a) noexcept {
  return static_cast<int>(std::lround(a * sine_tables::kTwoOverPi));
}

// Whether sin x is minus the series' value.
bool negated(double x, int k, bool cosine, bool rho_negative) noexcept {
  bool negate = (x < 0.0) != ((k & 2) != 0);
  if (rho_negative && !cosine) {
    negate = !negate;
  }
  return negate;
}

// The multi-word stage: the attempts at 256, 512, ... bits.
bool multiword(double x, double& out) noexcept {
  const double a = std::fabs(x);
  const int k = quadrant(a);
  const bool cosine = (k & 1) != 0;
  double result = 0.0;
  bool rho_negative = false;
  bool decided = false;
  for (int n = 8; n <= kMaxFractionWords && !decided; n *= 2) {
    decided =
        attempt(a, k, cosine, n, result, rho_negative) == Decision::kDecided;
  }
  out = negated(x, k, cosine, rho_negative) ? -result : result;
  return decided;
}

}  // namespace

bool sin_multiword(double x, double& result) noexcept {
  return multiword(x, result);
}

void sin_multiword_value(double x, int fraction_words,
                         MultiwordValue& value) noexcept {
  const double a = std::fabs(x);
  const int k = quadrant(a);
  const bool cosine = (k & 1) != 0;
  bool rho_negative = false;
  Fixed fixed;
  value.fraction_words = fraction_words;
  value.terms = series_value(a, k, cosine, fraction_words, fixed, rho_negative);
  value.negative = negated(x, k, cosine, rho_negative);
  for (int j = 0; j < MultiwordValue::kMaxWords; ++j) {
    value.words[j] = j <= fraction_words ? fixed.w[j] : 0;
  }
}

}  // namespace synth_detail

// SPDX-License-Identifier: MIT
// The exact stage of exp2 and log2, in fixed point, for the inputs that the
// fast paths' rounding tests leave open (exp_log.cpp) and for the subnormal
// results of exp2.
//
// Numbers are unsigned, with 32n fraction bits and one 32-bit integer word,
// n = 8, 16, ..., 128 (256 up to 4096 bits); ulp = 2^-32n. Each product
// and quotient is truncated (below 1 ulp of error), sums are exact.
//
// exp2, for -1075 < x < 1024, x not a whole number, |x| >= 2^-54: x = i + f
// with i = floor(x) and 0 < f < 1, both exact in fixed point (|x| has at
// most 53 significant bits from 2^-107 up). w = f ln 2 with ln 2 truncated
// is within 2 ulp, w < 0.7. The terms T_k = T_{k-1} w / k of e^w, T_1 = w,
// stay within 4 ulp of their values (E_1 <= 2; if E_{k-1} <= 4, E_k <= (0.7
// E_{k-1} + 2 T_{k-1} + 1)/k + 1 <= 4 for k >= 2); the series stops at the
// first term that is 0 in fixed point, whose value, and that of the tail
// after it (ratios below 0.35), is below 7 ulp. So 2^f = 1 + sum T_k lies
// within 4 terms + 7 ulp of the value; 8 (terms + 2) ulp is used. The result
// is 2^f 2^i rounded to nearest at the precision of its binade, or for
// i < -1022 at the subnormals' 2^-1074.
//
// log2, for x > 0 finite, not a power of two: x = 2^e' m' with m' in
// [1/sqrt(2), sqrt(2)) (the boundary rounded; any split near it keeps the
// sum below from cancelling), log2 x = e' + 2 log2(e) atanh(s) with s = (m'
// - 1)/(m' + 1), |s| < 0.172. s is truncated (1 ulp), s^2 within 2 ulp; the
// odd powers s^(2k+1) stay within 2 ulp (E_k <= 0.03 E_{k-1} + 2 * 0.172 +
// 1), and their quotients by 2k + 1 within 3; the series stops at the first
// power that is 0 in fixed point (tail below 2.1 ulp), so atanh(s) is within
// 3 (terms + 2) ulp. Doubled and multiplied by log2(e) (truncated, < 1.45):
// within 1.45 * 6 (terms + 2) + 1 + 1 ulp, and 16 (terms + 2) ulp is used.
// The magnitude |e' ± |log2 m'|| is then exact to form.
//
// Either way the result is decided when both ends of the value's error
// interval round to the same double, and otherwise the precision doubles.
// Neither function is ever a midpoint or a double at these inputs (see
// exp_log.cpp), so some precision decides every input.
//
// Which precision: at 256 bits the interval's half width is below 2^-246
// absolute (at most about 60 terms for exp2, 50 for log2), relative to a
// value of at least 1 for 2^f, and for log2 x of at least 2^-53 (|log2 x|
// >= log2(1 + 2^-52) > 2^-52.5 unless x = 1, where few terms are summed):
// below 2^-193 relative, so the first attempt decides every input whose
// exact result has fewer than about 135 equal bits after the rounding bit.
// The exhaustive searches for the worst cases of correct rounding in double
// precision by V. Lefèvre and J.-M. Muller ("Worst cases for correct
// rounding of the elementary functions in double precision", 15th IEEE
// Symposium on Computer Arithmetic, 2001; their results tabulated in J.-M.
// Muller, "Elementary Functions: Algorithms and Implementation", 3rd ed.,
// 2016, and J.-M. Muller et al., "Handbook of Floating-Point Arithmetic",
// 2nd ed., 2018) cover 2^x and log2 x over the binary64 domain outside the
// ranges where the result is trivially determined (2^x for |x| < 2^-54 is
// 1, decided in exp_log.cpp before either stage), and the longest runs of
// equal bits after the rounding bit that they report for either function
// are shorter than 70 bits, about half of what this first attempt decides;
// this project's own search for near-midpoint inputs
// (tests/exp_log_hard_case_search.cpp) found runs of at most 55 (for 2^x
// of tiny x, solved for) and 26 (random inputs). So the first attempt
// decides every input, and the doubling to 4096 bits is a margin that is
// never used; were it used up, the stage would return the last
// approximation rounded to nearest with false (the library neither throws
// nor logs).
#include "strict_fp.h"
// (strict_fp.h first: it sets the floating-point state of this file.)

#include <cmath>
#include <cstdint>

#include "exp_log.h"
#include "exp_log_tables.h"
#include "fixed_point.h"

namespace synth_detail {

namespace {

using namespace fixed_point;  // NOLINT(google-build-using-namespace)

static_assert(kMaxWords <= exp_log_tables::kFixedWords,
              "the fixed-point constants must cover the largest precision");

// Whether [value - error, value + error] rounds to one double, which is
// then in `result`; otherwise `result` is the value rounded.
bool decide(const Fixed& value, std::uint32_t error_ulp, int n, int scale,
            double& result) noexcept {
  Fixed error{};
  set_zero(error, n);
  error.w[0] = error_ulp;
  result = round_scaled(value, n, scale);
  if (compare(value, error, n) <= 0) {
    return false;
  }
  Fixed low{};
  subtract(low, value, error, n);
  Fixed high{};
  add(high, value, error, n);
  const double low_rounded = round_scaled(low, n, scale);
  if (low_rounded != round_scaled(high, n, scale)) {
    return false;
  }
  result = low_rounded;
  return true;
}

void constant(Fixed& x, const std::uint32_t* words, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    x.w[j] = words[n - j];
  }
}

// One attempt at 2^x with n fraction words.
bool exp2_attempt(double x, int n, double& result) noexcept {
  Fixed f{};
  from_double(f, x, n);
  auto whole = static_cast<int>(f.w[n]);
  f.w[n] = 0;
  if (x < 0.0) {  // x = -(whole + f) = -(whole + 1) + (1 - f)
    Fixed one{};
    set_integer(one, 1, n);
    subtract(f, one, f, n);
    whole = -(whole + 1);
  }
  Fixed ln2{};
  constant(ln2, exp_log_tables::kLn2Fixed, n);
  Fixed w{};
  multiply(w, f, ln2, n);
  Fixed sum{};
  set_integer(sum, 1, n);
  add(sum, sum, w, n);
  Fixed term = w;
  int terms = 1;
  for (std::uint32_t k = 2;; ++k) {
    Fixed next{};
    multiply(next, term, w, n);
    divide_small(next, k, n);
    if (is_zero(next, n)) {
      break;
    }
    term = next;
    add(sum, sum, term, n);
    ++terms;
  }
  return decide(sum, static_cast<std::uint32_t>(8 * (terms + 2)), n, whole,
                result);
}

// One attempt at log2 x with n fraction words.
bool log2_attempt(double x, int n, double& result) noexcept {
  int exponent = 0;
  double m = 2.0 * std::frexp(x, &exponent);  // x = m 2^(exponent - 1), exact
  int e = exponent - 1;
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++e;
  }
  Fixed numerator{};
  from_double(numerator, m >= 1.0 ? m - 1.0 : 1.0 - m, n);  // both exact
  Fixed denominator{};
  from_double(denominator, m, n);
  Fixed one{};
  set_integer(one, 1, n);
  add(denominator, denominator, one, n);
  Fixed s{};
  divide(s, numerator, denominator, n);
  Fixed s_squared{};
  multiply(s_squared, s, s, n);
  Fixed sum = s;
  Fixed power = s;
  int terms = 0;
  for (std::uint32_t k = 1;; ++k) {
    Fixed next{};
    multiply(next, power, s_squared, n);
    if (is_zero(next, n)) {
      break;
    }
    power = next;
    Fixed term = power;
    divide_small(term, 2 * k + 1, n);
    add(sum, sum, term, n);
    ++terms;
  }
  add(sum, sum, sum, n);  // log m = 2 atanh(s)
  Fixed log2e{};
  constant(log2e, exp_log_tables::kLog2eFixed, n);
  Fixed magnitude{};
  multiply(magnitude, sum, log2e, n);  // |log2 m|
  // log2 x = e + log2 m, with log2 m negative below 1.
  const bool below_one = m < 1.0;
  bool negative = below_one;
  if (e != 0) {
    Fixed whole{};
    set_integer(whole, static_cast<std::uint32_t>(e < 0 ? -e : e), n);
    negative = e < 0;
    if (negative == below_one) {
      add(magnitude, whole, magnitude, n);
    } else {
      subtract(magnitude, whole, magnitude, n);
    }
  }
  const bool decided = decide(
      magnitude, static_cast<std::uint32_t>(16 * (terms + 2)), n, 0, result);
  if (negative) {
    result = -result;
  }
  return decided;
}

}  // namespace

bool exp2_multiword(double x, double& result) noexcept {
  bool decided = false;
  for (int n = 8; n <= kMaxFractionWords && !decided; n *= 2) {
    decided = exp2_attempt(x, n, result);
  }
  return decided;
}

bool log2_multiword(double x, double& result) noexcept {
  bool decided = false;
  for (int n = 8; n <= kMaxFractionWords && !decided; n *= 2) {
    decided = log2_attempt(x, n, result);
  }
  return decided;
}

}  // namespace synth_detail

// SPDX-License-Identifier: MIT
// The correctly rounded sine on (-2π, 2π): an inline fast path with a proven
// error bound and a rounding test, and an out-of-line multi-precision
// fallback for the inputs that the test leaves open. Internal to the library.
//
// Notation: u = 2^-53 is the unit roundoff, RN() rounding to nearest, y the
// exact value sin|x| up to sign, and every bound below is relative to |y|.
//
// Fast path, for 2^-26 <= a = |x| < 2π:
//
// 1. Reduction. k = floor(a * RN(2/π) + 0.5) is in 0..4, and r = a - kπ/2
//    has |r| <= π/4 (1 + 2^-49). With k >= 1, s = a - k*H1 is exact (a and
//    k*H1 are multiples of 2^-53 and |s| < 1; k*H1 is exact since H1 has 50
//    bits), and (rh, rl) = s - k*H2 is exact (two_sum; k*H2 exact). Then
//    rl -= k*H3 adds at most u|rl| + u|k*H3| + 4|tail| < 2^-106 rh + 2^-150
//    of error (|H3| < 2^-105, |tail| < 2^-152). No double of (0, 2π) lies
//    closer than 2^-54 to kπ/2 (checked by the table script), so r is known
//    to 2^-95 relative, and sin and cos are 1-Lipschitz.
// 2. Table. ρ = |r| = rh + rl, i = round(256 rh), th = rh - i/256 (exact:
//    both are multiples of ulp(rh) and |th| <= 2^-9), t = th + rl. The table
//    holds S = sin(i/256) and C = cos(i/256) as double-doubles, each within
//    2^-106 of its value. With (A, B) = (S, C) for the sine of ρ and
//    (C, -S) for its cosine, y = A cos t + B sin t, and in both cases
//    |A| <= 2|y| and |B t| <= 1.01|y| (for the sine, y >= sin(i/256 - 2^-9)
//    >= S/2 and y >= 0.99|t|; for the cosine, y >= 0.7).
// 3. Polynomials. cos t = 1 + U and sin t = t + V with the Taylor terms up
//    to t^6 and t^7; the neglected terms are below t^8/8! < 2^-87 and
//    |t|^9/9! < 2^-99 |t| (|t| <= 2^-9 (1 + 2^-40)). t2 = th (th + 2 rl) is
//    t^2 but for rl^2 and one rounding; U = t2 (-1/2 + t2 (c4 + t2 c6)) is
//    within 2.5u of its value and |U| <= 2^-19, so A*U costs 2 * 2.5u *
//    2^-19 = 2^-69.7 and its rounding u * 2 * 2^-19 = 2^-71; the omitted
//    lo(A) * U is below 2^-71. V = th t2 (s3 + t2 (s5 + t2 s7)) is within
//    4u of its value with |V| <= |t|^3/6, so B*V costs 4u * 2^-18/6 * 1.01
//    < 2^-71.5 (it uses th where t would be exact: a change of 2^-72).
// 4. Sum. y = hi(A) + B*th + lo(A) + B*rl + A*U + B*V: hi(A) + hi(B)*th is
//    formed exactly (two_product, fast_two_sum); the small terms (each below
//    2^-52 |y|) are added with errors below 2^-100; W = A*U + B*V has |W| <=
//    2^-17.7 and is rounded twice (into W, then into the low sum), 2 u
//    2^-17.6 < 2^-69.6; the final fast_two_sum is exact.
// The total is below 2^-69.7 + 2^-71 + 2^-71 + 2^-71.5 + 2^-69.6 + 2^-72 +
// 2^-87 + 2^-95 < 2^-67.9; the rounding test allows 2^-67 |yh|, so the true
// sine lies strictly inside [yh + yl - e, yh + yl + e] even after the
// roundings of yl - e and yl + e (below u (u + 2^-67) |yh|). RN is monotone,
// so if both ends round to the same double, that double is RN(sin x).
// The test fails for about 2 * 2^-67 / 2^-53 = 1 input in 8000 (measured:
// see the README).
//
// Fallback: the same reduction and Taylor series in fixed point, with 32n
// fraction bits, n = 8, 16, ..., 128 (up to 4096 bits). With ulp = 2^-32n,
// a is exact, kπ/2 is truncated (error <= 4 ulp), so ρ is within 5 ulp and
// ρ^2 within 9 ulp; each term T_m = T_{m-1} ρ^2 / d_m (d_m >= 2) then stays
// within 20 ulp of its value (if E_{m-1} <= 20: E_m <= (0.65 E_{m-1} + 10) / 2
// + 1 <= 20), the series stops at the first term that is 0 in fixed point (its
// value below 20 ulp bounds the alternating tail), and additions are exact: the
// value is within 20 (terms + 2) ulp, and 32 (terms + 2) ulp is used. If both
// ends of that interval round to the same double the result is decided;
// otherwise the precision doubles. This ends: sin x for a double x != 0 is
// transcendental (Lindemann-Weierstrass), never a midpoint between two
// doubles (a rational), so at some precision the interval excludes the
// midpoint. The exhaustive worst-case searches for binary64 sine need well
// under 2^-160 relative accuracy, which 256 bits give on this domain
// (|sin x| >= 2^-55 here, and 2^-245 absolute), so the later steps exist as
// a margin; at 4096 bits the nearest double to the value is returned.
#ifndef SYNTH_CORRECT_SINE_IMPL_H
#define SYNTH_CORRECT_SINE_IMPL_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace synth_detail {
namespace sine_tables {
#include "correct_sine_tables.inc"
}  // namespace sine_tables

// The multi-precision fallback: sin x, correctly rounded, for 2^-26 <= |x|
// < 2π. Slow (microseconds) and rarely called.
[[nodiscard]] double sin_fallback(double x) noexcept;

namespace sine_fast {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π
constexpr double kErrorBound = 0x1p-67;       // see the argument above

struct DoubleDouble {
  double hi;
  double lo;
};

// a + b = hi + lo exactly, where |a| >= |b| or a == 0.
inline DoubleDouble fast_two_sum(double a, double b) noexcept {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a + b = hi + lo exactly, for any a and b.
inline DoubleDouble two_sum(double a, double b) noexcept {
  const double sum = a + b;
  const double b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// a * b = hi + lo exactly (no overflow or underflow here). With kFma the
// remainder comes from one fused multiply-add; without, from Dekker's
// product of halves split by Veltkamp's method. Both give the same exact
// pair, so the choice changes speed only.
template <bool kFma>
inline DoubleDouble two_product(double a, double b) noexcept {
  const double product = a * b;
  if constexpr (kFma) {
    return {product, std::fma(a, b, -product)};
  } else {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double a_scaled = kSplitter * a;
    const double a_hi = a_scaled - (a_scaled - a);
    const double a_lo = a - a_hi;
    const double b_scaled = kSplitter * b;
    const double b_hi = b_scaled - (b_scaled - b);
    const double b_lo = b - b_hi;
    return {product,
            ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
  }
}

}  // namespace sine_fast

// sin x correctly rounded to nearest on the oscillator's domain; see the
// argument at the top of this file.
template <bool kFma>
inline double correctly_rounded_sin_inline(double x) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  const double a = std::fabs(x);
  // Below 2^-26, x - sin x < |x|^3 / 6 is less than half the distance to
  // the next double toward zero, so sin x rounds to x; ±0 and NaN too.
  if (!(a >= 0x1p-26)) {
    return x;
  }
  if (!(a < sine_fast::kTwoPi)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const int k = static_cast<int>(a * kTwoOverPi + 0.5);
  double rh = a;
  double rl = 0.0;
  if (k != 0) {
    const double kd = k;
    const DoubleDouble r = sine_fast::two_sum(a - kd * kHalfPi1, -(kd * kHalfPi2));
    rh = r.hi;
    rl = r.lo - kd * kHalfPi3;
  }
  // sin x = ±sin ρ or ±cos ρ with ρ = |r|: sin(-a) = -sin a, the quadrant k
  // picks the function and its sign, and sin(-ρ) = -sin ρ.
  const bool cosine = (k & 1) != 0;
  bool negate = (x < 0.0) != ((k & 2) != 0);
  if (rh < 0.0) {
    rh = -rh;
    rl = -rl;
    negate = negate != !cosine;
  }
  const int i = static_cast<int>(rh * (1 << kTableStepLog2) + 0.5);
  const double th = rh - i * (1.0 / (1 << kTableStepLog2));
  const double* row = kSinCosTable[i];
  const double a_hi = cosine ? row[2] : row[0];
  const double a_lo = cosine ? row[3] : row[1];
  const double b_hi = cosine ? -row[0] : row[2];
  const double b_lo = cosine ? -row[1] : row[3];

  const double t2 = th * (th + 2.0 * rl);
  const double u = t2 * (-0.5 + t2 * (kCos4 + t2 * kCos6));
  const double v = th * (t2 * (kSin3 + t2 * (kSin5 + t2 * kSin7)));

  const DoubleDouble bt = sine_fast::two_product<kFma>(b_hi, th);
  const DoubleDouble head = sine_fast::fast_two_sum(a_hi, bt.hi);
  const double small = (head.lo + bt.lo) + (a_lo + (b_hi * rl + b_lo * th));
  const double low = small + (a_hi * u + b_hi * v);
  const DoubleDouble y = sine_fast::fast_two_sum(head.hi, low);

  const double error = std::fabs(y.hi) * sine_fast::kErrorBound;
  const double below = y.hi + (y.lo - error);
  const double above = y.hi + (y.lo + error);
  if (below == above) {
    return negate ? -below : below;
  }
  return sin_fallback(x);
}

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_IMPL_H

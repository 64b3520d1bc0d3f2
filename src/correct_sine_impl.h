// SPDX-License-Identifier: MIT
// The correctly rounded sine on (-2π, 2π): an inline fast path with a proven
// error bound and a rounding test, and an out-of-line multi-precision
// fallback for the inputs that the test leaves open. Internal to the library.
//
// Notation: u = 2^-53 is the unit roundoff, RN() rounding to nearest (the
// default rounding mode, which all of this assumes), y the exact value of
// sin r or cos r below (sin x up to its sign), and every bound below is
// relative to |y|.
//
// Fast path, for 2^-26 <= |x| < 2π (|x| <= RN(2π), which is below 2π):
//
// 1. Reduction. k = RN(x RN(2/π)), a whole number in -4..4, and r = x - kπ/2
//    has |r| <= π/4 (1 + 2^-49). s = x - k*H1 is exact: k*H1 is (H1 has 50
//    bits), and for k != 0, |x| > 0.78, so x and k*H1 are multiples of 2^-53
//    and |s| < 1. (rh, rl) = s - k*H2 is exact (two_sum; k*H2 is exact).
//    Then rl -= k*H3 adds at most u|rl| + u|k*H3| + 4|tail| < 2^-106 |rh| +
//    2^-150 of error (|H3| < 2^-105, |tail| < 2^-152). No double of (-2π, 2π)
//    lies closer than 2^-54 to kπ/2, k != 0 (checked by the table script), so
//    r is known to 2^-95 relative, and sin and cos are 1-Lipschitz.
// 2. Table. i = RN(256 rh) in -201..201 and th = rh - i/256 are exact (256 rh
//    is, and so is its distance to the nearest whole number), |th| <= 2^-9,
//    and r = i/256 + t with t = th + rl. The table holds S = sin(i/256) and
//    C = cos(i/256) as double-doubles, each within 2^-106 of its value. With
//    (A, B) = (S, C) for even k (y = sin r) and (C, -S) for odd k (y = cos r),
//    y = A cos t + B sin t, and |A| <= 2|y| and |B t| <= 1.01|y| (for the
//    sine, |y| >= sin(|i|/256 - 2^-9) >= |S|/2 and |y| >= 0.99|t|; for the
//    cosine, y >= 0.7).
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
// The total δ is below 2^-69.7 + 2^-71 + 2^-71 + 2^-71.5 + 2^-69.6 + 2^-72 +
// 2^-87 + 2^-95 + 2^-104 < 2^-67.8 |y|.
// 5. Rounding test. yh = RN(yh + yl), so |yl| is at most half the gap g
//    from yh to its neighbour on yl's side, and g/2 >= 2^-54 |yh|. The test
//    RN(yh + RN(yl * c)) == yh with c = 1 + 2^-13 holds only if
//    |yl| c (1 - u) <= g/2, and then |yl| + δ <= g/2 (1/(c (1 - u)) +
//    2^-13.8 (1 + 2^-52)) < g/2: the exact sine is nearer to yh than to the
//    midpoint, so RN(sin x) = yh. It fails for about one input in 8000
//    (measured: see the README).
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
// midpoint. The longest runs of equal bits after the rounding bit known for
// binary64 sine are well under 100 bits long, and the 256-bit step gives at
// least 2^-190 relative accuracy here (2^-245 absolute, |sin x| >= 2^-55), so
// it decides every input met so far and the later steps are a margin; at
// 4096 bits the double nearest the interval's lower end is returned.
#ifndef SYNTH_CORRECT_SINE_IMPL_H
#define SYNTH_CORRECT_SINE_IMPL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "strict_fp.h"

// The fast path's exact products are cheapest with a fused multiply-add.
// Where every CPU of the target has one, it is always used; on x86, where
// the baseline has none, the callers compile their loops twice and choose
// the FMA copy at run time on a CPU that has it. Being correctly rounded,
// both copies give the same bits.
#if defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA)
#define SYNTH_FMA_ALWAYS 1
#elif (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SYNTH_FMA_DISPATCH 1
#endif

// The fast path is inlined into every loop that uses it, also into the FMA
// copies, where a call to an out-of-line copy would lose the FMA.
#if defined(__GNUC__)
#define SYNTH_SINE_INLINE inline __attribute__((always_inline))
#else
#define SYNTH_SINE_INLINE inline
#endif

namespace synth_detail {

#if SYNTH_FMA_DISPATCH
// Whether this CPU has FMA (and the system saves its registers). Callers
// read it once, when the library is loaded, into a constant of their own;
// code that runs before that (another library's static initialiser) sees
// false and takes the copy without FMA, which gives the same bits.
inline bool cpu_has_fma() noexcept {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("fma"));
}
#endif

namespace sine_tables {
#include "correct_sine_tables.inc"
}  // namespace sine_tables

// The multi-precision fallback: sin x, correctly rounded, for 2^-26 <= |x|
// < 2π. Slow (microseconds) and rarely called.
[[nodiscard]] double sin_fallback(double x) noexcept;

namespace sine_fast {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π
// Adding and subtracting this rounds a double of magnitude below 2^51 to a
// whole number (to nearest), which the sum then holds in its low bits.
constexpr double kRoundingShift = 0x1.8p52;

// The whole number held in the low bits of x + kRoundingShift.
inline int low_bits(double sum) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<int>(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
}

// The rounding test's factor, 1 + 2^-13; see the argument above.
constexpr double kRoundingTestFactor = 0x1.0008p0;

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
SYNTH_SINE_INLINE DoubleDouble two_product(double a, double b) noexcept {
  const double product = a * b;
  if constexpr (kFma) {
    return {product, std::fma(a, b, -product)};
  } else {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    // Veltkamp's split is exact only if the products are rounded before
    // the subtractions: opaque() keeps them from being fused (strict_fp.h).
    const double a_scaled = opaque(kSplitter * a);
    const double a_hi = a_scaled - (a_scaled - a);
    const double a_lo = a - a_hi;
    const double b_scaled = opaque(kSplitter * b);
    const double b_hi = b_scaled - (b_scaled - b);
    const double b_lo = b - b_hi;
    return {product, ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) +
                         a_lo * b_lo};
  }
}

}  // namespace sine_fast

// The fast path: true with sin x correctly rounded in `result` where its
// rounding test decides, false (result unspecified) where the fallback must;
// see the argument at the top of this file.
template <bool kFma>
SYNTH_SINE_INLINE bool sin_fast_path(double x, double& result) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  const double a = std::fabs(x);
  // Below 2^-26, x - sin x < |x|^3 / 6 is less than half the distance to
  // the next double toward zero, so sin x rounds to x; ±0 and NaN too.
  if (!(a >= 0x1p-26)) {
    result = x;
    return true;
  }
  // The double nearest 2π lies below 2π, so it is the largest in the domain.
  if (!(a <= sine_fast::kTwoPi)) {
    result = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Written without data-dependent branches or conversions to and from
  // integers, which would lengthen the chain of dependent operations; k and
  // i are rounded to nearest by adding and subtracting 1.5 * 2^52, which
  // also leaves them in the low bits of the sum.
  const double k_sum = x * kTwoOverPi + sine_fast::kRoundingShift;
  const double kd = k_sum - sine_fast::kRoundingShift;  // -4 .. 4
  const DoubleDouble r =
      sine_fast::two_sum(x - kd * kHalfPi1, -(kd * kHalfPi2));
  const double rh = r.hi;
  const double rl = r.lo - kd * kHalfPi3;
  const double scaled = rh * (1 << kTableStepLog2);  // exact
  const double i_sum = scaled + sine_fast::kRoundingShift;
  const double th = (scaled - (i_sum - sine_fast::kRoundingShift)) *
                    (1.0 / (1 << kTableStepLog2));  // exact
  const int k = sine_fast::low_bits(k_sum);
  const int i = sine_fast::low_bits(i_sum);
  // sin x is sin r, cos r, -sin r, -cos r for k = 0, 1, 2, 3 modulo 4, and
  // sin r = S cos t + C sin t, cos r = C cos t - S sin t: (A, B) = (S, C)
  // for even k and (C, -S) for odd k. The signs are products of ±1.0
  // (exact) rather than conditions, which compilers turn into branches.
  const auto odd = static_cast<std::size_t>(k & 1);
  const double* row = kSinCosTable[i + kTableReach];
  const double a_hi = row[2 * odd];
  const double a_lo = row[2 * odd + 1];
  const double b_sign = static_cast<double>(1 - 2 * (k & 1));
  const double b_hi = b_sign * row[2 - 2 * odd];
  const double b_lo = b_sign * row[3 - 2 * odd];
  const double sign = static_cast<double>(1 - (k & 2));

  const double t2 = th * (th + 2.0 * rl);
  const double u = t2 * (-0.5 + t2 * (kCos4 + t2 * kCos6));
  const double v = th * (t2 * (kSin3 + t2 * (kSin5 + t2 * kSin7)));

  const DoubleDouble bt = sine_fast::two_product<kFma>(b_hi, th);
  const DoubleDouble head = sine_fast::fast_two_sum(a_hi, bt.hi);
  const double small = (head.lo + bt.lo) + (a_lo + (b_hi * rl + b_lo * th));
  const double low = small + (a_hi * u + b_hi * v);
  const DoubleDouble y = sine_fast::fast_two_sum(head.hi, low);

  result = y.hi * sign;  // exact
  return y.hi == y.hi + y.lo * sine_fast::kRoundingTestFactor;
}

// sin x correctly rounded to nearest on the oscillator's domain.
template <bool kFma>
SYNTH_SINE_INLINE double correctly_rounded_sin_inline(double x) noexcept {
  double result = 0.0;
  if (sin_fast_path<kFma>(x, result)) {
    return result;
  }
  return sin_fallback(x);
}

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_IMPL_H
